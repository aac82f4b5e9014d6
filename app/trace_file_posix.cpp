#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

#include "app/trace_file.h"
#include "lifecycle/run_end.h"

namespace velmorat {

namespace {

// Closes the trace file when the last copy of the sink goes.
struct TraceFile {
  int fd = -1;
  ~TraceFile() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

// The trace goes only to a plain file or a pipe, opened without following
// a link (one planted at the name would get another file appended to) and
// without waiting: a pipe with no reader refuses at once, and one that its
// reader does not empty loses lines instead of holding the run.
TraceSink AppendingFile(const std::string& path, std::string& reason) {
  auto file = std::make_shared<TraceFile>();
  do {
    file->fd = ::open(
        path.c_str(),
        O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK, 0644);
  } while (file->fd < 0 && errno == EINTR);
  if (file->fd < 0) {
    const int error = errno;
    reason = error == ELOOP   ? "a symbolic link, which the trace does not follow"
             : error == ENXIO ? "a pipe that nobody reads"
                              : std::strerror(error);
    return {};
  }
  struct stat status {};
  if (::fstat(file->fd, &status) != 0 || !(S_ISREG(status.st_mode) || S_ISFIFO(status.st_mode))) {
    reason = "neither a plain file nor a pipe";
    return {};
  }
  // A signal that ends the run tells it in the same file.
  struct tm local {};
  const time_t now = ::time(nullptr);
  ::localtime_r(&now, &local);
  RegisterRunTrace(file->fd, local.tm_gmtoff, " velmorat[" + std::to_string(::getpid()) + "] ");
  return [file](std::string_view text) {
    // O_APPEND puts every write whole at the end, whoever else appends.
    [[maybe_unused]] const ssize_t ignored = ::write(file->fd, text.data(), text.size());
  };
}

std::string LocalTimestamp() {
  struct timeval now {};
  ::gettimeofday(&now, nullptr);
  struct tm local {};
  const time_t seconds = now.tv_sec;
  ::localtime_r(&seconds, &local);
  char text[64];
  const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  std::snprintf(text + length, sizeof text - length, ".%06ld", static_cast<long>(now.tv_usec));
  return text;
}

long ProcessId() { return static_cast<long>(::getpid()); }

}  // namespace velmorat
