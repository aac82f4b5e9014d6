#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>

#include "app/setup_problem.h"
#include "app/trace_file.h"
#include "base/descriptor_posix.h"
#include "base/system_error_text.h"

namespace velmorat {

namespace {

// Closes the trace file when the last copy of the sink goes.
struct TraceFile {
  UniqueFd fd;
};

// The flags of the descriptor the trace is written through: appends that
// never wait (a pipe with no reader refuses at once, and one that its
// reader does not empty loses lines instead of holding the run), and a
// terminal never becomes the run's controlling one.
constexpr int kAppending = O_WRONLY | O_APPEND | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;

// Times the name is looked at again when it appears between the look that
// found nothing and the exclusive creation.
constexpr int kLooks = 3;

// What the trace may be written to: a plain file or a pipe. Anything else
// is refused by what it is.
Result<Done> WritableKind(mode_t mode) {
  if (S_ISREG(mode) || S_ISFIFO(mode)) return Done{};
  return SetupProblem(TraceTargetRefusal(S_ISLNK(mode)    ? TraceTarget::kSymbolicLink
                                         : S_ISSOCK(mode) ? TraceTarget::kSocket
                                         : S_ISCHR(mode)  ? TraceTarget::kCharacterDevice
                                         : S_ISBLK(mode)  ? TraceTarget::kBlockDevice
                                         : S_ISDIR(mode)  ? TraceTarget::kDirectory
                                                          : TraceTarget::kOther));
}

Problem WhyNotOpened(int error) {
  return SetupProblem(error == ENXIO ? "a pipe that nobody reads" : SystemErrorText(error));
}

// The name's own object, looked at without opening it: a device's driver
// never sees an open, a link is taken as itself.
struct Looked {
  UniqueFd path;
  bool absent = false;
};

// What is at the name, or why it cannot be written to.
Result<Looked> LookAt(const std::string& path) {
  Looked looked;
  OpenedFd opened = OpenThroughSignals(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (!opened) {
    const int error = opened.error();
    if (error != ENOENT) return SetupProblem(SystemErrorText(error));
    looked.absent = true;
    return looked;
  }
  looked.path = std::move(opened.fd());
  const int fd = looked.path.get();
  struct stat status {};
  if (::fstat(fd, &status) != 0) return SetupProblem(SystemErrorText(errno));
  if (const Result<Done> writable = WritableKind(status.st_mode); !writable) {
    return writable.problem();
  }
  return looked;
}

// Opens for writing what `looked` holds, through /proc, so that the object
// opened is the one looked at even when the name changes meanwhile.
Result<UniqueFd> OpenLookedAt(const Looked& looked) {
  const std::string proc = "/proc/self/fd/" + std::to_string(looked.path.get());
  OpenedFd opened = OpenThroughSignals(proc.c_str(), kAppending);
  if (!opened) {
    const int error = opened.error();
    if (error == ENOENT && ::access("/proc/self/fd", F_OK) != 0) {
      return SetupProblem("/proc is not mounted, and an existing file is opened only through it");
    }
    return WhyNotOpened(error);
  }
  return std::move(opened.fd());
}

}  // namespace

// The trace goes only to a plain file or a pipe. The name is looked at
// before anything is opened for writing: an open alone may act on a device
// (a serial line raises its modem lines), and a link planted at the name
// would get another file appended to. Only the name's last component is
// taken as it is; the directories on the way are followed.
Result<TraceSink> AppendingFile(const std::string& path) {
  auto file = std::make_shared<TraceFile>();
  for (int look = 0; look < kLooks && !file->fd.valid(); ++look) {
    Result<Looked> looked = LookAt(path);
    if (!looked) return looked.problem();
    if (looked->absent) {
      // Exclusively: what appears at the name meanwhile is looked at anew.
      OpenedFd created =
          OpenThroughSignals(path.c_str(), kAppending | O_CREAT | O_EXCL | O_NOFOLLOW, 0644);
      if (created) {
        file->fd = std::move(created.fd());
      } else if (created.error() != EEXIST) {
        return WhyNotOpened(created.error());
      }
      continue;
    }
    Result<UniqueFd> opened = OpenLookedAt(*looked);
    if (!opened) return opened.problem();
    file->fd = std::move(*opened);
  }
  if (!file->fd.valid()) return SetupProblem("the name kept changing while the trace was opened");
  struct stat status {};
  if (::fstat(file->fd.get(), &status) != 0) return SetupProblem(SystemErrorText(errno));
  if (const Result<Done> writable = WritableKind(status.st_mode); !writable) {
    return writable.problem();
  }
  return TraceSink([file](std::string_view text) {
    // O_APPEND puts every write whole at the end, whoever else appends.
    [[maybe_unused]] const ssize_t ignored = ::write(file->fd.get(), text.data(), text.size());
  });
}

}  // namespace velmorat
