#include <windows.h>

#include <algorithm>
#include <cstddef>

#include "lifecycle/console.h"
#include "lifecycle/handle_output_win32.h"

namespace velmorat {

namespace {

// The console handle of standard output, or nothing when output is
// redirected to a file or a pipe.
bool IsConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE &&
         ::GetConsoleMode(handle, &mode) != 0;
}

// Blanks the whole screen buffer in its current colours and homes the
// cursor.
void ClearScreenBuffer(HANDLE handle) {
  CONSOLE_SCREEN_BUFFER_INFO screen{};
  if (::GetConsoleScreenBufferInfo(handle, &screen) == 0) return;
  const DWORD cells = static_cast<DWORD>(screen.dwSize.X) * static_cast<DWORD>(screen.dwSize.Y);
  const COORD home{0, 0};
  DWORD done = 0;
  ::FillConsoleOutputCharacterA(handle, ' ', cells, home, &done);
  ::FillConsoleOutputAttribute(handle, screen.wAttributes, cells, home, &done);
  ::SetConsoleCursorPosition(handle, home);
}

}  // namespace

ConsoleDevice StandardOutputConsole() {
  ConsoleDevice device;
  const HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
  device.isTerminal = IsConsole(output);
  // The console never fails: whatever the system refuses is dropped.
  device.write = [output](std::string_view bytes) { WriteAllToHandle(output, bytes); };
  return device;
}

void ClearConsole(Console& console) {
  // Redirected output is a record of what was shown; the clearing belongs
  // to the console window alone.
  if (!console.device.isTerminal || !console.device.canClear) return;
  ClearScreenBuffer(::GetStdHandle(STD_OUTPUT_HANDLE));
  console.column = 1;
}

}  // namespace velmorat
