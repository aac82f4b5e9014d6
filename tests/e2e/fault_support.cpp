/*
 * Builds the frames the fault tests expect and the conditions they run the real driver under. A
 * message becomes a text-line body, which then gets its length, checksum and ETX, so the expected
 * bytes are computed here, not taken from the driver's output. The fixture's methods start the
 * driver on the peer's device and check what arrives there. The rest clogs that device before a
 * run, or waits on time and files.
 */
#include "tests/e2e/fault_support.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <system_error>
#include <thread>

namespace velmorat::testing {

std::string Framed(const std::string& body) {
  // The 5 counts what follows the body: two length characters, two checksum characters and ETX.
  // Each pair goes low digit first: a 28-byte body gives 33, sent as '1' then '2'.
  const int length = static_cast<int>(body.size()) + 5;
  std::string frame = body;
  frame += static_cast<char>(length % 16 + 0x30);
  frame += static_cast<char>(length / 16 + 0x30);
  // The XOR covers the length pair but neither itself nor ETX, so the length must be appended
  // first.
  unsigned sum = 0;
  for (const char c : frame) sum ^= static_cast<unsigned char>(c);
  frame += static_cast<char>(sum % 16 + 0x30);
  frame += static_cast<char>(sum / 16 + 0x30);
  return frame + '\x03';
}

std::string TextLineFrame(const std::string& message) {
  std::string padded = message.substr(0, 22);
  padded.resize(22, ' ');
  // The literal is split because \xFE would otherwise take the digits after it as part of its hex
  // escape.
  return Framed(
      "\x02\xFE"
      "1000" +
      std::string(padded.rbegin(), padded.rend()));
}

std::string CommandFrame() { return TextLineFrame("QUORVELANTIS"); }

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  while (from < text.size()) {
    const std::size_t end = text.find('\n', from);
    if (end == std::string::npos) {
      lines.push_back(text.substr(from));
      break;
    }
    lines.push_back(text.substr(from, end - from));
    from = end + 1;
  }
  return lines;
}

void SleepUntil(const Stopwatch& watch, double seconds) {
  const double left = seconds - watch.Seconds();
  if (left > 0) std::this_thread::sleep_for(std::chrono::duration<double>(left));
}

std::size_t ClogLine(const std::string& devicePath) {
  // Non-blocking, so a full line shows as EAGAIN instead of hanging the test.
  const int fd = ::open(devicePath.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "open " + devicePath);
  const std::string chunk(4096, 'c');
  std::size_t total = 0;
  for (;;) {
    const ssize_t n = ::write(fd, chunk.data(), chunk.size());
    if (n > 0) {
      total += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) break;
    // The terminal moves bytes on to the register's side in the background,
    // which makes room again for a while: full means no room for a time.
    pollfd watched{fd, POLLOUT, 0};
    if (::poll(&watched, 1, 300) == 0) break;
  }
  ::close(fd);
  return total;
}

ChildOptions FaultRun::Driver(const std::vector<std::string>& arguments) const {
  ChildOptions options;
  options.program = VELMORAT_BINARY;
  options.arguments = arguments;
  options.environment = {{"VELMORAT_COM2", peer_.devicePath()},
                         {"VELMORAT_COM1", "/nonexistent/velmorat-com1"}};
  options.workingDirectory = directory_.path();
  return options;
}

int FaultRun::CountTransmissions(const std::string& frame, double quietSeconds) {
  int count = 0;
  while (const auto transmission = peer_.ReadTransmission(quietSeconds)) {
    EXPECT_EQ(HexText(*transmission), HexText(frame + "\r")) << "transmission " << count + 1;
    ++count;
  }
  EXPECT_EQ(peer_.ReadFor(0.0), "") << "bytes that end in no CR";
  return count;
}

double TimeScale() {
  const char* scale = std::getenv("VELMORAT_TEST_TIME_SCALE");
  const double value = scale != nullptr ? std::atof(scale) : 0.0;
  // Unset, not a number or below 1 all give 1: bounds may stretch but never shrink.
  return value >= 1.0 ? value : 1.0;
}

bool WaitForText(const std::string& path, const std::string& text, double seconds) {
  const Stopwatch watch;
  while (watch.Seconds() < seconds) {
    // A file that cannot be read yet counts as no match, so the wait may begin before the driver
    // creates it.
    if (const auto content = ReadFile(path); content && content->find(text) != std::string::npos) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

}  // namespace velmorat::testing
