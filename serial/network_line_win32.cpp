#include "serial/network_line_win32.h"

#include <mstcpip.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/handle_win32.h"
#include "base/system_error_text.h"
#include "base/wait_win32.h"
#include "serial/port_claim.h"
#include "serial/telnet.h"

namespace velmorat {

namespace {

constexpr int kMostReadsPerTake = 16;
constexpr int kReadChunk = 4096;

Problem Unavailable(const std::string& device, const std::string& why, bool transient = false) {
  return Problem{failures::kDeviceUnavailable, device + ": " + why, transient};
}

std::string SocketErrorText(int error) { return SystemErrorText(error); }

Deadline AfterSeconds(double seconds) {
  return std::isfinite(seconds) ? Deadline::FromNow(seconds) : Deadline::Never();
}

// The process's use of Winsock, held by everything that calls it: the line,
// and a lookup's worker, which may outlive the open that started it.
class WinsockUse {
 public:
  WinsockUse() {
    WSADATA data{};
    started_ = ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }
  WinsockUse(const WinsockUse&) = delete;
  WinsockUse& operator=(const WinsockUse&) = delete;
  ~WinsockUse() {
    if (started_) ::WSACleanup();
  }
  bool started() const { return started_; }

 private:
  bool started_ = false;
};

// A socket owned by exactly one place. Dropped, it is closed abortively
// (a reset): no byte still queued reaches the server after the run has
// left its record. Only an accepted answer closes it gracefully.
class UniqueSocket {
 public:
  UniqueSocket() = default;
  explicit UniqueSocket(SOCKET socket) : socket_(socket) {}
  UniqueSocket(UniqueSocket&& other) noexcept
      : socket_(std::exchange(other.socket_, INVALID_SOCKET)) {}
  UniqueSocket& operator=(UniqueSocket&& other) noexcept {
    if (this != &other) {
      CloseAbortively();
      socket_ = std::exchange(other.socket_, INVALID_SOCKET);
    }
    return *this;
  }
  UniqueSocket(const UniqueSocket&) = delete;
  UniqueSocket& operator=(const UniqueSocket&) = delete;
  ~UniqueSocket() { CloseAbortively(); }

  SOCKET get() const { return socket_; }
  bool valid() const { return socket_ != INVALID_SOCKET; }

  void CloseAbortively() {
    if (!valid()) return;
    const linger abortive{1, 0};
    ::setsockopt(socket_, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abortive),
                 sizeof abortive);
    Close();
  }
  void Close() {
    if (valid()) ::closesocket(std::exchange(socket_, INVALID_SOCKET));
  }

 private:
  SOCKET socket_ = INVALID_SOCKET;
};

// The port's named mutex while this run holds it; given back when dropped.
class HeldMutex {
 public:
  HeldMutex() = default;
  explicit HeldMutex(UniqueHandle mutex) : mutex_(std::move(mutex)) {}
  HeldMutex(HeldMutex&& other) noexcept
      : mutex_(std::move(other.mutex_)), held_(std::exchange(other.held_, false)) {}
  HeldMutex& operator=(HeldMutex&&) = delete;
  HeldMutex(const HeldMutex&) = delete;
  HeldMutex& operator=(const HeldMutex&) = delete;
  ~HeldMutex() { GiveBack(); }

  // True when the mutex is this run's now; an owner that ended without
  // giving it back leaves it abandoned, and so free.
  bool TryTake() {
    if (held_) return true;
    const DWORD woke = ::WaitForSingleObject(mutex_.get(), 0);
    held_ = woke == WAIT_OBJECT_0 || woke == WAIT_ABANDONED;
    return held_;
  }
  void GiveBack() {
    if (held_) ::ReleaseMutex(mutex_.get());
    held_ = false;
    mutex_.Reset();
  }

 private:
  UniqueHandle mutex_;
  bool held_ = false;
};

std::wstring Widened(const std::string& text) {
  if (text.empty()) return {};
  const int length =
      ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(std::max(length, 0)), L'\0');
  if (length > 0) {
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                          length);
  }
  return wide;
}

enum class Woke { kSocketEvent, kEndRequested, kTimedOut, kFailed };

