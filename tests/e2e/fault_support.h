// What the fault tests of the real binary share: the frames the register
// expects, a fixture that runs the driver against a register peer in a
// directory of its own, and ways to make the line or the disk misbehave.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/register_peer.h"
#include "tests/support/child_process.h"
#include "tests/support/hex_text.h"
#include "tests/support/register_bytes.h"
#include "tests/support/run_outcome.h"

namespace velmorat::testing {

// A body framed as the register checks it: length and checksum pairs, ETX.
std::string Framed(const std::string& body);

// The text-line frame of cash register 1 for a message that the driver has
// already upper-cased: cut or padded to its 22 characters, sent reversed.
std::string TextLineFrame(const std::string& message);

// Standard error split into its lines (without the line ends).
std::vector<std::string> Lines(const std::string& text);

// Seconds on a clock that never jumps.
class Stopwatch {
 public:
  Stopwatch() : start_(std::chrono::steady_clock::now()) {}
  double Seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  }

 private:
  std::chrono::steady_clock::time_point start_;
};

// How much longer than usual the driver may take for the same work: 1, or
// what VELMORAT_TEST_TIME_SCALE says (the valgrind run sets it, since every
// process there runs many times slower). Bounds that show a run is not
// held use it; windows that the driver itself keeps do not.
double TimeScale();

// Waits up to `seconds` until the file at `path` holds `text`.
bool WaitForText(const std::string& path, const std::string& text, double seconds);

// Sleeps until `seconds` have passed on `watch`.
void SleepUntil(const Stopwatch& watch, double seconds);

// Fills what the register has not read yet, so that the driver's next
// write finds no room until the register reads or hangs up. Returns the
// number of bytes put in.
std::size_t ClogLine(const std::string& devicePath);

// A driver run as the point-of-sale program starts it: COM2 is the peer,
// COM1 a device that does not exist, the working directory a fresh one.
class FaultRun : public ::testing::Test {
 protected:
  ChildOptions Driver(const std::vector<std::string>& arguments) const;
  ChildOptions Driver(const std::string& commandLine) const {
    return Driver(std::vector<std::string>{commandLine});
  }

  std::optional<std::string> Record() const { return ReadFile(directory_.File("KASA.ERR")); }

  // Reads transmissions until none comes for `quietSeconds`; each must be
  // the frame with its CR, whole and alone. Returns how many came.
  int CountTransmissions(const std::string& frame, double quietSeconds);

  TemporaryDirectory directory_;
  RegisterPeer peer_;
};

// The text-line command that the fault tests send, and its frame.
inline constexpr char kCommand[] = "2;2;1;Quorvelantis";
std::string CommandFrame();

}  // namespace velmorat::testing
