#include <windows.h>

#include <cstring>

#include "base/standard_streams.h"
#include "console/console.h"
#include "console/single_key_input.h"

namespace velmorat {

namespace {

// Whether `handle` is a console; not when output is redirected to a file or
// a pipe.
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

static_assert(sizeof(DWORD) <= SingleKeyInput::kSavedRoom);

}  // namespace

ConsoleDevice StandardOutputConsole() {
  ConsoleDevice device;
  device.isTerminal = IsConsole(::GetStdHandle(STD_OUTPUT_HANDLE));
  // The console never fails: whatever the system refuses is dropped.
  device.write = [](std::string_view bytes) { WriteStandardOutput(bytes); };
  return device;
}

void ClearConsole(Console& console) {
  // Redirected output is a record of what was shown; the clearing belongs
  // to the console window alone.
  if (!console.device.isTerminal || !console.device.canClear) return;
  ClearScreenBuffer(::GetStdHandle(STD_OUTPUT_HANDLE));
  console.column = 1;
}

SingleKeyInput::SingleKeyInput() {
  const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  DWORD saved = 0;
  if (::GetConsoleMode(input, &saved) == 0) return;
  std::memcpy(saved_.data(), &saved, sizeof saved);
  active_ = ::SetConsoleMode(
                input, saved & ~static_cast<DWORD>(ENABLE_ECHO_INPUT | ENABLE_LINE_INPUT)) != 0;
}

SingleKeyInput::~SingleKeyInput() {
  if (!active_) return;
  DWORD saved = 0;
  std::memcpy(&saved, saved_.data(), sizeof saved);
  ::SetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), saved);
}

void SingleKeyInput::DiscardPressed() const {
  ::FlushConsoleInputBuffer(::GetStdHandle(STD_INPUT_HANDLE));
}

// Mouse, focus and key-up records pass.
void SingleKeyInput::AwaitKeyPress() const {
  const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  for (;;) {
    INPUT_RECORD record{};
    DWORD count = 0;
    if (::ReadConsoleInputA(input, &record, 1, &count) == 0) return;
    if (count == 1 && record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) return;
  }
}

}  // namespace velmorat