// Waits for `event` until `end`, or until the end request's event is set.
Woke WaitForEvent(HANDLE event, const Deadline& end, const EndRequest& endRequest) {
  const DWORD milliseconds = WaitMilliseconds(std::min(end.Left(), kLongestWaitSeconds));
  DWORD woke = 0;
  if (!endRequest.waitable) {
    woke = ::WaitForSingleObject(event, milliseconds);
  } else {
    const std::array<HANDLE, 2> handles = {event, reinterpret_cast<HANDLE>(*endRequest.waitable)};
    woke = ::WaitForMultipleObjects(2, handles.data(), FALSE, milliseconds);
  }
  if (woke == WAIT_OBJECT_0) return Woke::kSocketEvent;
  if (woke == WAIT_OBJECT_0 + 1) return Woke::kEndRequested;
  if (woke == WAIT_TIMEOUT) return Woke::kTimedOut;
  return Woke::kFailed;
}

// The socket's network events since the last look; the event is reset.
long TakeNetworkEvents(SOCKET socket, HANDLE event, int* connectError = nullptr) {
  WSANETWORKEVENTS events{};
  if (::WSAEnumNetworkEvents(socket, event, &events) != 0) return FD_CLOSE;
  if (connectError != nullptr && (events.lNetworkEvents & FD_CONNECT) != 0)
    *connectError = events.iErrorCode[FD_CONNECT_BIT];
  return events.lNetworkEvents;
}

// A connected socket and the event its network events set; the socket
// goes first, so that no event of its ever reaches a closed handle.
struct Connection {
  UniqueHandle event;
  UniqueSocket socket;
};

Drained ReadAvailable(SOCKET socket, bool keep) {
  Drained drained;
  std::array<char, kReadChunk> chunk{};
  for (int reads = 0; reads < kMostReadsPerTake; ++reads) {
    const int n = ::recv(socket, chunk.data(), kReadChunk, 0);
    if (n > 0) {
      if (keep) drained.bytes.append(chunk.data(), static_cast<std::size_t>(n));
      continue;
    }
    if (n == SOCKET_ERROR && ::WSAGetLastError() == WSAEWOULDBLOCK) break;
    drained.closed = true;  // 0: closed; WSAECONNRESET and the like: reset
    break;
  }
  return drained;
}

// Waits until something can be read or the server closes, looking first
// without waiting: a network event is told once, and may have been taken
// by an earlier wait.
SocketWake AwaitInput(const Connection& connection, const Deadline& end,
                      const EndRequest& endRequest) {
  for (;;) {
    char peeked = 0;
    const int n = ::recv(connection.socket.get(), &peeked, 1, MSG_PEEK);
    if (n > 0) return SocketWake::kReadable;
    if (n == 0 || ::WSAGetLastError() != WSAEWOULDBLOCK) return SocketWake::kClosed;
    if (endRequest.Requested()) return SocketWake::kEndRequested;
    if (end.Reached()) return SocketWake::kTimedOut;
    const Woke woke = WaitForEvent(connection.event.get(), end, endRequest);
    if (woke == Woke::kEndRequested) return SocketWake::kEndRequested;
    if (woke == Woke::kFailed) return SocketWake::kClosed;
    if (woke == Woke::kSocketEvent &&
        (TakeNetworkEvents(connection.socket.get(), connection.event.get()) & FD_CLOSE) != 0)
      return SocketWake::kClosed;
  }
}

enum class Room { kWritable, kGone, kTimedOut, kEndRequested };

// Waits for room to send, after a send that found none.
Room AwaitRoom(const Connection& connection, const Deadline& end, const EndRequest& endRequest) {
  for (;;) {
    if (end.Reached()) return Room::kTimedOut;
    const Woke woke = WaitForEvent(connection.event.get(), end, endRequest);
    if (woke == Woke::kEndRequested) return Room::kEndRequested;
    if (woke == Woke::kFailed) return Room::kGone;
    if (woke == Woke::kTimedOut) continue;
    const long events = TakeNetworkEvents(connection.socket.get(), connection.event.get());
    if ((events & FD_CLOSE) != 0) return Room::kGone;
    if ((events & FD_WRITE) != 0) return Room::kWritable;
  }
}

// Sends what it can now: the bytes taken, or nothing when there is no room;
// false when the connection went.
bool SendSome(SOCKET socket, std::string_view bytes, std::size_t& sent) {
  sent = 0;
  const int n = ::send(socket, bytes.data(),
                       static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 20)), 0);
  if (n >= 0) {
    sent = static_cast<std::size_t>(n);
    return true;
  }
  return ::WSAGetLastError() == WSAEWOULDBLOCK;
}

