#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "lifecycle/file_output.h"

namespace velmorat {

// O_NONBLOCK only guards the open itself: a FIFO without a reader would
// otherwise hold the run forever. Symbolic links are followed, as for any
// text file the user names; the program runs with the user's own rights.
int OpenOutputDescriptor(const std::string& path) {
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return fd;
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

long long WriteSome(int fd, std::string_view bytes) {
  return static_cast<long long>(::write(fd, bytes.data(), bytes.size()));
}

}  // namespace velmorat
