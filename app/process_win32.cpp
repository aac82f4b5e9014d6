#include <windows.h>

#include <cstdlib>

#include "app/process.h"

namespace velmorat {

// Windows hands out no handle in place of a missing standard one.
void KeepStandardStreamsOpen() {}

bool StandardInputIsTerminal() {
  DWORD mode = 0;
  return ::GetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

// The system's own lookup, name by name: it matches names without regard to
// case, as Windows does.
std::map<int, std::string> NumberedVariables(std::string_view prefix, int highest) {
  std::map<int, std::string> found;
  for (int number = 1; number <= highest; ++number) {
    const std::string name = std::string(prefix) + std::to_string(number);
    if (const char* value = std::getenv(name.c_str())) found.emplace(number, value);
  }
  return found;
}

}  // namespace velmorat
