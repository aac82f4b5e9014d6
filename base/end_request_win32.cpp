#include <windows.h>

#include "base/end_request.h"
#include "base/wait_win32.h"

namespace velmorat {

void WaitForWaitableAtMost(std::intptr_t waitable, double seconds) {
  const DWORD milliseconds = WaitMilliseconds(seconds);
  if (waitable == kNoWaitable) {
    ::Sleep(milliseconds);
  } else {
    ::WaitForSingleObject(reinterpret_cast<HANDLE>(waitable), milliseconds);
  }
}

}  // namespace velmorat