bool SendWhole(const Connection& connection, std::string_view bytes, const Deadline& end,
               const EndRequest& endRequest) {
  while (!bytes.empty()) {
    std::size_t sent = 0;
    if (!SendSome(connection.socket.get(), bytes, sent)) return false;
    bytes.remove_prefix(sent);
    if (sent > 0) continue;
    if (AwaitRoom(connection, end, endRequest) != Room::kWritable) return false;
  }
  return true;
}

ConnectedSocket Connected(const Connection& connection, const EndRequest& endRequest) {
  ConnectedSocket socket;
  const Connection* on = &connection;
  socket.readAvailable = [on](bool keep) { return ReadAvailable(on->socket.get(), keep); };
  socket.awaitInput = [on, endRequest](const Deadline& end) {
    return AwaitInput(*on, end, endRequest);
  };
  socket.sendWhole = [on, endRequest](std::string_view bytes, const Deadline& end) {
    return SendWhole(*on, bytes, end, endRequest);
  };
  return socket;
}

bool ConnectionRefusalPasses(int error) {
  return error == WSAECONNREFUSED || error == WSAETIMEDOUT || error == WSAEHOSTUNREACH ||
         error == WSAENETUNREACH || error == WSAECONNRESET || error == WSAECONNABORTED ||
         error == WSAEHOSTDOWN || error == WSAENETDOWN;
}

void SetConnectionOptions(SOCKET socket) {
  const BOOL on = TRUE;
  const char* value = reinterpret_cast<const char*>(&on);
  ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, value, sizeof on);
  ::setsockopt(socket, SOL_SOCKET, SO_KEEPALIVE, value, sizeof on);
  tcp_keepalive keepAlive{};
  keepAlive.onoff = 1;
  keepAlive.keepalivetime = kNetworkKeepAliveIdleSeconds * 1000;
  keepAlive.keepaliveinterval = kNetworkKeepAliveIntervalSeconds * 1000;
  DWORD returned = 0;
  // A system without the finer setting keeps its own times.
  ::WSAIoctl(socket, SIO_KEEPALIVE_VALS, &keepAlive, sizeof keepAlive, nullptr, 0, &returned,
             nullptr, nullptr);
}

// One non-blocking connect within `end`: the connection, or the problem
// (transient when the server refused or could not be reached).
Result<Connection> Connect(const std::string& device, const ResolvedEndpoint& target,
                           const Deadline& end, const EndRequest& endRequest) {
  Connection connection;
  connection.socket =
      UniqueSocket(::WSASocketW(target.address.ss_family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, 0));
  if (!connection.socket.valid())
    return Unavailable(device, "no socket: " + SocketErrorText(::WSAGetLastError()));
  ::SetHandleInformation(reinterpret_cast<HANDLE>(connection.socket.get()), HANDLE_FLAG_INHERIT, 0);
  connection.event = UniqueHandle(::WSACreateEvent());
  if (!connection.event.valid())
    return Unavailable(device, "no event: " + SocketErrorText(::WSAGetLastError()));
  if (::WSAEventSelect(connection.socket.get(), connection.event.get(),
                       FD_CONNECT | FD_READ | FD_WRITE | FD_CLOSE) != 0)
    return Unavailable(device, "no socket events: " + SocketErrorText(::WSAGetLastError()));
  SetConnectionOptions(connection.socket.get());
  if (::connect(connection.socket.get(), reinterpret_cast<const sockaddr*>(&target.address),
                target.length) == 0)
    return connection;
  const int started = ::WSAGetLastError();
  if (started != WSAEWOULDBLOCK) {
    return Unavailable(device, "connection refused: " + SocketErrorText(started),
                       ConnectionRefusalPasses(started));
  }
  for (;;) {
    const Woke woke = WaitForEvent(connection.event.get(), end, endRequest);
    if (woke == Woke::kEndRequested)
      return Unavailable(device, "the run was asked to end while connecting");
    if (woke == Woke::kFailed)
      return Unavailable(device, "cannot wait for the connection: " +
                                     SystemErrorText(static_cast<int>(::GetLastError())));
    if (woke == Woke::kTimedOut) {
      if (!end.Reached()) continue;
      return Unavailable(device, "the server did not answer the connection in time", true);
    }
    int error = 0;
    const long events = TakeNetworkEvents(connection.socket.get(), connection.event.get(), &error);
    if ((events & FD_CONNECT) == 0) continue;
    if (error != 0) {
      return Unavailable(device, "connection refused: " + SocketErrorText(error),
                         ConnectionRefusalPasses(error));
    }
    return connection;
  }
}

