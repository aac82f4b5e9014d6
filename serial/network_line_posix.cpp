/*
 * Opens a network port on Linux and carries the register's bytes over its TCP connection.
 * OpenNetworkLine turns the device name into a numeric address, opens a lock file named from it,
 * then repeats lock, connect and readying while another client or run holds the port. The socket,
 * the lock and any Telnet session then pass to one NetworkLine, which owns them until it is
 * released or destroyed. Within the line, TakeArrived and Transmit both read through
 * TakeFromServer, and a hung-up flag they share stops further traffic once set. The sockets are
 * non-blocking, so waiting is done in PollUntil, under a deadline and open to an end request.
 */
#include "serial/network_line_posix.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/descriptor_posix.h"
#include "base/poll_posix.h"
#include "base/system_error_text.h"
#include "serial/network_session.h"
#include "serial/port_claim.h"
#include "serial/telnet.h"

namespace velmorat {

namespace {

// Bounds one take to 16 reads of up to 4096 bytes, 65536 in all, so that a server that never
// pauses cannot hold the caller here. What is left stays queued for the next take.
constexpr int kMostReadsPerTake = 16;
constexpr std::size_t kReadChunk = 4096;
// A hosts file larger than this is no hosts file.
constexpr std::size_t kMostHostsFileBytes = 1 << 20;

// Poll reports these three whether or not they were asked for, so the waits below test for them
// without naming them in their request.
constexpr short kGoneEvents = POLLHUP | POLLERR | POLLNVAL;

Problem Unavailable(const std::string& device, const std::string& why, bool transient = false) {
  return Problem{failures::kDeviceUnavailable, device + ": " + why, transient};
}

// An infinite or NaN bound becomes a deadline that never comes, so FromNow is given finite seconds
// only.
Deadline AfterSeconds(double seconds) {
  return std::isfinite(seconds) ? Deadline::FromNow(seconds) : Deadline::Never();
}

// With `keep` false the bytes are read and dropped, but a close is still noticed. Bytes read
// before the close are returned along with it.
Drained ReadAvailable(int fd, bool keep) {
  Drained drained;
  char chunk[kReadChunk];
  for (int reads = 0; reads < kMostReadsPerTake; ++reads) {
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
    if (n > 0) {
      if (keep) drained.bytes.append(chunk, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // An empty queue is the normal end of a take and leaves `closed` false.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    drained.closed = true;  // 0: closed; ECONNRESET and the like: reset
    break;
  }
  return drained;
}

// A close that sends a reset: no byte still queued reaches the server after
// the run has left its record.
void CloseAbortively(UniqueFd& fd) {
  if (!fd.valid()) return;
  // Lingering switched on with a time of zero makes close drop the unsent bytes and send a reset
  // instead of the usual orderly end.
  const linger abortive{1, 0};
  ::setsockopt(fd.get(), SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
  fd.Reset();
}

// Writes `bytes` whole within `end`; false when the connection went or the
// bound passed first.
bool SendWhole(int fd, std::string_view bytes, const Deadline& end, const EndRequest& endRequest) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
    // The bound is looked at only after a send found no room, so bytes the socket can take at once
    // go out even when the bound has passed.
    if (end.Reached()) return false;
    const int seen = PollUntil(fd, POLLOUT, end, endRequest);
    // An end request that arrives while there is still no room also gives false here.
    if ((seen & POLLOUT) == 0) return false;
  }
  return true;
}

// One object large enough for either family; `any` gives connect the generic view it takes,
// without a cast.
union SocketAddress {
  sockaddr any;
  sockaddr_in v4;
  sockaddr_in6 v6;
};

struct Target {
  SocketAddress address{};
  socklen_t length = 0;
  int family = AF_INET;
};

// Fills in the address for connect. The port goes in network byte order: 3333 is 0x0D05 and is
// stored as the bytes 0D 05. Nothing is returned when inet_pton cannot read the address in the
// family `resolved` claims.
std::optional<Target> TargetOf(const ResolvedAddress& resolved, int port) {
  Target target;
  if (resolved.ipv6) {
    target.family = AF_INET6;
    target.address.v6.sin6_family = AF_INET6;
    target.address.v6.sin6_port = htons(static_cast<std::uint16_t>(port));
    if (::inet_pton(AF_INET6, resolved.address.c_str(), &target.address.v6.sin6_addr) != 1)
      return std::nullopt;
    target.length = sizeof target.address.v6;
  } else {
    target.address.v4.sin_family = AF_INET;
    target.address.v4.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::inet_pton(AF_INET, resolved.address.c_str(), &target.address.v4.sin_addr) != 1)
      return std::nullopt;
    target.length = sizeof target.address.v4;
  }
  return target;
}

// The address in the system's own writing, so that two spellings of one
// address are one port.
std::optional<ResolvedAddress> Numeric(const std::string& text) {
  // An IPv6 address always has a colon in its text and an IPv4 address never does. Reading to
  // binary and writing back turns `0:0:0:0:0:0:0:1` into `::1`, so both spellings lead to one lock
  // file.
  const bool ipv6 = text.find(':') != std::string::npos;
  unsigned char binary[sizeof(in6_addr)];
  if (::inet_pton(ipv6 ? AF_INET6 : AF_INET, text.c_str(), binary) != 1) return std::nullopt;
  char written[INET6_ADDRSTRLEN];
  if (::inet_ntop(ipv6 ? AF_INET6 : AF_INET, binary, written, sizeof written) == nullptr)
    return std::nullopt;
  return ResolvedAddress{written, ipv6};
}

// Making a file in a directory needs both rights: write to add the entry, search to reach it.
bool WritableDirectory(const std::string& directory) {
  return ::access(directory.c_str(), W_OK | X_OK) == 0;
}

// The last choice, /tmp, is returned unchecked; if it cannot be used, opening the lock file
// reports it. Runs shut each other out only when they arrive at the same directory.
std::string LockDirectory(const std::string& preferred) {
  if (WritableDirectory(preferred)) return preferred;
  const char* temporary = std::getenv("TMPDIR");
  if (temporary != nullptr && *temporary != '\0' && WritableDirectory(temporary)) return temporary;
  return "/tmp";
}

// The lock file, opened for its lock alone: read-only, so that a file left
// by another user serves as well, and never through a link.
Result<UniqueFd> OpenLockFile(const std::string& device, const std::string& path) {
  // Opens an existing file first and creates one only when there is none. Another run may create
  // it between the two calls; O_EXCL then fails with EEXIST and the next round opens that run's
  // file. Eight rounds keep this from going on without end.
  for (int attempt = 0; attempt < 8; ++attempt) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd >= 0) return UniqueFd(fd);
    if (errno == EINTR) continue;
    // Anything but a missing file ends the attempts, a link at this path among them (ELOOP), and
    // errno is left for the message below.
    if (errno != ENOENT) break;
    fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd >= 0) return UniqueFd(fd);
    if (errno != EEXIST && errno != EINTR) break;
  }
  return Unavailable(device, "cannot open the lock file " + path + ": " + SystemErrorText(errno));
}

