/* The lower bound of one exchange with the register: open the device raw,
 * write the article frame and its CR, wait in poll() for ESC. No resend, no
 * lock, no read-back of the settings, no drain: whatever velmorat costs
 * beyond this program is what its care costs.
 *
 * Usage: minimal_peer DEVICE
 * Exit status: 0 accepted, 1 no ESC within 25 seconds, 2 the device failed.
 */
#define _DEFAULT_SOURCE

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

/* The article frame of "1;2;1;133;22;Coca cola;5;2.25;10.5;3;1;1;2" and CR. */
static const unsigned char kTransmission[] = {
    0x02, 0xBF, 0x31, 0x30, 0x30, 0x30, 0x33, 0x33, 0x31, 0x20, 0x20, 0x20, 0x20, 0x20,
    0x20, 0x20, 0x20, 0x20, 0x20, 0x30, 0x30, 0x30, 0x30, 0x32, 0x32, 0x20, 0x20, 0x20,
    0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x41, 0x4C,
    0x4F, 0x43, 0x20, 0x41, 0x43, 0x4F, 0x43, 0x35, 0x32, 0x32, 0x30, 0x30, 0x30, 0x30,
    0x30, 0x30, 0x30, 0x30, 0x35, 0x30, 0x30, 0x30, 0x30, 0x30, 0x30, 0x31, 0x31, 0x30,
    0x31, 0x33, 0x30, 0x35, 0x30, 0x31, 0x2D, 0x32, 0x35, 0x3E, 0x39, 0x03, 0x0D,
};

enum { kWindowMilliseconds = 25000 };
static const unsigned char kEsc = 0x1B;

static long long NowMilliseconds(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (long long)now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

static int WriteAll(int fd, const unsigned char* bytes, size_t count) {
  while (count > 0) {
    const ssize_t n = write(fd, bytes, count);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      struct pollfd room = {fd, POLLOUT, 0};
      poll(&room, 1, -1);
      continue;
    }
    if (n <= 0) return -1;
    bytes += n;
    count -= (size_t)n;
  }
  return 0;
}

/* 0 once ESC arrives, 1 when the window passes first, 2 on a device error. */
static int AwaitEsc(int fd) {
  const long long deadline = NowMilliseconds() + kWindowMilliseconds;
  for (;;) {
    const long long left = deadline - NowMilliseconds();
    if (left <= 0) return 1;
    struct pollfd answer = {fd, POLLIN, 0};
    const int ready = poll(&answer, 1, (int)left);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return 2;
    if (ready == 0) continue;
    unsigned char byte = 0;
    const ssize_t n = read(fd, &byte, 1);
    if (n == 1 && byte == kEsc) return 0;
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return 2;
  }
}

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  /* Without O_NONBLOCK the open of a real port would wait for carrier. */
  const int fd = open(argv[1], O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return 2;
  struct termios settings;
  if (tcgetattr(fd, &settings) != 0) return 2;
  cfmakeraw(&settings);
  settings.c_cflag |= CLOCAL | CREAD;
  cfsetispeed(&settings, B9600);
  cfsetospeed(&settings, B9600);
  if (tcsetattr(fd, TCSANOW, &settings) != 0) return 2;
  if (WriteAll(fd, kTransmission, sizeof kTransmission) != 0) return 2;
  const int outcome = AwaitEsc(fd);
  close(fd);
  return outcome;
}
