#include <unistd.h>

#include <cerrno>
#include <cstddef>

#include "app/process.h"

namespace velmorat {

namespace {

void WriteAllTo(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

bool StandardInputIsTerminal() { return ::isatty(STDIN_FILENO) == 1; }

void WriteStandardOutput(std::string_view bytes) { WriteAllTo(STDOUT_FILENO, bytes); }

void WriteStandardError(std::string_view bytes) { WriteAllTo(STDERR_FILENO, bytes); }

}  // namespace velmorat
