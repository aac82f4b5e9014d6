#include <windows.h>

#include <algorithm>
#include <cstddef>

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

void WriteStandardOutput(std::string_view bytes) { WriteAllTo(STD_OUTPUT_HANDLE, bytes); }

void WriteStandardError(std::string_view bytes) { WriteAllTo(STD_ERROR_HANDLE, bytes); }

}  // namespace velmorat
