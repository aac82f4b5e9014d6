#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/standard_streams.h"
#include "console/console.h"
#include "console/single_key_input.h"

namespace velmorat {

namespace {

constexpr std::string_view kClearScreen = "\x1b[H\x1b[2J";

static_assert(sizeof(termios) <= SingleKeyInput::kSavedRoom);

}  // namespace

ConsoleDevice StandardOutputConsole() {
  ConsoleDevice device;
  device.isTerminal = ::isatty(STDOUT_FILENO) == 1;
  // The console never fails: whatever the system refuses is dropped.
  device.write = [](std::string_view bytes) { WriteStandardOutput(bytes); };
  return device;
}

void ClearConsole(Console& console) {
  // Redirected output is a record of what was shown; a clearing would only
  // put escape bytes into it.
  if (!console.device.isTerminal || !console.device.canClear) return;
  if (console.device.write) console.device.write(kClearScreen);
  console.column = 1;
}

// VMIN 1: a read waits for one key, not for a whole line.
SingleKeyInput::SingleKeyInput() {
  termios saved{};
  if (::tcgetattr(STDIN_FILENO, &saved) != 0) return;
  std::memcpy(saved_.data(), &saved, sizeof saved);
  termios single = saved;
  single.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  single.c_cc[VMIN] = 1;
  single.c_cc[VTIME] = 0;
  active_ = ::tcsetattr(STDIN_FILENO, TCSANOW, &single) == 0;
}

SingleKeyInput::~SingleKeyInput() {
  if (!active_) return;
  termios saved{};
  std::memcpy(&saved, saved_.data(), sizeof saved);
  ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
}

void SingleKeyInput::DiscardPressed() const { ::tcflush(STDIN_FILENO, TCIFLUSH); }

void SingleKeyInput::AwaitKeyPress() const {
  char key = 0;
  while (::read(STDIN_FILENO, &key, 1) < 0 && errno == EINTR) {
  }
}

}  // namespace velmorat