// What a lookup's worker needs and gives back; it owns all of it, with the
// opener, so that a worker given up on finishes on its own.
struct Lookup {
  WinsockUse winsock;
  std::wstring host;
  UniqueHandle done{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  int error = 0;
  std::optional<ResolvedEndpoint> found;
};

std::optional<std::string> NumericText(const sockaddr* address, int length) {
  char text[NI_MAXHOST] = {};
  if (::getnameinfo(address, length, text, sizeof text, nullptr, 0, NI_NUMERICHOST) != 0)
    return std::nullopt;
  return std::string(text);
}

// The first address the resolver gives `host` that the driver can connect
// to; the resolver's error when there is none.
void RunLookup(Lookup& lookup) {
  ADDRINFOW hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  ADDRINFOW* list = nullptr;
  lookup.error = ::GetAddrInfoW(lookup.host.c_str(), nullptr, &hints, &list);
  for (const ADDRINFOW* at = list; lookup.error == 0 && at != nullptr; at = at->ai_next) {
    if (at->ai_family != AF_INET && at->ai_family != AF_INET6) continue;
    if (at->ai_addrlen > sizeof(sockaddr_storage)) continue;
    const std::optional<std::string> text =
        NumericText(at->ai_addr, static_cast<int>(at->ai_addrlen));
    if (!text) continue;
    ResolvedEndpoint endpoint;
    std::memcpy(&endpoint.address, at->ai_addr, at->ai_addrlen);
    endpoint.length = static_cast<int>(at->ai_addrlen);
    endpoint.text = *text;
    endpoint.ipv6 = at->ai_family == AF_INET6;
    lookup.found = endpoint;
    break;
  }
  if (list != nullptr) ::FreeAddrInfoW(list);
  if (lookup.error == 0 && !lookup.found) lookup.error = WSANO_DATA;
}

std::optional<ResolvedEndpoint> NumericEndpoint(const std::string& host, bool ipv6) {
  ResolvedEndpoint endpoint;
  endpoint.ipv6 = ipv6;
  void* binary = nullptr;
  if (ipv6) {
    auto* address = reinterpret_cast<sockaddr_in6*>(&endpoint.address);
    address->sin6_family = AF_INET6;
    binary = &address->sin6_addr;
    endpoint.length = sizeof(sockaddr_in6);
  } else {
    auto* address = reinterpret_cast<sockaddr_in*>(&endpoint.address);
    address->sin_family = AF_INET;
    binary = &address->sin_addr;
    endpoint.length = sizeof(sockaddr_in);
  }
  if (::inet_pton(ipv6 ? AF_INET6 : AF_INET, host.c_str(), binary) != 1) return std::nullopt;
  char written[INET6_ADDRSTRLEN] = {};
  if (::inet_ntop(ipv6 ? AF_INET6 : AF_INET, binary, written, sizeof written) == nullptr)
    return std::nullopt;
  endpoint.text = written;
  return endpoint;
}

void SetPort(ResolvedEndpoint& endpoint, int port) {
  const u_short network = ::htons(static_cast<u_short>(port));
  if (endpoint.ipv6) {
    reinterpret_cast<sockaddr_in6*>(&endpoint.address)->sin6_port = network;
  } else {
    reinterpret_cast<sockaddr_in*>(&endpoint.address)->sin_port = network;
  }
}

}  // namespace

Problem NameLookupProblem(const std::string& device, const std::string& host, int error) {
  if (error == WSAHOST_NOT_FOUND || error == WSANO_DATA)
    return Unavailable(device, "no host is named " + host);
  if (error == WSATRY_AGAIN) {
    return Unavailable(
        device, "the name " + host + " could not be looked up for now: " + SocketErrorText(error),
        true);
  }
  return Unavailable(device,
                     "the name " + host + " cannot be looked up: " + SocketErrorText(error));
}

namespace {

class Win32NetworkLine final : public SerialLine {
 public:
  Win32NetworkLine(std::unique_ptr<WinsockUse> winsock, Connection connection, HeldMutex lock,
                   LineFacts facts, const EndRequest& endRequest,
                   std::optional<TelnetComPortSession> session)
      : winsock_(std::move(winsock)),
        connection_(std::move(connection)),
        lock_(std::move(lock)),
        facts_(std::move(facts)),
        endRequest_(endRequest),
        session_(std::move(session)) {}

