// console/: the console, the process's standard output with the column it
// has reached and the 80-column rule for starting a new line, and the
// prompt for a key that follows a report on a terminal.
//
// The console never fails: an error of the underlying write is ignored. It
// includes base/ alone.
#pragma once

#include <functional>
#include <string_view>

namespace velmorat {

// Where console bytes go. Tests put a recorder here; the program uses
// StandardOutputConsole().
struct ConsoleDevice {
  std::function<void(std::string_view)> write;
  bool isTerminal = false;
  // The terminal understands the clearing of its screen; one that says it
  // cannot (TERM=dumb) would show the escape bytes as text.
  bool canClear = true;
};

struct Console {
  ConsoleDevice device;
  int column = 1;  // where the next character appears, from 1
};

inline constexpr int kConsoleWidth = 80;
inline constexpr std::string_view kConsoleLineEnd = "\r\n";

ConsoleDevice StandardOutputConsole();

// Clears the terminal and homes the cursor; writes nothing when standard
// output is redirected or the terminal cannot clear (the column then stays
// as it is).
void ClearConsole(Console& console);

// Writes one item. A line end comes first when the column is not 1 and the
// item does not fit in the rest of the 80-column line.
void WriteConsole(Console& console, std::string_view text);

// As WriteConsole, then the line end CR LF.
void WriteConsoleLine(Console& console, std::string_view text);

// "Hit any key to return to system" between line ends, with the wait for one
// key press that is not shown; the column is 1 afterwards. Without a
// terminal to read a single key from, the prompt goes without its wait.
void PromptForKey(Console& console);

}  // namespace velmorat
