// The names of network ports: a port's device that reads
// `socket://HOST:PORT` (the register's bytes as they are, over TCP) or
// `rfc2217://HOST:PORT` (over a Telnet session that also sets the line).
// HOST is an IPv4 address, an IPv6 address in brackets, or a name; PORT is
// 1 to 65535. Pure code: reading the names, and reading a hosts file's
// text. Finding the address a name stands for, and connecting, belong to
// each system's network line.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace velmorat {

enum class NetworkScheme { kRawTcp, kRfc2217 };

enum class HostForm { kName, kIpv4, kIpv6 };

struct NetworkPortName {
  NetworkScheme scheme = NetworkScheme::kRawTcp;
  std::string host;  // an IPv6 address without its brackets
  HostForm form = HostForm::kName;
  int port = 0;

  friend bool operator==(const NetworkPortName&, const NetworkPortName&) = default;
};

// True when `device` names a network port rather than a path: it starts
// with a scheme (a letter, then letters, digits, '+', '-', '.') followed by
// "://". `./a://b` is a path.
bool IsNetworkPortName(std::string_view device);

// The network port `device` names, or 68 naming the device and why it
// cannot be used (another scheme, a bad host, a missing or bad port, a path
// or a query after the port, an IPv6 zone). Never transient: the name will
// not mend by itself.
Result<NetworkPortName> ReadNetworkPortName(std::string_view device);

// The first address a hosts file's text gives `name` (names compared
// without regard to case), as it is written there; nothing when no line
// names it. Comments and lines without a name are passed over.
std::optional<std::string> AddressInHostsText(std::string_view hostsText, std::string_view name);

// An address and port as the trace and the lock name them:
// "127.0.0.1:3333", "[::1]:3333".
std::string AddressAndPortText(const std::string& address, bool ipv6, int port);

}  // namespace velmorat
