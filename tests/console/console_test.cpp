/*
 * Checks how console output is broken into 80-column lines, when clearing writes anything, and how
 * the standard output device behaves on a pipe and on a descriptor that refuses writes. The line
 * and clear tests replace the device's write function with one that collects bytes in memory, so
 * they can compare exact output and the column left behind. The standard output tests swap the
 * process's real descriptor for a while, and build the device only after the swap.
 */
#include "console/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace velmorat {
namespace {

struct RecordingConsole {
  std::string bytes;
  Console console;

  explicit RecordingConsole(bool isTerminal, int column = 1) {
    // The lambda holds this object's address, so build the recorder in place: a copy would go on
    // appending to the first object's bytes.
    console.device.write = [this](std::string_view text) { bytes.append(text); };
    console.device.isTerminal = isTerminal;
    console.column = column;
  }
};

struct ColumnCase {
  int column;
  int length;
  bool lineEndFirst;
};

// An item fits while column + length is at most 81: 71 + 10 = 81 stays on the line, 72 + 10 = 82
// goes to a new one. Column 1 is exempt, since a line end there would gain no room.
TEST(ConsoleLineRule, LineEndComesFirstOnlyWhenTheItemDoesNotFit) {
  const std::vector<ColumnCase> cases = {
      {71, 10, false},  // fills columns 71 to 80
      {72, 10, true},   // would reach column 81
      {1, 10, false},   //
      {1, 200, false},  // at column 1 never, however long
      {80, 1, false},   // the last column
      {81, 0, false},   // nothing left, nothing to write
      {81, 1, true},    //
      {82, 0, true},    // already past the line
      {2, 79, false},   //
      {2, 80, true},    //
  };
  for (const ColumnCase& c : cases) {
    RecordingConsole recorder(false, c.column);
    const std::string item(static_cast<std::size_t>(c.length), 'x');
    WriteConsole(recorder.console, item);
    const std::string expected = (c.lineEndFirst ? "\r\n" : "") + item;
    EXPECT_EQ(recorder.bytes, expected) << "column " << c.column << " length " << c.length;
    const int startColumn = c.lineEndFirst ? 1 : c.column;
    // The column is not wrapped at 80: {72, 10} restarts at 1 and ends at 11, while {1, 200} ends
    // at 201.
    EXPECT_EQ(recorder.console.column, startColumn + c.length)
        << "column " << c.column << " length " << c.length;
  }
}

TEST(ConsoleLineRule, ColumnsAddUpAcrossItemsAndLinesEndAtColumnOne) {
  RecordingConsole recorder(false);
  WriteConsole(recorder.console, std::string(40, 'a'));
  WriteConsole(recorder.console, std::string(40, 'b'));  // columns 41 to 80
  WriteConsole(recorder.console, "c");                   // no room left
  WriteConsoleLine(recorder.console, "dd");
  WriteConsoleLine(recorder.console, "");
  EXPECT_EQ(recorder.bytes,
            std::string(40, 'a') + std::string(40, 'b') + "\r\nc" + "dd\r\n" + "\r\n");
  EXPECT_EQ(recorder.console.column, 1);
}

TEST(ConsoleLineRule, ALongLineAtColumnOneIsWrittenWhole) {
  RecordingConsole recorder(false);
  WriteConsoleLine(recorder.console, std::string(100, 'z'));
  WriteConsole(recorder.console, "next");
  EXPECT_EQ(recorder.bytes, std::string(100, 'z') + "\r\nnext");
}

TEST(ClearConsole, RedirectedOutputGetsNothingAndKeepsItsColumn) {
  RecordingConsole recorder(false, 17);
  ClearConsole(recorder.console);
  EXPECT_EQ(recorder.bytes, "");
  EXPECT_EQ(recorder.console.column, 17);
}

TEST(ClearConsole, TerminalIsClearedAndHomed) {
  RecordingConsole recorder(true, 17);
  ClearConsole(recorder.console);
  EXPECT_EQ(recorder.bytes, "\x1b[H\x1b[2J");
  EXPECT_EQ(recorder.console.column, 1);
}

TEST(ClearConsole, ATerminalThatCannotClearGetsNothing) {
  RecordingConsole recorder(true, 17);
  recorder.console.device.canClear = false;
  ClearConsole(recorder.console);
  EXPECT_EQ(recorder.bytes, "");
  EXPECT_EQ(recorder.console.column, 17);
}

// Standard output swapped for another descriptor while the object lives.
class StandardOutputSwap {
 public:
  explicit StandardOutputSwap(int replacement) : saved_(::dup(STDOUT_FILENO)) {
    // Flushed before the descriptor changes, so that text already buffered by stdio goes to the
    // old output and not into the replacement.
    std::fflush(stdout);
    ::dup2(replacement, STDOUT_FILENO);
  }
  // A copy would restore and close the same saved descriptor a second time.
  StandardOutputSwap(const StandardOutputSwap&) = delete;
  StandardOutputSwap& operator=(const StandardOutputSwap&) = delete;
  ~StandardOutputSwap() {
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
  }

 private:
  int saved_;
};

TEST(StandardOutputConsole, WritesToStandardOutputAndSeesAPipeAsRedirected) {
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  {
    const StandardOutputSwap swap(pipeFds[1]);
    const ConsoleDevice device = StandardOutputConsole();
    EXPECT_FALSE(device.isTerminal);
    device.write("usage\r\n");
  }
  ::close(pipeFds[1]);
  char buffer[64];
  // The swap has ended and the write end is closed, so an empty pipe reads as end of file instead
  // of blocking. The seven bytes expected fit the buffer.
  const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
  ::close(pipeFds[0]);
  EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(n > 0 ? n : 0)), "usage\r\n");
}

TEST(StandardOutputConsole, ARefusedWriteIsIgnored) {
  // Opening for reading only is what makes the write fail; /dev/null opened for writing would
  // accept it.
  const int readOnly = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(readOnly, 0);
  {
    const StandardOutputSwap swap(readOnly);
    Console console{StandardOutputConsole()};
    WriteConsoleLine(console, "lost");  // EBADF: must return, not throw or spin
    EXPECT_EQ(console.column, 1);
  }
  ::close(readOnly);
}

}  // namespace
}  // namespace velmorat
