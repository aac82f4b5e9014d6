#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "app/process.h"
#include "lifecycle/descriptor_output.h"

namespace velmorat {

namespace {

constexpr int kErrorStallMilliseconds = 500;

}  // namespace

void KeepStandardStreamsOpen() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // open() takes the lowest free descriptor, which is this one.
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0 && null != fd) ::close(null);
  }
}

bool StandardInputIsTerminal() { return ::isatty(STDIN_FILENO) == 1; }

void WriteStandardOutput(std::string_view bytes) { WriteAllIgnoringErrors(STDOUT_FILENO, bytes); }

// The caller's standard error may be a pipe that nobody reads, full or
// closed: the line is then lost, never the run.
void WriteStandardError(std::string_view bytes) {
  WriteAllWithinStall(STDERR_FILENO, bytes, kErrorStallMilliseconds);
}

}  // namespace velmorat
