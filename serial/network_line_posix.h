// The register's line through a network port on Linux: a TCP connection to
// a server (ser2net, a terminal server) that has the serial port, named
// `socket://HOST:PORT` (serial/network_address.h): the register's bytes as
// they are; or `rfc2217://HOST:PORT`: a Telnet session (serial/telnet.h)
// that sets the server's line as the local line is set, before any byte of
// a frame goes out.
//
// Such a server lets one client at a time in and tells a second one so by
// closing at once. The open therefore judges by timing: after the connect
// it waits a settle time, discarding what arrives, and looks once more
// without waiting just before the line is handed over; a close by then
// means the port is in use, and it is tried again within the same wait as
// a local port held by another program. Runs on one machine also take a
// lock named from the resolved address and port. Once any byte of a frame
// has been written, a close is a hang-up: the register may have taken it.
//
// Names are read from the address itself or from the hosts file, by the
// driver: the static driver has none of the C library's name services.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/end_request.h"
#include "base/result.h"
#include "serial/bounds.h"
#include "serial/line.h"
#include "serial/network_address.h"
#include "serial/network_session.h"

namespace velmorat {

struct NetworkLineOptions {
  double exclusiveUseWaitSeconds = kExclusiveUseWaitSeconds;
  EndRequest endRequest;
  std::string hostsFile = "/etc/hosts";
  // Where the lock of a network port lives; the temporary directory when
  // this one cannot be written.
  std::string lockDirectory = "/run/lock";
  double settleSeconds = kNetworkSettleSeconds;
  double connectBoundSeconds = kNetworkConnectBoundSeconds;
  double inUseRetrySeconds = kNetworkInUseRetrySeconds;
  // How long an RFC 2217 server may take for each confirmation.
  double confirmationSeconds = kTelnetConfirmationSeconds;
  double firstAnswerSeconds = kTelnetFirstAnswerSeconds;
  // Told on every try that finds the port held by another client or run.
  PortHeldNotice portHeld;
};

// An address the system can connect to, in its numeric form.
struct ResolvedAddress {
  std::string address;  // as inet_ntop writes it
  bool ipv6 = false;
};

// The address `name` stands for: the host itself when it is an address,
// else the first line of `hostsFile` that names it; 68 saying to use an
// address or the hosts file when neither gives one.
Result<ResolvedAddress> ResolveHost(std::string_view device, const NetworkPortName& name,
                                    const std::string& hostsFile);

// The file whose lock stands for the network port at `address` and `port`.
std::string NetworkLockFileName(const ResolvedAddress& address, int port);

// The open line, or 68 with the device and why: transient when the server
// refused the connection or could not be reached in time.
Result<std::unique_ptr<SerialLine>> OpenNetworkLine(const std::string& device,
                                                    const NetworkLineOptions& options = {});

}  // namespace velmorat