  ~Win32NetworkLine() override { connection_.socket.CloseAbortively(); }

  LineFacts Facts() const override { return facts_; }

  LineInput TakeArrived() override {
    LineInput input;
    if (!hungUp_) input.bytes = TakeFromServer();
    input.hungUp = hungUp_;
    return input;
  }

  LineEvent AwaitInput(double timeoutSeconds) override {
    if (hungUp_) return LineEvent::kHungUp;
    const SocketWake seen =
        velmorat::AwaitInput(connection_, AfterSeconds(timeoutSeconds), endRequest_);
    // A close is read too: the take gives what came before it, then tells.
    if (seen == SocketWake::kReadable || seen == SocketWake::kClosed) return LineEvent::kReadable;
    if (seen == SocketWake::kEndRequested) return LineEvent::kEndRequested;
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
      const std::string escaped = session_ ? TelnetEscaped(rest) : std::string(rest);
      std::size_t sent = 0;
      if (!SendSome(connection_.socket.get(), escaped, sent)) {
        hungUp_ = true;  // WSAECONNRESET, WSAECONNABORTED: the server is gone
        break;
      }
      if (sent > 0) {
        const std::size_t whole = PlainBytesWritten(rest, sent);
        output.written += whole;
        // Half of a doubled FF is finished before anything else goes out.
        if (session_ && HalfOfADoubledFfWritten(rest, sent)) {
          if (!SendWhole(connection_, std::string_view("\xFF", 1), end, endRequest_)) {
            hungUp_ = true;
            break;
          }
          ++output.written;
        }
        continue;
      }
      if (end.Reached()) break;
      const Room room = AwaitRoom(connection_, end, endRequest_);
      if (room == Room::kGone) hungUp_ = true;
      if (room == Room::kEndRequested) {
        output.endRequested = true;
        break;
      }
    }
    output.hungUp = hungUp_;
    return output;
  }

  // The server keeps the serial port's counters to itself.
  std::optional<std::uint64_t> OverrunCount() override { return std::nullopt; }

  Result<Done> Release(bool answered) override {
    if (!connection_.socket.valid()) return Done{};
    if (answered) {
      connection_.socket.Close();
    } else {
      connection_.socket.CloseAbortively();
    }
    lock_.GiveBack();
    hungUp_ = true;
    return Done{};
  }

 private:
  // Everything the server has sent by now, in the channel's marked form;
  // the session's replies go back at once. A close, or a session that the
  // server turned into another line, hangs the line up.
  std::string TakeFromServer() {
    Drained drained = ReadAvailable(connection_.socket.get(), true);
    std::string marked;
    if (!session_) {
      marked = InMarkedForm(drained.bytes);
    } else if (!drained.bytes.empty()) {
      TelnetTaken taken = session_->Take(drained.bytes);
      marked = InMarkedForm(taken.data);
      if (!taken.reply.empty() &&
          !SendWhole(connection_, taken.reply, Deadline::FromNow(kTelnetRepliesBoundSeconds),
                     endRequest_))
        hungUp_ = true;
      if (session_->State() == TelnetSessionState::kRefused) hungUp_ = true;
    }
    if (drained.closed) hungUp_ = true;
    return marked;
  }

  // Declared first: Winsock stays started until the socket is closed.
  std::unique_ptr<WinsockUse> winsock_;
  Connection connection_;
  HeldMutex lock_;
  LineFacts facts_;
  EndRequest endRequest_;
  std::optional<TelnetComPortSession> session_;
  bool hungUp_ = false;
};

}  // namespace

