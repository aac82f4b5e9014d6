/* The lower bound of one exchange with the register through a network
 * serial server: connect, do what the line needs before a frame may go
 * out, write the article frame and its CR, wait in poll() for ESC. No
 * resend, no lock, no retry of a server that is busy: whatever velmorat
 * costs beyond this program is what its care costs.
 *
 * raw:     connect, let the server open its device for the settle time
 *          (100 ms, as the driver does), then write.
 * rfc2217: WILL/DO BINARY and WILL COM-PORT; after DO COM-PORT the
 *          settings the driver asks for (9600 baud, 8 data bits, no parity,
 *          1 stop bit, no flow control, DTR on, RTS off, the line-state
 *          mask); once the five settings are confirmed the purge of both
 *          buffers; once that is confirmed the frame. Other options get the
 *          driver's answers: SUPPRESS-GO-AHEAD taken, the rest refused once.
 *
 * Usage: minimal_network_peer raw|rfc2217 HOST PORT
 * Exit status: 0 accepted, 1 no ESC within 25 seconds, 2 the connection or
 * the negotiation failed. On success it writes one line to standard error:
 * "ready-after-us N", the microseconds from the start of the connect to the
 * first byte of the frame written.
 */
#define _DEFAULT_SOURCE

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

/* The article frame of "1;2;1;133;22;Coca cola;5;2.25;10.5;3;1;1;2" and CR:
 * no 0xFF in it, so it goes out on a Telnet connection as it is. */
static const unsigned char kTransmission[] = {
    0x02, 0xBF, 0x31, 0x30, 0x30, 0x30, 0x33, 0x33, 0x31, 0x20, 0x20, 0x20, 0x20, 0x20,
    0x20, 0x20, 0x20, 0x20, 0x20, 0x30, 0x30, 0x30, 0x30, 0x32, 0x32, 0x20, 0x20, 0x20,
    0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x41, 0x4C,
    0x4F, 0x43, 0x20, 0x41, 0x43, 0x4F, 0x43, 0x35, 0x32, 0x32, 0x30, 0x30, 0x30, 0x30,
    0x30, 0x30, 0x30, 0x30, 0x35, 0x30, 0x30, 0x30, 0x30, 0x30, 0x30, 0x31, 0x31, 0x30,
    0x31, 0x33, 0x30, 0x35, 0x30, 0x31, 0x2D, 0x32, 0x35, 0x3E, 0x39, 0x03, 0x0D,
};

enum { kWindowMilliseconds = 25000, kSettleMilliseconds = 100, kNegotiationMilliseconds = 2000 };
static const unsigned char kEsc = 0x1B;

enum {
  kIac = 255,
  kDont = 254,
  kDo = 253,
  kWont = 252,
  kWill = 251,
  kSb = 250,
  kSe = 240,
  kBinary = 0,
  kSuppressGoAhead = 3,
  kComPort = 44,
  kServerAnswer = 100,
  kSetBaudRate = 1,
  kSetDataSize = 2,
  kSetParity = 3,
  kSetStopSize = 4,
  kSetControl = 5,
  kSetLineStateMask = 10,
  kPurgeData = 12
};

static long long NowMicroseconds(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (long long)now.tv_sec * 1000000 + now.tv_nsec / 1000;
}

