// The Windows network line against a listening socket of the test's own,
// which plays the server: what it lets in, what it says during the settle
// time, and how it closes. Runs under wine with the rest of the Windows
// build's tests.
#include "serial/network_line_win32.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <functional>
#include <string>
#include <thread>

#include "base/clock.h"
#include "base/handle_win32.h"

namespace velmorat {
namespace {

// The test's own use of Winsock, for its server.
class TestWinsock {
 public:
  // Winsock counts startups per process, so each successful call needs its own cleanup. The pair
  // here keeps the test's sockets usable however often the line starts and cleans up Winsock for
  // itself.
  TestWinsock() {
    WSADATA data{};
    EXPECT_EQ(::WSAStartup(MAKEWORD(2, 2), &data), 0);
  }
  ~TestWinsock() { ::WSACleanup(); }
};

// Port 0 is left in the address, so the system picks a free loopback port, and getsockname reads
// it back into `port`. Winsock must already be started, and the caller closes the socket.
SOCKET Listener(int& port) {
  const SOCKET listener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(::listen(listener, 8), 0);
  int length = sizeof address;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  port = ::ntohs(address.sin_port);
  return listener;
}

// A port no server listens on: bound once, and given up.
int FreePort() {
  int port = 0;
  ::closesocket(Listener(port));
  return port;
}

void Reset(SOCKET connection) {
  // Linger on with a zero time makes closesocket drop unsent data and send a reset instead of the
  // orderly close a plain closesocket gives.
  const linger abortive{1, 0};
  ::setsockopt(connection, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abortive),
               sizeof abortive);
  ::closesocket(connection);
}

void Send(SOCKET connection, const std::string& bytes) {
  ::send(connection, bytes.data(), static_cast<int>(bytes.size()), 0);
}

// Takes one byte at a time, so bytes behind the CR stay in the socket. The CR is included in the
// result; if the peer closes or the read fails first, the result is what came until then.
std::string ReadUntilCr(SOCKET connection) {
  std::string got;
  char c = 0;
  while (::recv(connection, &c, 1, 0) == 1) {
    got += c;
    if (c == '\r') break;
  }
  return got;
}

// The server: `serve` is run for each accepted connection, in order, on a
// thread of its own, until it returns false.
class Server {
 public:
  // Listener writes the chosen port into port_, so port_ must be declared ahead of listener_, or
  // its own initializer would set it back to 0. The thread uses listener_ and stop_, so it is
  // declared last.
  explicit Server(std::function<bool(SOCKET connection, int index)> serve)
      : listener_(Listener(port_)), thread_([this, serve] {
          for (int index = 0;; ++index) {
            // Waiting in short slices instead of blocking in accept lets the thread see stop_
            // within about 20 ms. select overwrites the set it is given, so the set is filled
            // again for each slice.
            for (;;) {
              if (stop_) return;
              fd_set readable;
              FD_ZERO(&readable);
              FD_SET(listener_, &readable);
              timeval twentyMs{0, 20000};
              if (::select(0, &readable, nullptr, nullptr, &twentyMs) > 0) break;
            }
            const SOCKET connection = ::accept(listener_, nullptr, nullptr);
            if (connection == INVALID_SOCKET) return;
            // Ending the thread does not close the listener: later connects can still complete in
            // its backlog, but nothing serves them.
            if (!serve(connection, index)) return;
          }
        }) {}
  ~Server() {
    // The thread must be finished before its listener is closed. stop_ is looked at only between
    // connections, so the join waits for a running `serve`. One that sits in ReadUntilCr needs a
    // CR or the end of the connection, and the tests declare the line after the server so that the
    // line goes first.
    stop_ = true;
    thread_.join();
    ::closesocket(listener_);
  }
  std::string Device(const std::string& scheme = "socket") const {
    return scheme + "://127.0.0.1:" + std::to_string(port_);
  }
  int Port() const { return port_; }

