// The record's bytes written whole to a file of record/'s own, through
// what a signal handler may call: the writer and the laid-down record
// share it.
#pragma once

#include <windows.h>

#include <cstddef>

namespace velmorat {

// Returns 0, or the error of the write that failed.
inline DWORD WriteAll(HANDLE file, const char* bytes, std::size_t length) {
  while (length > 0) {
    DWORD written = 0;
    if (::WriteFile(file, bytes, static_cast<DWORD>(length), &written, nullptr) == 0) {
      return ::GetLastError();
    }
    if (written == 0) return ERROR_DISK_FULL;
    bytes += written;
    length -= written;
  }
  return 0;
}

}  // namespace velmorat
