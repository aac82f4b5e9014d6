#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>

#include "app/trace_file.h"
#include "base/descriptor_posix.h"
#include "base/local_time.h"
#include "base/process_id.h"
#include "base/system_error_text.h"
#include "lifecycle/run_end.h"

namespace velmorat {

namespace {

// Closes the trace file when the last copy of the sink goes.
struct TraceFile {
  UniqueFd fd;
};

}  // namespace

// The trace goes only to a plain file or a pipe, opened without following
// a link (one planted at the name would get another file appended to) and
// without waiting: a pipe with no reader refuses at once, and one that its
// reader does not empty loses lines instead of holding the run.
TraceOpening AppendingFile(const std::string& path) {
  auto file = std::make_shared<TraceFile>();
  int fd = -1;
  do {
    fd = ::open(path.c_str(),
                O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK,
                0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    const int error = errno;
    return error == ELOOP   ? "a symbolic link, which the trace does not follow"
           : error == ENXIO ? "a pipe that nobody reads"
                            : SystemErrorText(error);
  }
  file->fd.Reset(fd);
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !(S_ISREG(status.st_mode) || S_ISFIFO(status.st_mode))) {
    return "neither a plain file nor a pipe";
  }
  return TraceSink([file](std::string_view text) {
    // O_APPEND puts every write whole at the end, whoever else appends.
    [[maybe_unused]] const ssize_t ignored = ::write(file->fd.get(), text.data(), text.size());
  });
}

}  // namespace velmorat