 private:
  // Declared first so that Winsock is started before Listener makes a socket and is cleaned up
  // after the destructor has closed it.
  TestWinsock winsock_;
  int port_ = 0;
  SOCKET listener_ = INVALID_SOCKET;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Five seconds bounds the wait for a port in use; a test that has to see that wait run out passes
// a shorter one.
Win32NetworkLineOptions QuickOptions(double exclusiveUseWaitSeconds = 5.0) {
  Win32NetworkLineOptions options;
  options.exclusiveUseWaitSeconds = exclusiveUseWaitSeconds;
  return options;
}

TEST(NetworkLineWin32Test, DiscardsWhatComesInTheSettleTimeAndCarriesTheExchange) {
  // Declared before the server, whose thread writes to it, so that it outlives that thread.
  std::string received;
  Server server([&received](SOCKET connection, int) {
    // Sent as soon as the connection is accepted, so it falls in the settle time; the empty
    // TakeArrived below shows that it was dropped.
    Send(connection, "stale");
    received = ReadUntilCr(connection);
    Send(connection, "\x1b");
    ::Sleep(200);
    ::closesocket(connection);
    return false;
  });
  Result<std::unique_ptr<SerialLine>> line = OpenWin32NetworkLine(server.Device(), QuickOptions());
  ASSERT_TRUE(line) << line.problem().detail;
  EXPECT_EQ((*line)->Facts().settings,
            "network port 127.0.0.1:" + std::to_string(server.Port()) + ", raw TCP");
  // The first try got in, so no wait is counted; the settle time itself does not show up here.
  EXPECT_EQ((*line)->Facts().exclusiveUseWaitSeconds, 0.0);
  EXPECT_EQ((*line)->TakeArrived().bytes, "");
  const LineOutput sent = (*line)->Transmit("frame\r", 5.0);
  EXPECT_EQ(sent.written, 6U);
  EXPECT_FALSE(sent.hungUp);
  EXPECT_EQ((*line)->AwaitInput(5.0), LineEvent::kReadable);
  EXPECT_EQ((*line)->TakeArrived().bytes, "\x1b");
  EXPECT_TRUE((*line)->Release(true));
  // The server stored this before it sent the ESC, and the ESC has been read by now, so the value
  // is complete even if the server's thread is still sleeping.
  EXPECT_EQ(received, "frame\r");
}

TEST(NetworkLineWin32Test, AServerThatClosesInTheSettleTimeIsInUseAndIsWaitedFor) {
  const double started = MonotonicSeconds();
  Server server([started](SOCKET connection, int) {
    // For the first second each try gets the banner and a close, and returning true keeps the
    // server accepting the next try. After that a connection is held open until a CR comes, which
    // carries it through the settle time.
    if (MonotonicSeconds() - started < 1.0) {
      Send(connection, "port in use\r\n");
      ::closesocket(connection);
      return true;
    }
    ReadUntilCr(connection);
    ::closesocket(connection);
    return false;
  });
  Result<std::unique_ptr<SerialLine>> line = OpenWin32NetworkLine(server.Device(), QuickOptions());
  ASSERT_TRUE(line) << line.problem().detail;
  // The server's second runs from before the open began, so the wait the line counts can be a
  // little under 1.0.
  EXPECT_GE((*line)->Facts().exclusiveUseWaitSeconds, 0.9);
  EXPECT_EQ((*line)->Transmit("x\r", 5.0).written, 2U);
}

TEST(NetworkLineWin32Test, APortInUseForTheWholeWaitIsUnavailable) {
  Server server([](SOCKET connection, int) {
    ::closesocket(connection);
    return true;
  });
  const double started = MonotonicSeconds();
  const Result<std::unique_ptr<SerialLine>> line =
      OpenWin32NetworkLine(server.Device(), QuickOptions(1.2));
  ASSERT_FALSE(line);
  // The wait is bounded at 1.2 s; the rest of the 2.5 s leaves room for a last try and a slow
  // machine.
  EXPECT_LT(MonotonicSeconds() - started, 2.5);
  EXPECT_EQ(line.problem().failure, failures::kDeviceUnavailable);
  // Unlike the refused connection tested further down, a port that stayed in use for the whole
  // wait is not reported as transient.
  EXPECT_FALSE(line.problem().transient);
  EXPECT_NE(line.problem().detail.find("in use by another program"), std::string::npos)
      << line.problem().detail;
}

TEST(NetworkLineWin32Test, AResetAfterTheFrameIsAHangUpWithWhatCameBefore) {
  Server server([](SOCKET connection, int) {
    ReadUntilCr(connection);
    // The pause after this byte lets the line take it in before the reset, since a reset can
    // discard data the receiver has not yet read.
    Send(connection, "\x15");
    ::Sleep(100);
    Reset(connection);
    return false;
  });
  Result<std::unique_ptr<SerialLine>> line = OpenWin32NetworkLine(server.Device(), QuickOptions());
  ASSERT_TRUE(line) << line.problem().detail;
  EXPECT_EQ((*line)->Transmit("frame\r", 5.0).written, 6U);
  std::string arrived;
  bool hungUp = false;
  const Deadline end = Deadline::FromNow(5.0);
  while (!hungUp && !end.Reached()) {
    // A hang-up told here first would leave `hungUp` false and fail the check below. The line has
    // to wake for input and report the hang-up through TakeArrived.
    if ((*line)->AwaitInput(end.Left()) == LineEvent::kHungUp) break;
    const LineInput input = (*line)->TakeArrived();
    arrived += input.bytes;
    hungUp = input.hungUp;
  }
  EXPECT_EQ(arrived, "\x15");
  EXPECT_TRUE(hungUp);
  // A hang-up is lasting: later waits and sends report it again.
  EXPECT_EQ((*line)->AwaitInput(1.0), LineEvent::kHungUp);
  EXPECT_TRUE((*line)->Transmit("again\r", 1.0).hungUp);
}

TEST(NetworkLineWin32Test, ALiteralFfComesInTheChannelsMarkedForm) {
  Server server([](SOCKET connection, int) {
    ReadUntilCr(connection);
    Send(connection, std::string("\xFF\x1b", 2));
    ::Sleep(200);
    ::closesocket(connection);
    return false;
  });
  Result<std::unique_ptr<SerialLine>> line = OpenWin32NetworkLine(server.Device(), QuickOptions());
  ASSERT_TRUE(line) << line.problem().detail;
  ASSERT_EQ((*line)->Transmit("x\r", 5.0).written, 2U);
  // The channel's marked form doubles a literal FF, so the server's two bytes FF 1B arrive as the
  // three bytes FF FF 1B. They may come in pieces, hence the loop up to a size of 3.
  std::string arrived;
  const Deadline end = Deadline::FromNow(5.0);
  while (arrived.size() < 3 && (*line)->AwaitInput(end.Left()) == LineEvent::kReadable)
    arrived += (*line)->TakeArrived().bytes;
  EXPECT_EQ(arrived, std::string("\xFF\xFF\x1b", 3));
}

TEST(NetworkLineWin32Test, ARefusedConnectionIsAnAbsentDeviceWorthTryingAgain) {
  // There is no Server in this test to start Winsock, and FreePort needs it for its socket.
  const TestWinsock winsock;
  const std::string device = "socket://127.0.0.1:" + std::to_string(FreePort());
  const Result<std::unique_ptr<SerialLine>> line = OpenWin32NetworkLine(device, QuickOptions());
  ASSERT_FALSE(line);
  EXPECT_EQ(line.problem().failure, failures::kDeviceUnavailable);
  EXPECT_TRUE(line.problem().transient);
  EXPECT_NE(line.problem().detail.find(device + ": "), std::string::npos) << line.problem().detail;
}

TEST(NetworkLineWin32Test, NamesGoToTheSystemsResolverAndTheLockIsTheAddresses) {
  // The test itself uses only this server's port number; with no connection to serve, the thread
  // ends through stop_.
  Server server([](SOCKET connection, int) {
    ReadUntilCr(connection);
    ::closesocket(connection);
    return false;
  });
  const std::string port = std::to_string(server.Port());
  NetworkPortName name;
  name.host = "localhost";
  name.port = server.Port();
  const Result<ResolvedEndpoint> resolved =
      ResolveNetworkHost("socket://localhost:" + port, name, 2.0, {});
  ASSERT_TRUE(resolved) << resolved.problem().detail;
  // The system decides which address family localhost gives, so both loopback addresses are
  // accepted, and the mutex name is checked against the one that came.
  EXPECT_TRUE(resolved->text == "127.0.0.1" || resolved->text == "::1") << resolved->text;
  EXPECT_EQ(NetworkMutexName(*resolved, server.Port()),
            resolved->ipv6 ? "Global\\velmorat-net-[::1]:" + port
                           : "Global\\velmorat-net-127.0.0.1:" + port);

  // With the form set to IPv4 the host must be a strict dotted address; leading zeros are refused,
  // not read as 127.0.0.1.
  name.host = "127.000.000.001";
  name.form = HostForm::kIpv4;
  const Result<ResolvedEndpoint> numeric = ResolveNetworkHost("d", name, 2.0, {});
  ASSERT_FALSE(numeric);
  EXPECT_EQ(numeric.problem().detail, "d: not an IPv4 address");
  // A longer spelling of ::1. The mutex name below has the short form, so different spellings of
  // one address share one lock.
  name.host = "0:0::1";
  name.form = HostForm::kIpv6;
  const Result<ResolvedEndpoint> ipv6 = ResolveNetworkHost("d", name, 2.0, {});
  ASSERT_TRUE(ipv6) << ipv6.problem().detail;
  // The port in the mutex name comes from the argument: name.port still holds the server's port.
  EXPECT_EQ(NetworkMutexName(*ipv6, 3333), "Global\\velmorat-net-[::1]:3333");
}

TEST(NetworkLineWin32Test, ANameThatDoesNotExistEndsAtOnceAndALookupThatMayPassIsTriedAgain) {
  const struct {
    int error;
    bool transient;
    const char* detail;
  } table[] = {
      {WSAHOST_NOT_FOUND, false, "d: no host is named till"},
      {WSANO_DATA, false, "d: no host is named till"},
      {WSATRY_AGAIN, true, "d: the name till could not be looked up for now: "},
      {WSANO_RECOVERY, false, "d: the name till cannot be looked up: "},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.error);
    const Problem problem = NameLookupProblem("d", "till", row.error);
    EXPECT_EQ(problem.failure, failures::kDeviceUnavailable);
    EXPECT_EQ(problem.transient, row.transient);
    // rfind from position 0 tests for a prefix, which leaves room for the text that follows the
    // colon in the last two rows.
    EXPECT_EQ(problem.detail.rfind(row.detail, 0), 0U) << problem.detail;
  }