static int WriteAll(int fd, const unsigned char* bytes, size_t count) {
  while (count > 0) {
    const ssize_t n = write(fd, bytes, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return -1;
    bytes += n;
    count -= (size_t)n;
  }
  return 0;
}

/* Waits at most until `deadline` (microseconds) for bytes: 1 readable, 0 not
 * in time, -1 an error. */
static int AwaitReadable(int fd, long long deadline) {
  for (;;) {
    const long long left = deadline - NowMicroseconds();
    if (left <= 0) return 0;
    struct pollfd readable = {fd, POLLIN, 0};
    const int ready = poll(&readable, 1, (int)((left + 999) / 1000));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return -1;
    if (ready > 0) return 1;
  }
}

/* Waits out the settle time, dropping what the server sends in it. */
static int Settle(int fd) {
  const long long end = NowMicroseconds() + kSettleMilliseconds * 1000LL;
  for (;;) {
    const int ready = AwaitReadable(fd, end);
    if (ready == 0) return 0;
    if (ready < 0) return -1;
    unsigned char dropped[256];
    if (read(fd, dropped, sizeof dropped) <= 0) return -1;
  }
}

struct Session {
  int state; /* 0 data, 1 IAC, 2 verb, 3 SB option, 4 in SB, 5 IAC in SB */
  unsigned char verb;
  unsigned char sub[64];
  size_t subLength;
  int confirmed; /* one bit per setting: baud, data size, parity, stop size, flow */
  int purgeSent;
  int ready;
  unsigned char answered[2][256];
};

static int SendSettings(int fd) {
  static const unsigned char kSettings[] = {
      kIac, kSb,  kComPort, kSetBaudRate, 0,   0,        0x25,
      0x80, kIac, kSe,      kIac,         kSb, kComPort, kSetDataSize,
      8,    kIac, kSe,      kIac,         kSb, kComPort, kSetParity,
      1,    kIac, kSe,      kIac,         kSb, kComPort, kSetStopSize,
      1,    kIac, kSe,      kIac,         kSb, kComPort, kSetControl,
      1,    kIac, kSe,      kIac,         kSb, kComPort, kSetControl,
      8,    kIac, kSe,      kIac,         kSb, kComPort, kSetControl,
      12,   kIac, kSe,      kIac,         kSb, kComPort, kSetLineStateMask,
      0x1E, kIac, kSe,
  };
  return WriteAll(fd, kSettings, sizeof kSettings);
}

static int TakeNegotiation(int fd, struct Session* session, unsigned char verb,
                           unsigned char option) {
  const int offer = verb == kWill || verb == kWont;
  const int yes = verb == kWill || verb == kDo;
  if (option == kComPort && !offer) {
    if (!yes) return -1;
    return SendSettings(fd);
  }
  if (option == kComPort || option == kBinary) return yes ? 0 : -1;
  if (!yes || session->answered[offer][option]) return 0;
  session->answered[offer][option] = 1;
  unsigned char reply[3] = {kIac, 0, option};
  if (option == kSuppressGoAhead) {
    reply[1] = offer ? kDo : kWill;
  } else {
    reply[1] = offer ? kDont : kWont;
  }
  return WriteAll(fd, reply, sizeof reply);
}

static int TakeSubnegotiation(int fd, struct Session* session) {
  if (session->subLength < 2 || session->sub[0] != kComPort) return 0;
  const unsigned char command = session->sub[1];
  if (command < kServerAnswer) return 0;
  const unsigned char* value = session->sub + 2;
  const size_t size = session->subLength - 2;
  switch (command - kServerAnswer) {
    case kSetBaudRate:
      if (size != 4 || value[0] != 0 || value[1] != 0 || value[2] != 0x25 || value[3] != 0x80)
        return -1;
      session->confirmed |= 1;
      break;
    case kSetDataSize:
      if (size != 1 || value[0] != 8) return -1;
      session->confirmed |= 2;
      break;
    case kSetParity:
      if (size != 1 || value[0] != 1) return -1;
      session->confirmed |= 4;
      break;
    case kSetStopSize:
      if (size != 1 || value[0] != 1) return -1;
      session->confirmed |= 8;
      break;
    case kSetControl:
      if (size == 1 && value[0] <= 3) {
        if (value[0] != 1) return -1;
        session->confirmed |= 16;
      }
      break;
    case kPurgeData:
      if (!session->purgeSent) return 0;
      if (size != 1 || value[0] != 3) return -1;
      session->ready = 1;
      return 0;
    default:
      return 0;
  }
  if (session->confirmed == 31 && !session->purgeSent) {
    static const unsigned char kPurge[] = {kIac, kSb, kComPort, kPurgeData, 3, kIac, kSe};
    session->purgeSent = 1;
    return WriteAll(fd, kPurge, sizeof kPurge);
  }
  return 0;
}

static int TakeByte(int fd, struct Session* session, unsigned char byte) {
  switch (session->state) {
    case 0:
      if (byte == kIac) session->state = 1;
      return 0; /* data before the line is ready is the server's stale input */
    case 1:
      if (byte >= kWill && byte <= kDont) {
        session->verb = byte;
        session->state = 2;
      } else if (byte == kSb) {
        session->subLength = 0;
        session->state = 4;
      } else {
        session->state = 0;
      }
      return 0;
    case 2:
      session->state = 0;
      return TakeNegotiation(fd, session, session->verb, byte);
    case 4:
      if (byte == kIac) {
        session->state = 5;
      } else if (session->subLength < sizeof session->sub) {
        session->sub[session->subLength++] = byte;
      }
      return 0;
    default: /* 5 */
      if (byte == kSe) {
        session->state = 0;
        return TakeSubnegotiation(fd, session);
      }
      if (session->subLength < sizeof session->sub) session->sub[session->subLength++] = byte;
      session->state = 4;
      return 0;
  }
}

static int Negotiate(int fd) {
  static const unsigned char kOpening[] = {kIac,    kWill, kBinary, kIac,    kDo,
                                           kBinary, kIac,  kWill,   kComPort};
  static struct Session session;
  if (WriteAll(fd, kOpening, sizeof kOpening) != 0) return -1;
  const long long end = NowMicroseconds() + kNegotiationMilliseconds * 1000LL;
  while (!session.ready) {
    if (AwaitReadable(fd, end) != 1) return -1;
    unsigned char bytes[512];
    const ssize_t n = read(fd, bytes, sizeof bytes);
    if (n <= 0) return -1;
    for (ssize_t i = 0; i < n; ++i) {
      if (TakeByte(fd, &session, bytes[i]) != 0) return -1;
    }
  }
  return 0;
}

/* 0 once ESC arrives, 1 when the window passes first, 2 on a connection
 * error. Telnet commands among the answer are skipped. */
static int AwaitEsc(int fd, int telnet) {
  const long long deadline = NowMicroseconds() + kWindowMilliseconds * 1000LL;
  int inCommand = 0;
  for (;;) {
    const int ready = AwaitReadable(fd, deadline);
    if (ready == 0) return 1;
    if (ready < 0) return 2;
    unsigned char bytes[256];
    const ssize_t n = read(fd, bytes, sizeof bytes);
    if (n == 0 || (n < 0 && errno != EINTR)) return 2;
    for (ssize_t i = 0; i < n; ++i) {
      if (telnet && (inCommand || bytes[i] == kIac)) {
        inCommand = bytes[i] == kIac ? !inCommand : 0;
        if (inCommand || bytes[i] != kIac) continue;
      }
      if (bytes[i] == kEsc) return 0;
    }
  }
}

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const int telnet = strcmp(argv[1], "rfc2217") == 0;
  if (!telnet && strcmp(argv[1], "raw") != 0) return 2;
  struct sockaddr_in address;
  memset(&address, 0, sizeof address);
  address.sin_family = AF_INET;
  address.sin_port = htons((unsigned short)atoi(argv[3]));
  if (inet_pton(AF_INET, argv[2], &address.sin_addr) != 1) return 2;
  const long long started = NowMicroseconds();
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 2;
  const int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  if (connect(fd, (const struct sockaddr*)&address, sizeof address) != 0) return 2;
  if ((telnet ? Negotiate(fd) : Settle(fd)) != 0) return 2;
  const long long readyAt = NowMicroseconds();
  if (WriteAll(fd, kTransmission, sizeof kTransmission) != 0) return 2;
  const int outcome = AwaitEsc(fd, telnet);
  if (outcome == 0) fprintf(stderr, "ready-after-us %lld\n", readyAt - started);
  close(fd);
  return outcome;
}
