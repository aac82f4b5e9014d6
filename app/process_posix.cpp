#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app/process.h"

extern char** environ;

namespace velmorat {

void KeepStandardStreamsOpen() {
  // One look at all three: poll() marks a descriptor that is not open with
  // POLLNVAL and waits for nothing with a timeout of 0.
  pollfd streams[] = {{STDIN_FILENO, 0, 0}, {STDOUT_FILENO, 0, 0}, {STDERR_FILENO, 0, 0}};
  int ready = 0;
  do {
    ready = ::poll(streams, 3, 0);
  } while (ready < 0 && errno == EINTR);
  if (ready == 0) return;
  for (const pollfd& stream : streams) {
    const bool closed = ready > 0 ? (stream.revents & POLLNVAL) != 0
                                  : ::fcntl(stream.fd, F_GETFD) == -1 && errno == EBADF;
    if (!closed) continue;
    // open() takes the lowest free descriptor, which is this one.
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0 && null != stream.fd) ::close(null);
  }
}

bool StandardInputIsTerminal() { return ::isatty(STDIN_FILENO) == 1; }

// The bytes the caller wrote reach main as they are.
std::optional<std::vector<std::string>> ArgumentsInUtf8(int, char**) { return std::nullopt; }

// One pass over the environment instead of a getenv() per number: a lookup
// for each of the 99 ports walked the whole environment 99 times before the
// first byte could go out. getenv() takes the first entry of a name, and so
// does this.
std::map<int, std::string> NumberedVariables(std::string_view prefix, int highest) {
  std::map<int, std::string> found;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    if (!text.starts_with(prefix)) continue;
    const std::size_t equals = text.find('=', prefix.size());
    if (equals == std::string_view::npos) continue;
    const std::string_view digits = text.substr(prefix.size(), equals - prefix.size());
    if (digits.empty() || digits.size() > 9 || digits.front() == '0') continue;
    int number = 0;
    bool allDigits = true;
    for (const char c : digits) {
      if (c < '0' || c > '9') allDigits = false;
      number = number * 10 + (c - '0');
    }
    if (!allDigits || number > highest) continue;
    found.emplace(number, std::string(text.substr(equals + 1)));
  }
  return found;
}

}  // namespace velmorat