  // A real lookup of a name no resolver knows ends within its bound.
  NetworkPortName name;
  // The top-level domain .invalid is reserved and never resolves. The checks accept a quick "not
  // found" as well as an expired 0.5 s bound, as long as the detail names the host.
  name.host = "velmorat-no-such-host.invalid";
  name.port = 3333;
  const double started = MonotonicSeconds();
  const Result<ResolvedEndpoint> resolved = ResolveNetworkHost("d", name, 0.5, {});
  EXPECT_LT(MonotonicSeconds() - started, 1.0);
  ASSERT_FALSE(resolved);
  EXPECT_NE(resolved.problem().detail.find("velmorat-no-such-host.invalid"), std::string::npos)
      << resolved.problem().detail;
}

TEST(NetworkLineWin32Test, TwoOpensOfOnePortTakeTurns) {
  // The server handles one connection at a time, but a second connect could still complete in the
  // backlog. The turns are therefore proved by the wait the second open reports.
  Server server([](SOCKET connection, int) {
    ReadUntilCr(connection);
    Send(connection, "\x1b");
    ::Sleep(100);
    ::closesocket(connection);
    return true;
  });
  Result<std::unique_ptr<SerialLine>> first = OpenWin32NetworkLine(server.Device(), QuickOptions());
  ASSERT_TRUE(first) << first.problem().detail;
  // The mutex is a thread's: the second run is another thread, as it would
  // be another process.
  double secondWaited = -1.0;
  std::thread second([&] {
    Result<std::unique_ptr<SerialLine>> line =
        OpenWin32NetworkLine(server.Device(), QuickOptions());
    // A failed assertion leaves only this lambda; secondWaited then stays at -1 and the last check
    // fails too.
    ASSERT_TRUE(line) << line.problem().detail;
    secondWaited = (*line)->Facts().exclusiveUseWaitSeconds;
    EXPECT_EQ((*line)->Transmit("second\r", 5.0).written, 7U);
    EXPECT_TRUE((*line)->Release(true));
  });
  ::Sleep(700);
  // The first line has held the port for at least 700 ms by now, and the second can get in only
  // after the Release below.
  EXPECT_EQ((*first)->Transmit("first\r", 5.0).written, 6U);
  EXPECT_EQ((*first)->AwaitInput(5.0), LineEvent::kReadable);
  EXPECT_TRUE((*first)->Release(true));
  second.join();
  // The second open began waiting shortly after its thread started; 0.5 against 700 ms leaves 200
  // ms for that start.
  EXPECT_GE(secondWaited, 0.5);
}

TEST(NetworkLineWin32Test, AnRfcServerThatNeverConfirmsMakesTheDeviceUnusableWithNothingSent) {
  std::string received;
  Server server([&received](SOCKET connection, int) {
    ::Sleep(200);
    char chunk[256];
    // One read after 200 ms takes whatever the line has sent by then, up to 256 bytes. The length
    // is kept because the bytes include zeros.
    const int n = ::recv(connection, chunk, sizeof chunk, 0);
    if (n > 0) received.assign(chunk, static_cast<std::size_t>(n));
    ::Sleep(600);
    ::closesocket(connection);
    return false;
  });
  Win32NetworkLineOptions options = QuickOptions();
  // Within the time the server keeps the connection open.
  options.firstAnswerSeconds = 0.5;
  const Result<std::unique_ptr<SerialLine>> line =
      OpenWin32NetworkLine(server.Device("rfc2217"), options);
  ASSERT_FALSE(line);
  EXPECT_FALSE(line.problem().transient);
  // The message gives firstAnswerSeconds in milliseconds: 0.5 becomes 500 ms.
  EXPECT_NE(line.problem().detail.find("did not answer the com-port option within 500 ms"),
            std::string::npos)
      << line.problem().detail;
  // The opening of the session alone: IAC WILL BINARY, IAC DO BINARY, IAC WILL COM-PORT.
  EXPECT_EQ(received, std::string("\xFF\xFB\x00\xFF\xFD\x00\xFF\xFB\x2C", 9));
}

// An end request made `afterMs` from now, as the console handler makes one.
class LaterEndRequest {
 public:
  // The event is manual-reset, so once set it stays set and later waits see it too. The time and
  // the signal number are stored before SetEvent, so whoever the event wakes finds both in place.
  explicit LaterEndRequest(int afterMs)
      : event_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)), thread_([this, afterMs] {
          ::Sleep(static_cast<DWORD>(afterMs));
          madeAt_ = MonotonicSeconds();
          noted_ = SIGTERM;
          ::SetEvent(event_.get());
        }) {
    // The request points into this object, which must therefore outlive the line that uses it. The
    // thread is already running here but does not touch request_.
    request_.waitable = reinterpret_cast<std::intptr_t>(event_.get());
    request_.noted = &noted_;
  }
  ~LaterEndRequest() {
    if (thread_.joinable()) thread_.join();
  }
  const EndRequest& request() const { return request_; }
  // Joining first makes sure madeAt_ has been written. It may be called once for each object, as a
  // second join would throw; the destructor checks joinable for the same reason.
  double MadeAt() {
    thread_.join();
    return madeAt_;
  }

 private:
  UniqueHandle event_;
  std::atomic<int> noted_{0};
  EndRequest request_;
  double madeAt_ = 0;
  std::thread thread_;
};

