/*
 * Writes in pieces of at most 1 MiB, dropping what WriteFile took from the front; a failure or
 * zero progress ends the loop.
 */
#include "lifecycle/handle_output_win32.h"

#include <algorithm>
#include <cstddef>

namespace velmorat {

void WriteAllToHandle(HANDLE handle, std::string_view bytes) {
  while (!bytes.empty()) {
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 20));
    DWORD written = 0;
    if (::WriteFile(handle, bytes.data(), chunk, &written, nullptr) == 0 || written == 0) return;
    bytes.remove_prefix(written);
  }
}

}  // namespace velmorat