Result<ResolvedEndpoint> ResolveNetworkHost(const std::string& device, const NetworkPortName& name,
                                            double boundSeconds, const EndRequest& endRequest) {
  auto lookup = std::make_shared<Lookup>();
  if (!lookup->winsock.started() || !lookup->done.valid())
    return Unavailable(device, "the system's network is not available");
  lookup->host = Widened(name.host);
  if (name.form != HostForm::kName) {
    // An address needs no resolver: it is read at once, strictly, and
    // written back as the system writes it, so that two spellings of one
    // address are one port.
    lookup->found = NumericEndpoint(name.host, name.form == HostForm::kIpv6);
    if (!lookup->found) {
      return Unavailable(
          device, name.form == HostForm::kIpv6 ? "not an IPv6 address" : "not an IPv4 address");
    }
  } else {
    try {
      std::thread([lookup] {
        RunLookup(*lookup);
        ::SetEvent(lookup->done.get());
      }).detach();
    } catch (const std::system_error& error) {
      return Unavailable(device, "cannot look the name up: " + std::string(error.what()));
    }
    const Woke woke = WaitForEvent(lookup->done.get(), Deadline::FromNow(boundSeconds), endRequest);
    if (woke == Woke::kEndRequested)
      return Unavailable(device, "the run was asked to end while looking up " + name.host);
    if (woke != Woke::kSocketEvent) {
      return Unavailable(device,
                         "the name " + name.host + " was not looked up within " +
                             std::to_string(static_cast<int>(boundSeconds * 1000)) + " ms",
                         true);
    }
    if (!lookup->found) return NameLookupProblem(device, name.host, lookup->error);
  }
  ResolvedEndpoint endpoint = *lookup->found;
  SetPort(endpoint, name.port);
  return endpoint;
}

std::string NetworkMutexName(const ResolvedEndpoint& address, int port) {
  return "Global\\velmorat-net-" + AddressAndPortText(address.text, address.ipv6, port);
}

Result<std::unique_ptr<SerialLine>> OpenWin32NetworkLine(const std::string& device,
                                                         const Win32NetworkLineOptions& options) {
  const Deadline exclusiveUseEnd = Deadline::FromNow(options.exclusiveUseWaitSeconds);
  const Result<NetworkPortName> name = ReadNetworkPortName(device);
  if (!name) return name.problem();
  auto winsock = std::make_unique<WinsockUse>();
  if (!winsock->started()) return Unavailable(device, "the system's network is not available");
  const Result<ResolvedEndpoint> resolved = ResolveNetworkHost(
      device, *name, std::min(options.lookupBoundSeconds, std::max(0.0, exclusiveUseEnd.Left())),
      options.endRequest);
  if (!resolved) return resolved.problem();
  const std::string connectedTo = AddressAndPortText(resolved->text, resolved->ipv6, name->port);

  const std::string mutexName = NetworkMutexName(*resolved, name->port);
  UniqueHandle mutex(::CreateMutexW(nullptr, FALSE, Widened(mutexName).c_str()));
  if (!mutex.valid()) {
    return Unavailable(device, "cannot make the lock " + mutexName + ": " +
                                   SystemErrorText(static_cast<int>(::GetLastError())));
  }
  HeldMutex lock(std::move(mutex));

  int tries = 0;
  Connection connection;
  ReadiedConnection readied;
  ExclusiveUseWait exclusiveUse;
  exclusiveUse.end = exclusiveUseEnd;
  exclusiveUse.endRequest = options.endRequest;
  exclusiveUse.retrySeconds = options.inUseRetrySeconds;
  exclusiveUse.held = options.portHeld;
  const Result<double> waited = WaitForExclusiveUse(device, exclusiveUse, [&]() -> Result<bool> {
    ++tries;
    if (!lock.TryTake()) return false;
    // A try starts only while the wait lasts, and its connect has the whole
    // bound: cut to what the wait has left, the last try, at the wait's very
    // end, would time out on any network slower than this machine's own and
    // blame the server for a port another client held.
    const Deadline attemptEnd = Deadline::FromNow(options.connectBoundSeconds);
    Result<Connection> connected = Connect(device, *resolved, attemptEnd, options.endRequest);
    if (!connected) return connected.problem();
    Result<ReadiedConnection> ready = ReadyForAFrame(
        device, name->scheme == NetworkScheme::kRfc2217, Connected(*connected, options.endRequest),
        ReadyBounds{options.settleSeconds, options.firstAnswerSeconds,
                    options.confirmationSeconds});
    if (!ready) return ready.problem();
    if (ready->inUse) return false;  // closed by the server: another client has the port
    readied = std::move(*ready);
    connection = std::move(*connected);
    return true;
  });
  if (!waited) return waited.problem();

  LineFacts facts =
      OpenedNetworkLineFacts(connectedTo, tries, *waited, readied, options.settleSeconds);
  return std::unique_ptr<SerialLine>(std::make_unique<Win32NetworkLine>(
      std::move(winsock), std::move(connection), std::move(lock), std::move(facts),
      options.endRequest, std::move(readied.session)));
}

}  // namespace velmorat
