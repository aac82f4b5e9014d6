#include "tests/network/ser2net_desk.h"

#include <arpa/inet.h>
#include <limits.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <utility>

namespace velmorat::network_testing {

using testing::Child;
using testing::ChildOptions;
using testing::ChildResult;
using testing::ReadFile;

namespace {

// Changes the first match alone, and returns the text as it was when `from` does not occur.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

}  // namespace

// The steady clock has no fixed epoch, so the value is good for differences and deadlines, and a
// change of the system time does not disturb them.
double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void Pause(int milliseconds) { ::poll(nullptr, 0, milliseconds); }

// lstat looks at the link itself, so a link whose target is gone still counts as there.
bool Exists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

std::optional<std::string> Ser2net() {
  for (const char* path : {"/usr/sbin/ser2net", "/usr/bin/ser2net"}) {
    if (::access(path, X_OK) == 0) return std::string(path);
  }
  return std::nullopt;
}

// A TCP port of 127.0.0.1 that nothing listens on now.
int FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port stays 0 in the zeroed address, which makes the kernel choose a free one at bind;
  // getsockname then reads the choice back.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

OtherClient::OtherClient(int port, int holdMilliseconds)
    : socket_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  connected_ = ::connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  // Without a connection no thread starts, and the destructor closes the socket.
  if (!connected_) return;
  Pause(200);
  // From here the thread owns the socket. Leaving -1 behind keeps the destructor from closing the
  // same descriptor number a second time.
  leaver_ = std::thread([this, holdMilliseconds] {
    Pause(holdMilliseconds);
    ::close(std::exchange(socket_, -1));
  });
}

OtherClient::~OtherClient() {
  // The join comes before the look at socket_, which the thread writes; destroying the client
  // therefore waits out the rest of the hold.
  if (leaver_.joinable()) leaver_.join();
  if (socket_ >= 0) ::close(socket_);
}

// Whether the kernel lists a listening socket on 127.0.0.1:`port` (looking
// does not connect, which would take ser2net's one client place).
bool Listening(int port) {
  std::ifstream table("/proc/net/tcp");
  std::string line;
  char wanted[32];
  std::snprintf(wanted, sizeof wanted, "0100007F:%04X", port);
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    // State 0A is LISTEN. A connection on the same port has another state, and the heading line
    // matches neither field.
    if (local == wanted && state == "0A") return true;
  }
  return false;
}

int Count(const std::string& text, const std::string& part) {
  int count = 0;
  // The search moves on by one character, so overlapping matches count: "aa" occurs twice in
  // "aaa".
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++count;
  return count;
}

// The frames the simulator's log says it received, in hex, in order.
std::vector<std::string> LoggedFrames(const std::string& log) {
  std::vector<std::string> frames;
  const std::string key = "\"frame\":\"";
  for (std::size_t at = log.find(key); at != std::string::npos; at = log.find(key, at + 1)) {
    const std::size_t start = at + key.size();
    frames.push_back(log.substr(start, log.find('"', start) - start));
  }
  return frames;
}

// The bytes the driver's -v says it sent, in the simulator's hex (no
// blanks, no CR).
std::string SentHex(const std::string& standardError) {
  const std::string key = "sent: ";
  const std::size_t at = standardError.find(key);
  if (at == std::string::npos) return "";
  std::string hex;
  for (std::size_t i = at + key.size(); i < standardError.size() && standardError[i] != '\n'; ++i)
    if (standardError[i] != ' ') hex += standardError[i];
  // Cuts the last byte, two hex digits, which is the CR: "31 3B 0D" becomes 313B0D and then 313B.
  return hex.size() >= 2 ? hex.substr(0, hex.size() - 2) : hex;
}

Ser2netDesk::Ser2netDesk(const std::string& answers, Kind kind)
    : kind_(kind),
      port_(FreePort()),
      simulator_(ChildOptions{VELMORAT_SIM_BINARY,
                              {"--answer", answers, "--log", directory_.File("sim.log"), "--link",
                               directory_.File("register")},
                              {},
                              ""}) {
  // The link appears once the simulator has its terminal, and realpath below can resolve it no
  // earlier.
  const double deadline = Now() + 10;
  while (!Exists(directory_.File("register")) && Now() < deadline) Pause(10);
  char resolved[PATH_MAX];
  const std::string device = ::realpath(directory_.File("register").c_str(), resolved) != nullptr
                                 ? std::string(resolved)
                                 : std::string("/nonexistent");
  const std::optional<std::string> config = ReadFile(VELMORAT_SER2NET_CONFIG);
  std::string text = config ? *config : "";
  text = Replaced(text, "tcp,127.0.0.1,3333", "tcp,127.0.0.1," + std::to_string(port_));
  text = Replaced(text, "serialdev,/dev/ttyS0,", "serialdev," + device + ",");
  // The telnet layer goes in front of tcp in the accepter, which turns the same port into an RFC
  // 2217 one.
  if (kind_ == Kind::kRfc2217)
    text = Replaced(text, "accepter: tcp,", "accepter: telnet(rfc2217),tcp,");
  testing::WriteFile(directory_.File("ser2net.yaml"), text);
  StartServer();
}

void Ser2netDesk::StartServer() {
  // Ser2net() is dereferenced unchecked, so a test must pass NEED_SER2NET first. The configuration
  // file is reused, so a restarted server comes back on the same port.
  server_ = std::make_unique<Child>(
      ChildOptions{*Ser2net(), {"-n", "-u", "-c", directory_.File("ser2net.yaml")}, {}, ""});
  const double deadline = Now() + 10;
  while (!Listening(port_) && Now() < deadline) Pause(10);
}

void Ser2netDesk::StopServer() { server_.reset(); }

void Ser2netDesk::KillServer() {
  // SIGKILL gives the server no chance to end its sessions itself; the Child object stays in
  // server_ until it is reset or replaced.
  if (server_) ::kill(server_->pid(), SIGKILL);
}

bool Ser2netDesk::ServerListening() const { return Listening(port_); }

std::string Ser2netDesk::Device() const {
  return (kind_ == Kind::kRfc2217 ? "rfc2217" : "socket") + std::string("://127.0.0.1:") +
         std::to_string(port_);
}

void Ser2netDesk::OpenToNobody() const {
  ::chown(directory_.path().c_str(), 65534, 65534);
  ::chmod(directory_.path().c_str(), 0755);
}

ChildResult Ser2netDesk::RunDriver(ChildOptions driver, double timeoutSeconds,
                                   const std::string& device) const {
  driver.environment.push_back({"VELMORAT_COM2", device.empty() ? Device() : device});
  // COM1 leads nowhere, so a driver that picked the wrong port fails instead of reaching a real
  // device.
  driver.environment.push_back({"VELMORAT_COM1", "/nonexistent/velmorat-com1"});
  driver.workingDirectory = directory_.path();
  return testing::RunChild(driver, timeoutSeconds);
}

bool Ser2netDesk::RecordLeft() const { return Exists(directory_.File("KASA.ERR")); }

// A log that cannot be read counts as empty, which makes Transmissions() 0.
std::string Ser2netDesk::Log() const { return ReadFile(directory_.File("sim.log")).value_or(""); }

int Ser2netDesk::Transmissions() const { return Count(Log(), "\"event\":\"transmission\""); }

}  // namespace velmorat::network_testing
