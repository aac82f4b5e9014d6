#include "frontend/command_tail.h"

#include <cstddef>
#include <string>
#include <string_view>

#include "frontend/command_record.h"
#include "frontend/numbers.h"

namespace velmorat {

Text CommandTailFromArguments(std::span<const std::string_view> arguments) {
  Text tail;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) tail += ' ';
    tail += arguments[i];
  }
  return tail;
}

Result<Text> CommandLineFromTail(const Text& tail) {
  if (tail.size() > static_cast<std::size_t>(kMaxCommandTail)) {
    return Problem{failures::kOverflow, std::to_string(tail.size()) + " bytes, more than the " +
                                            std::to_string(kMaxCommandTail) +
                                            " a command tail holds"};
  }
  std::size_t start = 0;
  while (start < tail.size() && tail[start] == ' ') ++start;
  Text line;
  for (std::size_t i = start; i < tail.size(); ++i) {
    const char c = tail[i];
    if (c == '\r' || c == '\0') break;
    line += (c >= 'a' && c <= 'z') ? static_cast<char>(c ^ 0x20) : c;
  }
  return line;
}

Text WrittenLineFromTail(const Text& tail) {
  std::size_t start = 0;
  while (start < tail.size() && tail[start] == ' ') ++start;
  const std::size_t end = tail.find_first_of(std::string_view("\r\0", 2), start);
  return tail.substr(start, end == Text::npos ? Text::npos : end - start);
}

}  // namespace velmorat