TEST(NetworkLineWin32Test, EveryWaitEndsSoonAfterTheEndRequest) {
  const struct {
    const char* name;
    const char* scheme;
    bool serverCloses;
  } table[] = {
      {"the wait for a port in use", "socket", true},
      {"the session's negotiation", "rfc2217", false},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.name);
    const bool closes = row.serverCloses;
    Server server([closes](SOCKET connection, int) {
      // Silence for 700 ms keeps the negotiation waiting when the request comes at 300 ms; closing
      // at once gives the other row its port in use.
      if (!closes) ::Sleep(700);
      ::closesocket(connection);
      return closes;
    });
    // Both bounds lie far beyond the 300 ms of the request, so neither of them should be what ends
    // the open.
    Win32NetworkLineOptions options = QuickOptions(10.0);
    options.confirmationSeconds = 5.0;
    LaterEndRequest end(300);
    options.endRequest = end.request();
    const Result<std::unique_ptr<SerialLine>> line =
        OpenWin32NetworkLine(server.Device(row.scheme), options);
    // Taken before MadeAt, so that joining the request's thread is not counted as time the line
    // needed.
    const double endedAt = MonotonicSeconds();
    ASSERT_FALSE(line);
    EXPECT_NE(line.problem().detail.find("asked to end"), std::string::npos)
        << line.problem().detail;
    EXPECT_LT(endedAt - end.MadeAt(), 0.2);
  }

  // Here the request comes after the open, during a wait for input. The server keeps the
  // connection for 800 ms after the frame, so that the request at 400 ms comes before any hang-up.
  Server server([](SOCKET connection, int) {
    ReadUntilCr(connection);
    ::Sleep(800);
    ::closesocket(connection);
    return false;
  });
  Win32NetworkLineOptions options = QuickOptions();
  LaterEndRequest end(400);
  options.endRequest = end.request();
  Result<std::unique_ptr<SerialLine>> line = OpenWin32NetworkLine(server.Device(), options);
  ASSERT_TRUE(line) << line.problem().detail;
  ASSERT_EQ((*line)->Transmit("frame\r", 5.0).written, 6U);
  EXPECT_EQ((*line)->AwaitInput(5.0), LineEvent::kEndRequested);
  EXPECT_LT(MonotonicSeconds() - end.MadeAt(), 0.2);
}

}  // namespace
}  // namespace velmorat
