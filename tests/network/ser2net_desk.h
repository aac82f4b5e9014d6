// The register on the desk behind ser2net, for the tests that run a driver
// through the network: the simulator on a pseudo-terminal, Debian's ser2net
// with the configuration the docs give (docs/ser2net.yaml) on a port of its
// own on 127.0.0.1, and a directory where the driver leaves KASA.ERR. The
// Linux driver's tests (tests/network) and the Windows driver's under wine
// (tests/windows) run theirs against the same desk.
#pragma once

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"

namespace velmorat::network_testing {

double Now();
void Pause(int milliseconds);
bool Exists(const std::string& path);

// Where ser2net is installed; nothing when it is not.
std::optional<std::string> Ser2net();

// Skips the test without ser2net, unless VELMORAT_NETWORK_TEST_REQUIRED=1.
#define NEED_SER2NET()                                                                 \
  do {                                                                                 \
    if (!::velmorat::network_testing::Ser2net()) {                                     \
      const char* required = std::getenv("VELMORAT_NETWORK_TEST_REQUIRED");            \
      if (required != nullptr && std::string(required) == "1") FAIL() << "no ser2net"; \
      GTEST_SKIP() << "ser2net is not installed";                                      \
    }                                                                                  \
  } while (false)

// A TCP port of 127.0.0.1 that nothing listens on now.
int FreePort();
// Whether the kernel lists a listening socket on 127.0.0.1:`port` (looking
// does not connect, which would take ser2net's one client place).
bool Listening(int port);

int Count(const std::string& text, const std::string& part);
// The frames the simulator's log says it received, in hex, in order.
std::vector<std::string> LoggedFrames(const std::string& log);
// The bytes the driver's -v says it sent, in the simulator's hex (no
// blanks, no CR).
std::string SentHex(const std::string& standardError);

class Ser2netDesk {
 public:
  enum class Kind { kRawTcp, kRfc2217 };

  // The simulator answering `answers` (its --answer), and ser2net started.
  explicit Ser2netDesk(const std::string& answers, Kind kind = Kind::kRawTcp);

  void StartServer();
  void StopServer();
  void KillServer();
  bool ServerListening() const;

  std::string Device() const;
  int Port() const { return port_; }
  const std::string& Directory() const { return directory_.path(); }

  // The run's directory open to the unprivileged user, for runs as it.
  void OpenToNobody() const;

  // Runs `driver` in the desk's directory, with COM2 on `device` (the
  // desk's own when empty) and COM1 on nothing.
  testing::ChildResult RunDriver(testing::ChildOptions driver, double timeoutSeconds,
                                 const std::string& device = "") const;

  bool RecordLeft() const;
  std::string Log() const;
  int Transmissions() const;

 private:
  testing::TemporaryDirectory directory_;
  Kind kind_;
  int port_;
  testing::Child simulator_;
  std::unique_ptr<testing::Child> server_;
};

// Another program's client on a port of the desk's server: connected when
// made, given 200 ms for the server to take it as the port's one client,
// then gone `holdMilliseconds` later, on a thread of its own, as another
// till's program would leave the port.
class OtherClient {
 public:
  OtherClient(int port, int holdMilliseconds);
  OtherClient(const OtherClient&) = delete;
  OtherClient& operator=(const OtherClient&) = delete;
  ~OtherClient();

  bool Connected() const { return connected_; }

 private:
  int socket_;
  bool connected_ = false;
  std::thread leaver_;
};

}  // namespace velmorat::network_testing
