// The network line against a listening socket of the test's own, which
// plays the server: what it lets in, what it says during the settle time,
// and how it closes.
#include "serial/network_line_posix.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "base/clock.h"
#include "base/descriptor_posix.h"

namespace velmorat {
namespace {

// Opens a listening socket on the loopback address and puts its port in `port`. The address is
// zeroed, so bind is asked for port 0 and the system picks a free one; getsockname then tells
// which. Tests can run side by side without agreeing on a number.
UniqueFd Listener(int& port) {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const int on = 1;
  ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(::listen(fd.get(), 8), 0);
  socklen_t length = sizeof address;
  ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length);
  port = ntohs(address.sin_port);
  return fd;
}

// A port no server listens on: bound once, and given up.
int FreePort() {
  // The inner block ends the listener's life before the number is returned, so that a connection
  // to the port finds nobody listening.
  int port = 0;
  { const UniqueFd listener = Listener(port); }
  return port;
}

// Closes the connection with a reset: lingering switched on with a time of 0 makes close drop
// unsent data and send RST instead of the orderly FIN.
void Reset(int fd) {
  const linger abortive{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
  ::close(fd);
}

// Reads one byte at a time, so that nothing after the CR is taken from the socket. When the peer
// closes or resets first, it returns what came until then, without a CR at the end.
std::string ReadUntilCr(int fd) {
  std::string got;
  char c = 0;
  while (::recv(fd, &c, 1, 0) == 1) {
    got += c;
    if (c == '\r') break;
  }
  return got;
}

// The server: `serve` is run for each accepted connection, in order, on a
// thread of its own, until it returns false.
class Server {
 public:
  // The listener is bound before the thread starts, so Device() is valid and a client can connect
  // as soon as the constructor is done. `serve` owns the connection it is given and has to close
  // it. Connections are served one after another; a later one waits in the listen queue meanwhile.
  explicit Server(std::function<bool(int connection, int index)> serve)
      : listener_(Listener(port_)), thread_([this, serve] {
          for (int index = 0;; ++index) {
            // The poll returns every 20 ms, so that the thread notices stop_ even when no client
            // ever connects; a blocking accept would keep the destructor waiting.
            pollfd watched{listener_.get(), POLLIN, 0};
            while (!stop_ && ::poll(&watched, 1, 20) == 0) {
            }
            if (stop_) return;
            const int connection = ::accept(listener_.get(), nullptr, nullptr);
            if (connection < 0) return;
            if (!serve(connection, index)) return;
          }
        }) {}
  // stop_ is looked at only between connections. A `serve` that is still running has to return by
  // itself before the join can end.
  ~Server() {
    stop_ = true;
    Finish();
  }
  // Waits until a server whose `serve` said it was done has ended.
  void Finish() {
    // The join also makes what `serve` wrote through its captured references ready to be read, so
    // tests call this before they look at it. The check lets the destructor come here again after
    // a test's own call.
    if (thread_.joinable()) thread_.join();
  }
  std::string Device() const { return "socket://127.0.0.1:" + std::to_string(port_); }

 private:
  // The order of the members matters: they are initialised as declared, so port_ is there before
  // Listener writes to it, and listener_ and stop_ are there before the thread uses them.
  int port_ = 0;
  UniqueFd listener_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

NetworkLineOptions QuickOptions(double exclusiveUseWaitSeconds = 5.0) {
  NetworkLineOptions options;
  options.exclusiveUseWaitSeconds = exclusiveUseWaitSeconds;
  // Keeps the lock files of the tests out of the directory that real runs use.
  options.lockDirectory = ::testing::TempDir();
  return options;
}

TEST(NetworkLineTest, DiscardsWhatComesInTheSettleTimeAndCarriesTheExchange) {
  std::string received;
  // The first bytes go out as soon as the connection is accepted, and so within the settle time.
  // The pause before the close lets the client read the answer before any hang-up.
  Server server([&received](int connection, int) {
    ::send(connection, "stale", 5, MSG_NOSIGNAL);
    received = ReadUntilCr(connection);
    ::send(connection, "\x1b", 1, MSG_NOSIGNAL);
    ::poll(nullptr, 0, 200);
    ::close(connection);
    return false;
  });
  Result<std::unique_ptr<SerialLine>> line = OpenNetworkLine(server.Device(), QuickOptions());
  ASSERT_TRUE(line) << line.problem().detail;
  EXPECT_EQ((*line)->Facts().settings.find("network port 127.0.0.1:"), 0U)
      << (*line)->Facts().settings;
  // The stale bytes were thrown away by the open and must not show up as an answer.
  EXPECT_EQ((*line)->TakeArrived().bytes, "");
  const LineOutput sent = (*line)->Transmit("frame\r", 5.0);
  EXPECT_EQ(sent.written, 6U);
  EXPECT_EQ((*line)->AwaitInput(5.0), LineEvent::kReadable);
  EXPECT_EQ((*line)->TakeArrived().bytes, "\x1b");
  EXPECT_TRUE((*line)->Release(true));
  server.Finish();
  EXPECT_EQ(received, "frame\r");
}

// A close after the register's answer is an orderly one; any other (no
// answer, nothing sent, a failed run) resets the connection, so that no
// byte still queued reaches the server after the run has decided. The
// facts tell the wiring check what the open found.
TEST(NetworkLineTest, OnlyAnAnsweredLineClosesInOrderEveryOtherResets) {
  struct Case {
    const char* what;
    bool transmit;
    bool answered;
    int endError;  // what the server's read ends with: 0 for an orderly close
  };
  const Case cases[] = {
      {"answered", true, true, 0},
      {"sent and not answered", true, false, ECONNRESET},
      {"nothing sent", false, false, ECONNRESET},
  };
  for (const Case& c : cases) {
    // Matches no expected value, so a server that never got to its read fails the test.
    int endError = -1;
    Server server([&endError](int connection, int) {
      char chunk[64];
      ssize_t n = 0;
      // Reads on past the frame to the end of the connection: 0 stands for an orderly close, and a
      // negative result leaves the reason in errno.
      while ((n = ::recv(connection, chunk, sizeof chunk, 0)) > 0) {
      }
      endError = n == 0 ? 0 : errno;
      ::close(connection);
      return false;
    });
    Result<std::unique_ptr<SerialLine>> line = OpenNetworkLine(server.Device(), QuickOptions());
    ASSERT_TRUE(line) << line.problem().detail;
    const LineFacts facts = (*line)->Facts();
    ASSERT_TRUE(facts.network) << c.what;
    EXPECT_EQ(facts.network->connectedTo.find("127.0.0.1:"), 0U) << facts.network->connectedTo;
    EXPECT_FALSE(facts.network->rfc2217);
    EXPECT_EQ(facts.network->settleSeconds, kNetworkSettleSeconds);
    if (c.transmit) {
      EXPECT_EQ((*line)->Transmit("frame\r", 5.0).written, 6U) << c.what;
    }
    // The server sends no answer in any of the cases. The argument alone tells the line whether
    // there was one, and so how to close.
    EXPECT_TRUE((*line)->Release(c.answered)) << c.what;
    server.Finish();
    EXPECT_EQ(endError, c.endError) << c.what;
  }
}

TEST(NetworkLineTest, AServerThatClosesInTheSettleTimeIsInUseAndIsWaitedFor) {
  const double started = MonotonicSeconds();
  Server server([started](int connection, int) {
    // For the first second each connection is told the port is in use and closed, and the server
    // stays for the next attempt. After that one connection is kept, and the open succeeds with
    // it.
    if (MonotonicSeconds() - started < 1.0) {
      ::send(connection, "port in use\r\n", 13, MSG_NOSIGNAL);
      ::close(connection);
      return true;
    }
    ReadUntilCr(connection);
    ::close(connection);
    return false;
  });
  Result<std::unique_ptr<SerialLine>> line = OpenNetworkLine(server.Device(), QuickOptions());
  ASSERT_TRUE(line) << line.problem().detail;
  // Slightly less than the server's 1.0, since `started` was taken before the open began to count
  // its wait.
  EXPECT_GE((*line)->Facts().exclusiveUseWaitSeconds, 0.9);
  EXPECT_EQ((*line)->Transmit("x\r", 5.0).written, 2U);
}

TEST(NetworkLineTest, APortInUseForTheWholeWaitIsUnavailable) {
  // Returning true keeps the server accepting, so that each new attempt of the client meets the
  // same close; the destructor ends it.
  Server server([](int connection, int) {
    ::close(connection);
    return true;
  });
  const Result<std::unique_ptr<SerialLine>> line =
      OpenNetworkLine(server.Device(), QuickOptions(1.2));
  ASSERT_FALSE(line);
  EXPECT_EQ(line.problem().failure, failures::kDeviceUnavailable);
  // The waiting has been done inside the open already, unlike for a refused connection, which is
  // reported as transient.
  EXPECT_FALSE(line.problem().transient);
  EXPECT_NE(line.problem().detail.find("in use by another program"), std::string::npos)
      << line.problem().detail;
}

TEST(NetworkLineTest, AResetAfterTheFrameIsAHangUpWithWhatCameBefore) {
  // The pause gives the two bytes time to leave before the reset, which would discard them if they
  // were still unsent.
  Server server([](int connection, int) {
    ReadUntilCr(connection);
    ::send(connection, "\x15\x15", 2, MSG_NOSIGNAL);
    ::poll(nullptr, 0, 50);
    Reset(connection);
    return false;
  });
  Result<std::unique_ptr<SerialLine>> line = OpenNetworkLine(server.Device(), QuickOptions());
  ASSERT_TRUE(line) << line.problem().detail;
  EXPECT_EQ((*line)->Transmit("frame\r", 5.0).written, 6U);
  std::string got;
  bool hungUp = false;
  const double end = MonotonicSeconds() + 5.0;
  while (!hungUp && MonotonicSeconds() < end) {
    // The hang-up has to be reported by TakeArrived, together with or after the bytes. If the wait
    // reports it first, hungUp stays false and the test fails.
    if ((*line)->AwaitInput(1.0) == LineEvent::kHungUp) break;
    const LineInput input = (*line)->TakeArrived();
    got += input.bytes;
    hungUp = input.hungUp;
  }
  EXPECT_TRUE(hungUp);
  EXPECT_EQ(got, "\x15\x15");
  // Once seen, the hang-up lasts: later waits and transmissions meet it as well.
  EXPECT_EQ((*line)->AwaitInput(1.0), LineEvent::kHungUp);
  EXPECT_TRUE((*line)->Transmit("again\r", 1.0).hungUp);
}

TEST(NetworkLineTest, ARefusedConnectionIsAnAbsentDeviceWorthTryingAgain) {
  const std::string device = "socket://127.0.0.1:" + std::to_string(FreePort());
  const Result<std::unique_ptr<SerialLine>> line = OpenNetworkLine(device, QuickOptions());
  ASSERT_FALSE(line);
  EXPECT_EQ(line.problem().failure, failures::kDeviceUnavailable);
  EXPECT_TRUE(line.problem().transient);
  EXPECT_NE(line.problem().detail.find(device + ": connection refused"), std::string::npos)
      << line.problem().detail;
}

TEST(NetworkLineTest, NamesComeFromTheHostsFileAloneAndTheirLockIsTheAddresses) {
  const std::string hostsFile = ::testing::TempDir() + "/velmorat-network-line-hosts";
  std::ofstream(hostsFile) << "# test\n127.0.0.1 register-here\n::1 register-here\n";
  // The name is in capitals and the file has it in small letters, and the file gives it two
  // addresses. The first line wins, so the IPv4 address is expected.
  NetworkPortName name{NetworkScheme::kRawTcp, "REGISTER-HERE", HostForm::kName, 3333};
  const Result<ResolvedAddress> found = ResolveHost("socket://REGISTER-HERE:3333", name, hostsFile);
  ASSERT_TRUE(found) << found.problem().detail;
  EXPECT_EQ(found->address, "127.0.0.1");
  EXPECT_FALSE(found->ipv6);
  // The lock is named after the address and port, so that two names for one address share a lock.
  EXPECT_EQ(NetworkLockFileName(*found, 3333), "velmorat-net-127.0.0.1:3333.lock");

  name.host = "elsewhere";
  const Result<ResolvedAddress> missing = ResolveHost("socket://elsewhere:3333", name, hostsFile);
  ASSERT_FALSE(missing);
  // Waiting does not add a name to the file, so the problem is a lasting one.
  EXPECT_FALSE(missing.problem().transient);
  EXPECT_EQ(missing.problem().detail, "socket://elsewhere:3333: the name elsewhere is not in " +
                                          hostsFile + ": give an address, or add the name to " +
                                          hostsFile);

  // 0:0::1 and ::1 are two spellings of one address. The lock has to use the short one for both,
  // or two runs could hold the same port at once.
  const NetworkPortName ipv6{NetworkScheme::kRawTcp, "0:0::1", HostForm::kIpv6, 80};
  const Result<ResolvedAddress> written = ResolveHost("socket://[0:0::1]:80", ipv6, hostsFile);
  ASSERT_TRUE(written);
  EXPECT_EQ(NetworkLockFileName(*written, 80), "velmorat-net-[::1]:80.lock");
  ::unlink(hostsFile.c_str());
}

TEST(NetworkLineTest, TwoOpensOfOnePortTakeTurns) {
  Server server([](int connection, int) {
    ReadUntilCr(connection);
    ::close(connection);
    return true;
  });
  Result<std::unique_ptr<SerialLine>> first = OpenNetworkLine(server.Device(), QuickOptions());
  ASSERT_TRUE(first) << first.problem().detail;
  // Runs beside the second open below, which has to wait meanwhile. The frame's CR lets the server
  // finish with the first connection and accept the next. Until the join, `first` belongs to this
  // thread.
  std::thread releaser([&first] {
    ::poll(nullptr, 0, 700);
    (*first)->Transmit("one\r", 1.0);
    EXPECT_TRUE((*first)->Release(true));
  });
  // localhost is the same port as 127.0.0.1 when the hosts file says so.
  NetworkLineOptions options = QuickOptions();
  const std::string hostsFile = ::testing::TempDir() + "/velmorat-network-line-turns";
  std::ofstream(hostsFile) << "127.0.0.1 localhost\n";
  options.hostsFile = hostsFile;
  std::string device = server.Device();
  device.replace(device.find("127.0.0.1"), 9, "localhost");
  Result<std::unique_ptr<SerialLine>> second = OpenNetworkLine(device, options);
  releaser.join();
  ASSERT_TRUE(second) << second.problem().detail;
  // The first line is held for at least 700 ms from the start of the other thread; the margin
  // allows for the second open starting to count a little later.
  EXPECT_GE((*second)->Facts().exclusiveUseWaitSeconds, 0.6);
  ::unlink(hostsFile.c_str());
}

TEST(NetworkLineTest, ALiteralFfComesInTheChannelsMarkedForm) {
  Server server([](int connection, int) {
    ReadUntilCr(connection);
    ::send(connection, "\xFF\x00\x1B", 3, MSG_NOSIGNAL);
    ::poll(nullptr, 0, 300);
    ::close(connection);
    return false;
  });
  Result<std::unique_ptr<SerialLine>> line = OpenNetworkLine(server.Device(), QuickOptions());
  ASSERT_TRUE(line) << line.problem().detail;
  EXPECT_EQ((*line)->Transmit("frame\r", 5.0).written, 6U);
  std::string got;
  const double end = MonotonicSeconds() + 5.0;
  // The bytes may come in several pieces, so the loop collects until four are there or five
  // seconds have passed.
  while (got.size() < 4 && MonotonicSeconds() < end) {
    (*line)->AwaitInput(1.0);
    got += (*line)->TakeArrived().bytes;
  }
  // Three bytes were sent and four are expected, since a literal 0xFF is doubled to tell it from
  // the start of a mark. The length is given because the string contains a zero byte.
  EXPECT_EQ(got, std::string("\xFF\xFF\x00\x1B", 4));
}

TEST(NetworkLineTest, AnRfcServerThatNeverConfirmsMakesTheDeviceUnusableWithNothingSent) {
  std::string received;
  Server server([&received](int connection, int) {
    char chunk[256];
    // Read before the client gives up and resets the connection.
    ::poll(nullptr, 0, 200);
    // Takes up to 256 bytes, far more than the expected nine, so that anything sent beyond the
    // opening would show in the comparison.
    const ssize_t n = ::recv(connection, chunk, sizeof chunk, MSG_DONTWAIT);
    if (n > 0) received.assign(chunk, static_cast<std::size_t>(n));
    ::poll(nullptr, 0, 600);
    ::close(connection);
    return false;
  });
  std::string device = server.Device();
  // Swaps the six letters of socket for the other scheme and keeps the address and port.
  device.replace(0, 6, "rfc2217");
  NetworkLineOptions options = QuickOptions();
  // Within the time the server keeps the connection open.
  options.firstAnswerSeconds = 0.5;
  const Result<std::unique_ptr<SerialLine>> line = OpenNetworkLine(device, options);
  ASSERT_FALSE(line);
  EXPECT_FALSE(line.problem().transient);
  EXPECT_NE(line.problem().detail.find("did not answer the com-port option within 500 ms"),
            std::string::npos)
      << line.problem().detail;
  server.Finish();
  // The opening of the session alone: IAC WILL BINARY, IAC DO BINARY, IAC WILL COM-PORT.
  EXPECT_EQ(received, std::string("\xFF\xFB\x00\xFF\xFD\x00\xFF\xFB\x2C", 9));
}

// An end request made `afterMs` from now, as the signal handlers make one.
class LaterEndRequest {
 public:
  // The pipe and the request are ready before the thread starts, so request() can be handed out at
  // once. The request points to noted_ and the pipe in this object, which therefore has to outlive
  // the lines opened with it.
  explicit LaterEndRequest(int afterMs) {
    EXPECT_EQ(::pipe2(pipe_, O_CLOEXEC), 0);
    request_.waitable = pipe_[0];
    request_.noted = &noted_;
    thread_ = std::thread([this, afterMs] {
      ::poll(nullptr, 0, afterMs);
      madeAt_ = MonotonicSeconds();
      // Noted before the write, so that a wait woken by the pipe already finds the signal number.
      noted_ = SIGTERM;
      EXPECT_EQ(::write(pipe_[1], "x", 1), 1);
    });
  }
  ~LaterEndRequest() {
    if (thread_.joinable()) thread_.join();
    ::close(pipe_[0]);
    ::close(pipe_[1]);
  }
  const EndRequest& request() const { return request_; }
  // Waits until the request has been made, then gives its time. It can be called once only, since
  // a thread cannot be joined twice; the destructor joins when a test ends before calling it.
  double MadeAt() {
    thread_.join();
    return madeAt_;
  }

 private:
  int pipe_[2] = {-1, -1};
  std::atomic<int> noted_{0};
  EndRequest request_;
  double madeAt_ = 0;
  std::thread thread_;
};

TEST(NetworkLineTest, EveryWaitEndsSoonAfterTheEndRequest) {
  // Two waits inside the open are interrupted here. With `serverCloses` the client keeps finding
  // the port in use and tries again; without it the connection stays open for 700 ms and the
  // server says nothing, so the request at 300 ms meets the negotiation.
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
    Server server([closes](int connection, int) {
      if (!closes) ::poll(nullptr, 0, 700);
      ::close(connection);
      return closes;
    });
    std::string device = server.Device();
    device.replace(0, 6, row.scheme);
    NetworkLineOptions options = QuickOptions(10.0);
    // Both this limit and the ten seconds above lie far beyond the request, so that neither can
    // end the wait in its place.
    options.confirmationSeconds = 5.0;
    LaterEndRequest end(300);
    options.endRequest = end.request();
    const Result<std::unique_ptr<SerialLine>> line = OpenNetworkLine(device, options);
    const double endedAt = MonotonicSeconds();
    ASSERT_FALSE(line);
    EXPECT_NE(line.problem().detail.find("asked to end"), std::string::npos)
        << line.problem().detail;
    // Counted from the request itself and not from the open, so the time before it does not
    // matter.
    EXPECT_LT(endedAt - end.MadeAt(), 0.2);
  }

  // The third wait is the one for input on an open line. The server keeps the connection for 800
  // ms after the frame, so that the request comes before any hang-up.
  Server server([](int connection, int) {
    ReadUntilCr(connection);
    ::poll(nullptr, 0, 800);
    ::close(connection);
    return false;
  });
  NetworkLineOptions options = QuickOptions();
  // The open, its settle time and the transmission have to fit into these 400 ms, since the
  // request is meant to meet the wait for input.
  LaterEndRequest end(400);
  options.endRequest = end.request();
  Result<std::unique_ptr<SerialLine>> line = OpenNetworkLine(server.Device(), options);
  ASSERT_TRUE(line) << line.problem().detail;
  EXPECT_EQ((*line)->Transmit("frame\r", 5.0).written, 6U);
  EXPECT_EQ((*line)->AwaitInput(10.0), LineEvent::kEndRequested);
  EXPECT_LT(MonotonicSeconds() - end.MadeAt(), 0.2);
}

}  // namespace
}  // namespace velmorat
