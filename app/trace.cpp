#include "app/trace.h"

#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace velmorat {

namespace {

// Closes the trace file when the last copy of the sink goes.
struct TraceFile {
  int fd = -1;
  ~TraceFile() {
    if (fd >= 0) ::close(fd);
  }
};

std::string Timestamp() {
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

}  // namespace

std::string HexBytes(std::string_view bytes) {
  std::string hex;
  for (const char c : bytes) {
    char two[4];
    std::snprintf(two, sizeof two, hex.empty() ? "%02X" : " %02X", static_cast<unsigned char>(c));
    hex += two;
  }
  return hex;
}

std::string QuotedText(std::string_view text) {
  std::string quoted = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F && c != '\\' && c != '"') {
      quoted += c;
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      quoted += escaped;
    }
  }
  return quoted + "\"";
}

TraceSink AppendingTraceFile(const std::string& path, std::string& problem) {
  auto file = std::make_shared<TraceFile>();
  file->fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
  if (file->fd < 0) {
    problem = "trace file " + path + " cannot be opened: " + std::strerror(errno);
    return {};
  }
  const std::string prefix = " velmorat[" + std::to_string(::getpid()) + "] ";
  return [file, prefix](std::string_view line) {
    std::string text = Timestamp() + prefix;
    text += line;
    text += '\n';
    // One write per line: O_APPEND keeps concurrent runs' lines whole. A
    // trace that cannot be written must not change the run.
    [[maybe_unused]] const ssize_t ignored = ::write(file->fd, text.data(), text.size());
  };
}

}  // namespace velmorat
