/*
 * Lets a pseudo-terminal pass for a serial port with modem lines: a seccomp filter in the measured
 * process hands a few ioctl requests to a thread of the benchmark, which answers them from a bit
 * mask it keeps. The subject installs the filter and sends the resulting listener descriptor over
 * a Unix socket; the supervisor's constructor waits for it, then starts the thread. From there
 * each trapped ioctl blocks its caller until the thread has read or written the caller's memory
 * and sent a response. The thread changes the line state and the log without a lock, so the log is
 * handed out after the join. A separate routine forks a child to time how much an answered request
 * costs against one the kernel handles.
 */
#include "bench/e2e/modem_lines.h"

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/seccomp.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace velmorat::bench {

namespace {

#if defined(__x86_64__)
// System call numbers differ between architectures, so the filter compares this value first and
// lets calls from a foreign ABI through before it looks at their number.
constexpr std::uint32_t kNativeArchitecture = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr std::uint32_t kNativeArchitecture = AUDIT_ARCH_AARCH64;
#else
#error "the modem-line filter knows the audit architecture of x86-64 and AArch64 only"
#endif
// Linux 6.6 and later: the listener's wake-ups stay on the waker's CPU, which
// brings an answered request from tens of microseconds down to a few. Older
// kernels refuse the flag, and the requests cost more.
#ifndef SECCOMP_IOCTL_NOTIF_SET_FLAGS
#define SECCOMP_IOCTL_NOTIF_SET_FLAGS SECCOMP_IOW(4, __u64)
#endif
#ifndef SECCOMP_USER_NOTIF_FD_SYNC_WAKE_UP
#define SECCOMP_USER_NOTIF_FD_SYNC_WAKE_UP (1UL << 0)
#endif

// The request argument is 64 bits wide and the filter loads 32 of them at its offset, which are
// the low ones only in this byte order. The upper half is never compared.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "the filter reads the low half of the request argument first");

// What a register behind a null-modem cable shows once it is powered:
// data set ready, clear to send, carrier.
constexpr int kRegisterInputs = TIOCM_DSR | TIOCM_CTS | TIOCM_CAR;
// The lines a program sets on a register's port; the others are inputs.
constexpr int kSettableLines = TIOCM_DTR | TIOCM_RTS;
// Linux raises DTR and RTS when a UART is opened at a speed other than 0.
constexpr int kLinesAtOpen = TIOCM_DTR | TIOCM_RTS;

double MonotonicSeconds() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Reads errno, so it has to be called straight after the failing call, with nothing in between
// that could overwrite it.
[[noreturn]] void ThrowSystemError(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// A transfer that stops short, for example at an unmapped page, counts as failure just like an
// error return, so the caller never works with half a value.
bool ReadChild(pid_t pid, std::uint64_t address, void* into, std::size_t size) {
  iovec local{into, size};
  iovec remote{reinterpret_cast<void*>(address), size};
  return ::process_vm_readv(pid, &local, 1, &remote, 1, 0) == static_cast<ssize_t>(size);
}

bool WriteChild(pid_t pid, std::uint64_t address, const void* from, std::size_t size) {
  iovec local{const_cast<void*>(from), size};
  iovec remote{reinterpret_cast<void*>(address), size};
  return ::process_vm_writev(pid, &local, 1, &remote, 1, 0) == static_cast<ssize_t>(size);
}

}  // namespace

// Checks architecture, call number and request code in that order, and allows whatever does not
// match. Skips count from the following instruction: the architecture check is instruction 1, so
// its 9 leads to 2 + 9 = 11, and the TIOCMGET test is instruction 5, so its 6 leads to 6 + 6 = 12.
// Each further request test sits one place lower and skips one less. Adding a request means
// recounting all of these distances.
ModemFilter MakeModemFilter() {
  constexpr auto kLoad = [](std::uint32_t offset) {
    return sock_filter{BPF_LD | BPF_W | BPF_ABS, 0, 0, offset};
  };
  constexpr auto kJumpUnless = [](std::uint32_t value, std::uint8_t elseSkip) {
    return sock_filter{BPF_JMP | BPF_JEQ | BPF_K, 0, elseSkip, value};
  };
  constexpr auto kJumpIf = [](std::uint32_t value, std::uint8_t thenSkip) {
    return sock_filter{BPF_JMP | BPF_JEQ | BPF_K, thenSkip, 0, value};
  };
  constexpr auto kReturn = [](std::uint32_t action) {
    return sock_filter{BPF_RET | BPF_K, 0, 0, action};
  };
  // Instruction 11 allows, 12 hands the request to the benchmark.
  return {{
      kLoad(offsetof(seccomp_data, arch)),
      kJumpUnless(kNativeArchitecture, 9),
      kLoad(offsetof(seccomp_data, nr)),
      kJumpUnless(__NR_ioctl, 7),
      kLoad(offsetof(seccomp_data, args[1])),
      kJumpIf(TIOCMGET, 6),
      kJumpIf(TIOCMSET, 5),
      kJumpIf(TIOCMBIS, 4),
      kJumpIf(TIOCMBIC, 3),
      kJumpIf(TIOCGICOUNT, 2),
      kJumpIf(TIOCSERGETLSR, 1),
      kReturn(SECCOMP_RET_ALLOW),
      kReturn(SECCOMP_RET_USER_NOTIF),
  }};
}

namespace {

// One byte over a Unix socket with a descriptor riding along: the parts of
// the message point at each other, so they are set up together, once.
struct DescriptorMessage {
  char marker = 0;
  iovec payload{&marker, 1};
  // The CMSG macros treat this buffer as a cmsghdr, hence the alignment; CMSG_SPACE includes the
  // padding after the descriptor.
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr message{};

  DescriptorMessage() {
    message.msg_iov = &payload;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
  }
  // A copy would still point at the payload and control buffer of the original.
  DescriptorMessage(const DescriptorMessage&) = delete;
  DescriptorMessage& operator=(const DescriptorMessage&) = delete;
};

}  // namespace

// Made for a freshly forked child: it reports failure by its return value and allocates nothing,
// since the filter comes ready built. The sendmsg and close after the installation pass the new
// filter, which traps nothing but ioctl.
bool InstallModemFilter(const ModemFilter& filter, int socketFd) noexcept {
  // Needed to install a filter without CAP_SYS_ADMIN; the measured programs
  // gain no privileges at their exec anyway.
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
  sock_fprog program{static_cast<unsigned short>(filter.size()),
                     const_cast<sock_filter*>(filter.data())};
  const long listener =
      ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &program);
  if (listener < 0) return false;
  const int listenerFd = static_cast<int>(listener);
  DescriptorMessage carrier;
  msghdr& message = carrier.message;
  cmsghdr* header = CMSG_FIRSTHDR(&message);
  header->cmsg_level = SOL_SOCKET;
  header->cmsg_type = SCM_RIGHTS;
  header->cmsg_len = CMSG_LEN(sizeof(int));
  std::memcpy(CMSG_DATA(header), &listenerFd, sizeof listenerFd);
  // A peer that has gone gives an error here instead of SIGPIPE. The message in flight holds its
  // own reference to the listener, so the local descriptor can be closed whatever the result.
  const bool sent = ::sendmsg(socketFd, &message, MSG_NOSIGNAL) == 1;
  ::close(listenerFd);
  return sent;
}

// Blocks until the subject has sent its listener or closed its end of the socket. The caller must
// have closed its own copy of that end first, or a subject that dies early would leave this
// waiting forever.
ModemLineSupervisor::ModemLineSupervisor(int socketFd, std::string devicePath)
    : devicePath_(std::move(devicePath)), modemBits_(kLinesAtOpen) {
  DescriptorMessage carrier;
  msghdr& message = carrier.message;
  // Close-on-exec at once: subjects started by other threads must not hold
  // this listener, or the requests would have a second reader.
  ssize_t received = 0;
  do {
    received = ::recvmsg(socketFd, &message, MSG_CMSG_CLOEXEC);
  } while (received < 0 && errno == EINTR);
  if (received < 0) ThrowSystemError("recvmsg modem-line listener");
  const cmsghdr* header = CMSG_FIRSTHDR(&message);
  // Zero bytes mean end of file: the subject went away without sending a descriptor.
  if (received == 0 || header == nullptr || header->cmsg_type != SCM_RIGHTS) {
    throw std::runtime_error("the modem-line filter could not be installed in the subject");
  }
  int listenerFd = -1;
  std::memcpy(&listenerFd, CMSG_DATA(header), sizeof listenerFd);
  listener_.Reset(listenerFd);
  syncWakeUp_ = ::ioctl(listener_.get(), SECCOMP_IOCTL_NOTIF_SET_FLAGS,
                        SECCOMP_USER_NOTIF_FD_SYNC_WAKE_UP) == 0;
  stop_.Reset(::eventfd(0, EFD_CLOEXEC));
  if (!stop_.valid()) ThrowSystemError("eventfd");
  // Started last, because Serve uses both descriptors from its first poll on.
  thread_ = std::thread([this] { Serve(); });
}

ModemLineSupervisor::~ModemLineSupervisor() {
  if (thread_.joinable()) Finish();
}

// Can be called again: after the first join it merely returns the log. Joining first means the
// thread no longer appends while the log is copied.
ModemLineLog ModemLineSupervisor::Finish() {
  if (thread_.joinable()) {
    const std::uint64_t one = 1;
    if (::write(stop_.get(), &one, sizeof one) < 0) {
      // Only a full counter fails, and then the thread is woken already.
    }
    thread_.join();
  }
  return log_;
}

void ModemLineSupervisor::Serve() {
  for (;;) {
    pollfd watched[2] = {{listener_.get(), POLLIN, 0}, {stop_.get(), POLLIN, 0}};
    if (::poll(watched, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Requests come before the stop signal, so those already waiting are still answered. The
    // eventfd is never read and stays readable, so the stop is not lost meanwhile.
    if ((watched[0].revents & POLLIN) != 0) {
      AnswerOne();
      continue;
    }
    // POLLHUP: every process under the filter has ended.
    if (watched[0].revents != 0 || watched[1].revents != 0) return;
  }
}

// The path must be spelled as /proc shows it, that is the resolved device and not a symbolic link
// to it. The result is remembered per descriptor number, which spares later requests the readlink.
bool ModemLineSupervisor::IsTheLine(pid_t pid, int fd) {
  const auto known = lineDescriptors_.find(fd);
  if (known != lineDescriptors_.end()) return known->second;
  const std::string link = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
  char target[256] = {};
  const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
  // readlink adds no terminator, so its length bounds the comparison. A failed call gives -1 and
  // the descriptor counts as not the line.
  const bool isLine =
      length > 0 && devicePath_ == std::string_view(target, static_cast<std::size_t>(length));
  lineDescriptors_[fd] = isLine;
  return isLine;
}

void ModemLineSupervisor::AnswerOne() {
  // The kernel refuses to receive into a structure that is not zeroed.
  seccomp_notif request{};
  if (::ioctl(listener_.get(), SECCOMP_IOCTL_NOTIF_RECV, &request) != 0) return;  // gone already
  seccomp_notif_resp response{};
  response.id = request.id;
  const pid_t pid = static_cast<pid_t>(request.pid);
  const int fd = static_cast<int>(request.data.args[0]);
  const auto code = static_cast<unsigned int>(request.data.args[1]);
  const std::uint64_t address = request.data.args[2];
  // Taken before the answer is worked out, and for requests on other descriptors too.
  log_.requestTimes.push_back(MonotonicSeconds());

  // Any other descriptor answers as a device without modem lines would.
  int error = ENOTTY;
  if (IsTheLine(pid, fd)) {
    error = 0;
    int value = 0;
    switch (code) {
      case TIOCMGET:
        // Inputs are merged in here and never stored. After TIOCMBIC with RTS (0x004) the open
        // state 0x006 becomes 0x002, and this reports 0x002 | 0x160 = 0x162.
        value = modemBits_ | kRegisterInputs;
        if (!WriteChild(pid, address, &value, sizeof value)) error = EFAULT;
        break;
      case TIOCMSET:
      case TIOCMBIS:
      case TIOCMBIC:
        if (!ReadChild(pid, address, &value, sizeof value)) {
          error = EFAULT;
        } else if (code == TIOCMSET) {
          // Input bits in the caller's value are dropped: 0x104, DSR with RTS, stores 0x004.
          modemBits_ = value & kSettableLines;
        } else if (code == TIOCMBIS) {
          modemBits_ |= value & kSettableLines;
        } else {
          modemBits_ &= ~(value & kSettableLines);
        }
        break;
      case TIOCGICOUNT: {
        const serial_icounter_struct nothingCounted{};
        if (!WriteChild(pid, address, &nothingCounted, sizeof nothingCounted)) error = EFAULT;
        break;
      }
      case TIOCSERGETLSR:
        // Transmitter empty: the pseudo-terminal took every byte at once.
        value = TIOCSER_TEMT;
        if (!WriteChild(pid, address, &value, sizeof value)) error = EFAULT;
        break;
      default:
        error = ENOTTY;
    }
  }
  // The kernel expects a negative errno; with 0 the caller's ioctl returns val. Every branch has
  // to reach the send, since the caller stays blocked until then.
  response.error = -error;
  response.val = 0;
  // ENOENT: the process ended, or a signal interrupted the request.
  ::ioctl(listener_.get(), SECCOMP_IOCTL_NOTIF_SEND, &response);
}

ModemRequestCost MeasureModemRequestCost(const std::string& devicePath) {
  constexpr int kSamples = 2000;
  int sockets[2] = {-1, -1};
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0)
    ThrowSystemError("socketpair");
  const UniqueFd ours(sockets[0]);
  UniqueFd theirs(sockets[1]);
  int pipeFds[2] = {-1, -1};
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) ThrowSystemError("pipe2");
  const UniqueFd resultRead(pipeFds[0]);
  UniqueFd resultWrite(pipeFds[1]);
  // Built before the fork, so the child has only to install it.
  const ModemFilter filter = MakeModemFilter();

  const pid_t pid = ::fork();
  if (pid < 0) ThrowSystemError("fork");
  if (pid == 0) {
    const int line = ::open(devicePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (line < 0 || !InstallModemFilter(filter, theirs.get())) ::_exit(125);
    // Nanoseconds per request, answered through the listener and then by
    // the kernel itself.
    long long samples[2][kSamples];
    for (int kind = 0; kind < 2; ++kind) {
      // TIOCOUTQ is not among the trapped codes: it runs through the same filter but is allowed,
      // so the two series differ in who answers.
      const unsigned long code = kind == 0 ? TIOCMGET : TIOCOUTQ;
      for (long long& sample : samples[kind]) {
        int value = 0;
        timespec before{};
        timespec after{};
        ::clock_gettime(CLOCK_MONOTONIC, &before);
        ::ioctl(line, code, &value);
        ::clock_gettime(CLOCK_MONOTONIC, &after);
        // The nanosecond part may be negative and the seconds make up for it: from 5 s 999999900
        // ns to 6 s 100 ns is 1000000000 - 999999800 = 200 ns.
        sample = (after.tv_sec - before.tv_sec) * 1000000000LL + (after.tv_nsec - before.tv_nsec);
      }
    }
    const char* bytes = reinterpret_cast<const char*>(samples);
    std::size_t left = sizeof samples;
    while (left > 0) {
      const ssize_t n = ::write(resultWrite.get(), bytes, left);
      if (n <= 0) ::_exit(126);
      bytes += n;
      left -= static_cast<std::size_t>(n);
    }
    ::_exit(0);
  }
  // Both child ends must be closed here, so that a child that exits early shows up as end of file
  // on the socket and on the pipe.
  theirs.Reset();
  resultWrite.Reset();
  ModemLineSupervisor supervisor(ours.get(), devicePath);
  // Same layout as the child's two rows, laid end to end: 0 to 1999 went through the listener,
  // 2000 to 3999 to the kernel.
  std::vector<long long> samples(2 * kSamples);
  std::size_t got = 0;
  const std::size_t wanted = samples.size() * sizeof(long long);
  char* into = reinterpret_cast<char*>(samples.data());
  while (got < wanted) {
    const ssize_t n = ::read(resultRead.get(), into + got, wanted - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  const bool syncWakeUp = supervisor.syncWakeUp();
  supervisor.Finish();
  if (got < wanted) throw std::runtime_error("the modem-request cost could not be measured");
  // Picks the element of rank 1000 out of 2000 and converts it to seconds. Outliers hardly move
  // it, such as a first request that had to wait for the supervisor thread to start.
  const auto median = [&samples](std::size_t from) {
    std::vector<long long> part(samples.begin() + static_cast<std::ptrdiff_t>(from),
                                samples.begin() + static_cast<std::ptrdiff_t>(from + kSamples));
    std::nth_element(part.begin(), part.begin() + kSamples / 2, part.end());
    return static_cast<double>(part[kSamples / 2]) * 1e-9;
  };
  return {median(0), median(kSamples), syncWakeUp};
}

}  // namespace velmorat::bench
