#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>

#include "app/process.h"

namespace velmorat {

namespace {

// WriteFile, not the C library, whose text mode would turn LF into CR LF.
void WriteAllTo(DWORD stream, std::string_view bytes) {
  const HANDLE handle = ::GetStdHandle(stream);
  while (!bytes.empty()) {
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 20));
    DWORD written = 0;
    if (::WriteFile(handle, bytes.data(), chunk, &written, nullptr) == 0 || written == 0) return;
    bytes.remove_prefix(written);
  }
}

}  // namespace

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

void WriteStandardOutput(std::string_view bytes) { WriteAllTo(STD_OUTPUT_HANDLE, bytes); }

void WriteStandardError(std::string_view bytes) { WriteAllTo(STD_ERROR_HANDLE, bytes); }

}  // namespace velmorat
