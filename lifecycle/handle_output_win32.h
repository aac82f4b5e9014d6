// Writing to a Windows handle for output that never fails: the standard
// streams and the fault report. Only the *_win32.cpp files use it.
#pragma once

#include <windows.h>

#include <string_view>

namespace velmorat {

// Writes every byte unchanged, with WriteFile rather than the C library,
// whose text mode would turn every LF into CR LF; whatever the system
// refuses is dropped.
void WriteAllToHandle(HANDLE handle, std::string_view bytes);

}  // namespace velmorat
