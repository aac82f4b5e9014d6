#include <windows.h>

#include "base/end_request.h"
#include "base/wait_win32.h"

namespace velmorat {

void WaitForWaitableAtMost(std::optional<std::intptr_t> waitable, double seconds) {
  const DWORD milliseconds = WaitMilliseconds(seconds);
  if (!waitable) {
    ::Sleep(milliseconds);
  } else {
    ::WaitForSingleObject(reinterpret_cast<HANDLE>(*waitable), milliseconds);
  }
}

}  // namespace velmorat
