#include <windows.h>

#include <algorithm>
#include <cstddef>

#include "base/standard_streams.h"

namespace velmorat {

namespace {

// Writes every byte unchanged, with WriteFile rather than the C library,
// whose text mode would turn every LF into CR LF; whatever the system
// refuses is dropped.
StreamWrite WriteAllToHandle(HANDLE handle, std::string_view bytes) {
  while (!bytes.empty()) {
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 20));
    DWORD written = 0;
    if (::WriteFile(handle, bytes.data(), chunk, &written, nullptr) == 0 || written == 0) {
      return StreamWrite::kGaveUp;
    }
    bytes.remove_prefix(written);
  }
  return StreamWrite::kWhole;
}

}  // namespace

StreamWrite WriteStandardOutput(std::string_view bytes, std::optional<std::intptr_t>) {
  return WriteAllToHandle(::GetStdHandle(STD_OUTPUT_HANDLE), bytes);
}

StreamWrite WriteStandardError(std::string_view bytes, std::optional<std::intptr_t>) {
  return WriteAllToHandle(::GetStdHandle(STD_ERROR_HANDLE), bytes);
}

}  // namespace velmorat
