#include "console/console.h"

#include <climits>
#include <cstddef>

#include "base/clock.h"
#include "console/single_key_input.h"

namespace velmorat {

namespace {

constexpr std::string_view kKeyPrompt = "Hit any key to return to system";
// A key pressed while the report was still coming is no answer to the
// prompt: those that come this soon after it are dropped.
constexpr double kPromptPauseSeconds = 0.25;

// The column after `count` more bytes; it stops at INT_MAX, far past any
// column the line rule looks at, instead of wrapping.
int AdvancedColumn(int column, std::size_t count) {
  const auto room = static_cast<std::size_t>(INT_MAX - column);
  return count >= room ? INT_MAX : column + static_cast<int>(count);
}

bool ItemNeedsNewLine(int column, std::size_t length) {
  if (column == 1) return false;
  const long long roomLeft = static_cast<long long>(kConsoleWidth) + 1 - column;
  return column > kConsoleWidth + 1 || static_cast<long long>(length) > roomLeft;
}

void WriteRaw(Console& console, std::string_view bytes) {
  if (console.device.write) console.device.write(bytes);
  console.column = AdvancedColumn(console.column, bytes.size());
}

void WriteLineEnd(Console& console) {
  if (console.device.write) console.device.write(kConsoleLineEnd);
  console.column = 1;
}

}  // namespace

void WriteConsole(Console& console, std::string_view text) {
  if (ItemNeedsNewLine(console.column, text.size())) WriteLineEnd(console);
  WriteRaw(console, text);
}

void WriteConsoleLine(Console& console, std::string_view text) {
  WriteConsole(console, text);
  WriteLineEnd(console);
}

// Single-key input is on before the prompt shows, so that no key pressed
// after it is echoed.
void PromptForKey(Console& console) {
  const SingleKeyInput input;
  if (console.device.write) {
    console.device.write(kConsoleLineEnd);
    console.device.write(kKeyPrompt);
  }
  if (input.active()) {
    SleepSeconds(kPromptPauseSeconds);
    input.DiscardPressed();
    input.AwaitKeyPress();
    input.DiscardPressed();
  }
  WriteLineEnd(console);
}

}  // namespace velmorat
