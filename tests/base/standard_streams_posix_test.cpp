// The standard streams' writers in a child process whose standard output
// or error is a pipe: each gives up on a reader that takes nothing, at once
// when the run is asked to end, but not on a reader that is slow.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <thread>

#include "base/clock.h"
#include "base/descriptor_posix.h"
#include "base/standard_streams.h"

namespace velmorat {
namespace {

constexpr std::size_t kPayloadBytes = 256 * 1024;  // four times a pipe's room

struct Pipe {
  UniqueFd read;
  UniqueFd write;
};

Pipe MakePipe() {
  int ends[2];
  EXPECT_EQ(::pipe(ends), 0);
  return {UniqueFd(ends[0]), UniqueFd(ends[1])};
}

// Runs `write` in a child whose descriptor `target` is the pipe's write end;
// the child's exit status says how many tenths of a second it took.
pid_t StartWriter(const Pipe& pipe, int target, void (*write)(std::string_view)) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    // A writer that never gives up fails the test instead of holding it.
    ::alarm(20);
    ::dup2(pipe.write.get(), target);
    const std::string payload(kPayloadBytes, 'x');
    const double started = MonotonicSeconds();
    write(payload);
    const double tenths = (MonotonicSeconds() - started) * 10.0;
    ::_exit(tenths > 250.0 ? 250 : static_cast<int>(tenths));
  }
  return pid;
}

void WriteOutput(std::string_view bytes) { WriteStandardOutput(bytes); }
void WriteError(std::string_view bytes) { WriteStandardError(bytes); }

int TenthsTaken(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  return WEXITSTATUS(status);
}

// Reads what arrives, `chunk` bytes every `pause`, until the writer closes.
std::size_t ReadSlowly(Pipe& pipe, std::size_t chunk, std::chrono::milliseconds pause) {
  pipe.write.Reset();
  std::string buffer(chunk, '\0');
  std::size_t total = 0;
  for (;;) {
    std::this_thread::sleep_for(pause);
    const ssize_t n = ::read(pipe.read.get(), buffer.data(), buffer.size());
    if (n <= 0) return total;
    total += static_cast<std::size_t>(n);
  }
}

// Standard output too: a usage screen that a caller never reads must not
// hold the run for ever.
TEST(StandardStreams, GiveUpOnAReaderThatTakesNothing) {
  for (const int stream : {STDOUT_FILENO, STDERR_FILENO}) {
    Pipe pipe = MakePipe();
    const pid_t pid = StartWriter(pipe, stream, stream == STDOUT_FILENO ? WriteOutput : WriteError);
    const int tenths = TenthsTaken(pid);
    // One pipe's room went, then the bound passed with nothing taken.
    EXPECT_GE(tenths, kStandardStreamStallMilliseconds / 100 - 1) << stream;
    EXPECT_LT(tenths, 50) << stream;
  }
}

// A signal that asks the run to end makes a write that is held give up at
// once instead of after the stall.
TEST(StandardStreams, GiveUpAtOnceOnceTheRunIsAskedToEnd) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ASSERT_EQ(::write(ends[1], "x", 1), 1);
  static int endRequest = -1;
  endRequest = ends[0];
  Pipe pipe = MakePipe();
  const pid_t pid = StartWriter(
      pipe, STDERR_FILENO, [](std::string_view bytes) { WriteStandardError(bytes, endRequest); });
  EXPECT_LE(TenthsTaken(pid), 1);
  ::close(ends[0]);
  ::close(ends[1]);
}

TEST(WriteStandardError, WaitsForAReaderThatKeepsTaking) {
  Pipe pipe = MakePipe();
  const pid_t pid = StartWriter(pipe, STDERR_FILENO, WriteError);
  // Each pause is well inside the bound; the whole takes longer than it.
  const std::size_t read = ReadSlowly(pipe, 32 * 1024, std::chrono::milliseconds(100));
  TenthsTaken(pid);
  EXPECT_EQ(read, kPayloadBytes);
}

}  // namespace
}  // namespace velmorat