// Errors that may be gone at a later try, such as a server not yet started or a network that is
// down; they make the problem transient.
bool ConnectionRefusalPasses(int error) {
  return error == ECONNREFUSED || error == ETIMEDOUT || error == EHOSTUNREACH ||
         error == ENETUNREACH || error == ECONNRESET || error == ECONNABORTED ||
         error == EHOSTDOWN || error == ENETDOWN;
}

// TCP_NODELAY sends small frames at once instead of holding them back to be joined with later
// ones. The keep-alive probes find a server that vanished without closing, which an idle
// connection would otherwise not show. The results are not looked at: an option the system refuses
// does not stop the open.
void SetConnectionOptions(int fd) {
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &kNetworkKeepAliveIdleSeconds,
               sizeof kNetworkKeepAliveIdleSeconds);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &kNetworkKeepAliveIntervalSeconds,
               sizeof kNetworkKeepAliveIntervalSeconds);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &kNetworkKeepAliveProbes,
               sizeof kNetworkKeepAliveProbes);
}

// One non-blocking connect within `end`: the connected socket, or the
// problem (transient when the server refused or could not be reached).
Result<UniqueFd> Connect(const std::string& device, const Target& target, const Deadline& end,
                         const EndRequest& endRequest) {
  UniqueFd fd(::socket(target.family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return Unavailable(device, "no socket: " + SystemErrorText(errno));
  SetConnectionOptions(fd.get());
  int started = 0;
  do {
    started = ::connect(fd.get(), &target.address.any, target.length);
  } while (started != 0 && errno == EINTR);
  if (started != 0 && errno != EINPROGRESS) {
    // Kept aside because building the message may change errno, and the error is needed twice.
    const int error = errno;
    return Unavailable(device, "connection refused: " + SystemErrorText(error),
                       ConnectionRefusalPasses(error));
  }
  if (started != 0) {
    // A connect under way shows its end, good or bad, as an event on the socket; SO_ERROR below
    // tells which it was.
    const int seen = PollUntil(fd.get(), POLLOUT, end, endRequest);
    // When the connect has finished by the time the end request is seen, its outcome is used and
    // the request is left to later waits.
    if ((seen & kPollEndRequested) != 0 && (seen & (POLLOUT | kGoneEvents)) == 0)
      return Unavailable(device, "the run was asked to end while connecting");
    if ((seen & (POLLOUT | kGoneEvents)) == 0)
      return Unavailable(device, "the server did not answer the connection in time", true);
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
    if (error != 0) {
      return Unavailable(device, "connection refused: " + SystemErrorText(error),
                         ConnectionRefusalPasses(error));
    }
  }
  return fd;
}

// The connected socket as the settle time and the negotiation see it.
ConnectedSocket Connected(int fd, const EndRequest& endRequest) {
  // The functions hold the bare descriptor and do not own it, so they may be called only while its
  // owner keeps the socket open.
  ConnectedSocket socket;
  socket.readAvailable = [fd](bool keep) { return ReadAvailable(fd, keep); };
  socket.awaitInput = [fd, endRequest](const Deadline& end) {
    const int seen = PollUntil(fd, POLLIN | POLLRDHUP, end, endRequest);
    // The order matters when several events come together: an end request goes before a close, and
    // a close before readable bytes.
    if ((seen & kPollEndRequested) != 0) return SocketWake::kEndRequested;
    if (seen == 0) return SocketWake::kTimedOut;
    if ((seen & (kGoneEvents | POLLRDHUP)) != 0) return SocketWake::kClosed;
    return SocketWake::kReadable;
  };
  socket.sendWhole = [fd, endRequest](std::string_view bytes, const Deadline& end) {
    return SendWhole(fd, bytes, end, endRequest);
  };
  return socket;
}

class NetworkLine final : public SerialLine {
 public:
  NetworkLine(UniqueFd socket, UniqueFd lock, LineFacts facts, const EndRequest& endRequest,
              std::optional<TelnetComPortSession> session)
      : socket_(std::move(socket)),
        lock_(std::move(lock)),
        facts_(std::move(facts)),
        endRequest_(endRequest),
        session_(std::move(session)) {}

  // Closes the socket before the members are destroyed, so the lock is let go only after the
  // connection has ended. After Release there is no socket left and this does nothing.
  ~NetworkLine() override { CloseAbortively(socket_); }

  LineFacts Facts() const override { return facts_; }

  LineInput TakeArrived() override {
    LineInput input;
    if (!hungUp_) input.bytes = TakeFromServer();
    // Read after the take, which may set it: the last bytes and the hang-up are then told in one
    // answer.
    input.hungUp = hungUp_;
    return input;
  }

  LineEvent AwaitInput(double timeoutSeconds) override {
    if (hungUp_) return LineEvent::kHungUp;
    const int seen =
        PollUntil(socket_.get(), POLLIN | POLLRDHUP, AfterSeconds(timeoutSeconds), endRequest_);
    // A close is read too: the take gives what came before it, then tells.
    if ((seen & (POLLIN | POLLRDHUP | kGoneEvents)) != 0) return LineEvent::kReadable;
    // Looked at after the input events, so bytes that have already arrived are taken before an end
    // request is told.
    if ((seen & kPollEndRequested) != 0) return LineEvent::kEndRequested;
    return LineEvent::kTimedOut;
  }

  LineOutput Transmit(std::string_view bytes, double boundSeconds) override {
    LineOutput output;
    const Deadline end = AfterSeconds(boundSeconds);
    while (!hungUp_ && output.written < bytes.size()) {
      // What came before this transmission is not its answer.
      TakeFromServer();
      if (hungUp_) break;
      const std::string_view rest = bytes.substr(output.written);
      // Telnet reads FF as the start of a command, so in a session a data byte FF travels as FF
      // FF: 41 FF goes out as 41 FF FF.
      const std::string escaped = session_ ? TelnetEscaped(rest) : std::string(rest);
      const ssize_t n = ::send(socket_.get(), escaped.data(), escaped.size(), MSG_NOSIGNAL);
      if (n > 0) {
        const std::size_t sent = static_cast<std::size_t>(n);
        const std::size_t whole = PlainBytesWritten(rest, sent);
        output.written += whole;
        // Half of a doubled FF is finished before anything else goes out.
        if (session_ && HalfOfADoubledFfWritten(rest, sent)) {
          // If only 41 FF of 41 FF FF went out, a reply sent next would be read as the rest of the
          // pair. The missing FF is therefore sent at once, and only then is the byte counted. If
          // that fails, the stream is left in mid-pair and the line counts as hung up.
          if (!SendWhole(socket_.get(), std::string_view("\xFF", 1), end, endRequest_)) {
            hungUp_ = true;
            break;
          }
          ++output.written;
        }
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
        hungUp_ = true;  // EPIPE, ECONNRESET: the server is gone
        break;
      }
      // Reached only when the socket had no room, so at least one send is tried even with a bound
      // of zero.
      if (end.Reached()) break;
      const int seen = PollUntil(socket_.get(), POLLOUT, end, endRequest_);
      // Room to write goes before the other events: while POLLOUT is set the loop sends again, and
      // a lost connection then shows as that send's error.
      if ((seen & POLLOUT) == 0 && (seen & kGoneEvents) != 0) hungUp_ = true;
      if ((seen & POLLOUT) == 0 && (seen & kPollEndRequested) != 0) {
        output.endRequested = true;
        break;
      }
    }
    output.hungUp = hungUp_;
    return output;
  }

  // The server keeps the serial port's counters to itself.
  std::optional<std::uint64_t> OverrunCount() override { return std::nullopt; }

  // After an accepted answer the socket closes in the ordinary way, so queued bytes still reach
  // the server; otherwise they are dropped with a reset. A second call finds no socket and changes
  // nothing.
  Result<Done> Release(bool answered) override {
    if (!socket_.valid()) return Done{};
    if (answered) {
      socket_.Reset();
    } else {
      CloseAbortively(socket_);
    }
    // Let go after the socket, so that the next run to get the lock does not meet this run's
    // connection still open. The file itself stays: removing it could leave two runs holding locks
    // on different files of one name.
    lock_.Reset();
    // Keeps later calls to the line away from the closed descriptor.
    hungUp_ = true;
    return Done{};
  }

 private:
  // Everything the server has sent by now, in the channel's marked form;
  // the session's replies go back at once. A close, or a session that the
  // server turned into another line, hangs the line up.
  std::string TakeFromServer() {
    Drained drained = ReadAvailable(socket_.get(), true);
    std::string marked;
    if (!session_) {
      marked = InMarkedForm(drained.bytes);
    } else if (!drained.bytes.empty()) {
      TelnetTaken taken = session_->Take(drained.bytes);
      marked = InMarkedForm(taken.data);
      // The replies have a bound of their own, since a take has no deadline from its caller. A
      // reply that cannot be sent whole would leave the session broken, so it hangs the line up.
      if (!taken.reply.empty() &&
          !SendWhole(socket_.get(), taken.reply, Deadline::FromNow(kTelnetRepliesBoundSeconds),
                     endRequest_))
        hungUp_ = true;
      if (session_->State() == TelnetSessionState::kRefused) hungUp_ = true;
    }
    // Set last, and `marked` is still returned: what came before the close is not lost.
    if (drained.closed) hungUp_ = true;
    return marked;
  }

  UniqueFd socket_;
  UniqueFd lock_;
  LineFacts facts_;
  EndRequest endRequest_;
  std::optional<TelnetComPortSession> session_;
  // Goes from false to true and is never cleared; a hung-up line is not opened again.
  bool hungUp_ = false;
};

}  // namespace

Result<ResolvedAddress> ResolveHost(std::string_view device, const NetworkPortName& name,
                                    const std::string& hostsFile) {
  const std::string deviceText(device);
  if (name.form != HostForm::kName) {
    // The family read from the text must match the form the device name gave; an address of the
    // other family is refused.
    if (auto numeric = Numeric(name.host);
        numeric && numeric->ipv6 == (name.form == HostForm::kIpv6))
      return *numeric;
    return Unavailable(
        deviceText, name.form == HostForm::kIpv6 ? "not an IPv6 address" : "not an IPv4 address");
  }
  // A hosts file that cannot be opened leaves the text empty, so the name is reported as not
  // listed.
  std::ifstream hosts(hostsFile, std::ios::binary);
  std::string text;
  if (hosts) {
    text.assign(std::istreambuf_iterator<char>(hosts), std::istreambuf_iterator<char>());
    if (text.size() > kMostHostsFileBytes) text.resize(kMostHostsFileBytes);
  }
  const std::optional<std::string> listed = AddressInHostsText(text, name.host);
  if (!listed) {
    return Unavailable(deviceText, "the name " + name.host + " is not in " + hostsFile +
                                       ": give an address, or add the name to " + hostsFile);
  }
  // The listed address is rewritten in the same way as one given directly, so a name and its
  // address share one lock.
  if (auto numeric = Numeric(*listed)) return *numeric;
  return Unavailable(deviceText, hostsFile + " gives " + name.host + " the address " + *listed +
                                     ", which is not one the driver can connect to");
}

std::string NetworkLockFileName(const ResolvedAddress& address, int port) {
  return "velmorat-net-" + AddressAndPortText(address.address, address.ipv6, port) + ".lock";
}

Result<std::unique_ptr<SerialLine>> OpenNetworkLine(const std::string& device,
                                                    const NetworkLineOptions& options) {
  // Taken first, so that reading the name and opening the lock file count against the wait.
  const Deadline exclusiveUseEnd = Deadline::FromNow(options.exclusiveUseWaitSeconds);
  const Result<NetworkPortName> name = ReadNetworkPortName(device);
  if (!name) return name.problem();
  const Result<ResolvedAddress> resolved = ResolveHost(device, *name, options.hostsFile);
  if (!resolved) return resolved.problem();
  const std::optional<Target> target = TargetOf(*resolved, name->port);
  if (!target) return Unavailable(device, "not an address the driver can connect to");
  const std::string connectedTo = AddressAndPortText(resolved->address, resolved->ipv6, name->port);

  const std::string lockPath =
      LockDirectory(options.lockDirectory) + "/" + NetworkLockFileName(*resolved, name->port);
  Result<UniqueFd> lock = OpenLockFile(device, lockPath);
  if (!lock) return lock.problem();

  // Outlives a single try: once taken, the lock is kept through the later tries, so another run on
  // this machine cannot slip in between them.
  bool locked = false;
  int tries = 0;
  UniqueFd connection;
  ReadiedConnection readied;
  ExclusiveUseWait exclusiveUse;
  exclusiveUse.end = exclusiveUseEnd;
  exclusiveUse.endRequest = options.endRequest;
  exclusiveUse.retrySeconds = options.inUseRetrySeconds;
  exclusiveUse.held = options.portHeld;
  // Each try answers true when the line is ready, false when the port is held, or the problem that
  // stopped it.
  const Result<double> waited = WaitForExclusiveUse(device, exclusiveUse, [&]() -> Result<bool> {
    ++tries;
    if (!locked) {
      // Does not block, so the waiting stays with WaitForExclusiveUse and its end request. The
      // system frees the lock when the descriptor closes, even if the run dies.
      if (::flock(lock->get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK || errno == EINTR) return false;
        return Unavailable(device, "cannot lock " + lockPath + ": " + SystemErrorText(errno));
      }
      locked = true;
    }
    // A try starts only while the wait lasts, and its connect has the whole
    // bound: cut to what the wait has left, the last try, at the wait's very
    // end, would time out on any network slower than this machine's own and
    // blame the server for a port another client held.
    const Deadline attemptEnd = Deadline::FromNow(options.connectBoundSeconds);
    Result<UniqueFd> connected = Connect(device, *target, attemptEnd, options.endRequest);
    if (!connected) return connected.problem();
    Result<ReadiedConnection> ready =
        ReadyForAFrame(device, name->scheme == NetworkScheme::kRfc2217,
                       Connected(connected->get(), options.endRequest),
                       ReadyBounds{options.settleSeconds, options.firstAnswerSeconds,
                                   options.confirmationSeconds});
    if (!ready) {
      CloseAbortively(*connected);
      return ready.problem();
    }
    if (ready->inUse) return false;  // closed by the server: another client has the port
    readied = std::move(*ready);
    // Only a connection that passed every check leaves the try; any other ends with it, and the
    // next try starts on a new socket.
    connection = std::move(*connected);
    return true;
  });
  if (!waited) return waited.problem();

  // Built before the session is moved out of `readied` below.
  LineFacts facts =
      OpenedNetworkLineFacts(connectedTo, tries, *waited, readied, options.settleSeconds);
  return std::unique_ptr<SerialLine>(
      std::make_unique<NetworkLine>(std::move(connection), std::move(*lock), std::move(facts),
                                    options.endRequest, std::move(readied.session)));
}

}  // namespace velmorat
