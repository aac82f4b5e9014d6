// The register's line through a network port on Windows, by the same rules
// as on Linux (serial/network_line_posix.h): `socket://HOST:PORT` carries
// the register's bytes as they are over TCP, `rfc2217://HOST:PORT` a
// Telnet session that sets the server's line before any byte of a frame
// goes out; a close in the settle time means another client has the port,
// and once a byte of a frame was written a close is a hang-up.
//
// Names go to the system's resolver, on a worker of their own, so that a
// slow lookup is bounded and ends at once for the end request. Runs on one
// machine take turns on a port by a named mutex, named from the resolved
// address and port. Every wait watches the socket's event (WSAEventSelect)
// and the end request's event together.
//
// Included before anything that includes windows.h: Winsock 2 must come
// first.
#pragma once

#include <winsock2.h>
#include <ws2tcpip.h>

#include <memory>
#include <string>

#include "base/end_request.h"
#include "base/result.h"
#include "serial/bounds.h"
#include "serial/line.h"
#include "serial/network_address.h"
#include "serial/network_session.h"

namespace velmorat {

// How long the system's resolver may take for a name.
inline constexpr double kNameLookupBoundSeconds = 2.0;

struct Win32NetworkLineOptions {
  double exclusiveUseWaitSeconds = kExclusiveUseWaitSeconds;
  EndRequest endRequest;
  double settleSeconds = kNetworkSettleSeconds;
  double connectBoundSeconds = kNetworkConnectBoundSeconds;
  double inUseRetrySeconds = kNetworkInUseRetrySeconds;
  double confirmationSeconds = kTelnetConfirmationSeconds;
  double firstAnswerSeconds = kTelnetFirstAnswerSeconds;
  // Told on every try that finds the port held by another client or run.
  PortHeldNotice portHeld;
  double lookupBoundSeconds = kNameLookupBoundSeconds;
};

// An address the system can connect to, as the resolver gave it.
struct ResolvedEndpoint {
  sockaddr_storage address{};
  int length = 0;
  std::string text;  // the numeric address, as the system writes it
  bool ipv6 = false;
};

// The address `name` stands for, within `boundSeconds` or until the end
// request: 68 at once for a name that does not exist, transient for a
// lookup that may pass (the resolver could not answer for now, or not in
// time).
Result<ResolvedEndpoint> ResolveNetworkHost(const std::string& device, const NetworkPortName& name,
                                            double boundSeconds, const EndRequest& endRequest);

// What a lookup that failed with the resolver's `error` means: a name that
// does not exist ends the open at once; one that may pass is transient.
Problem NameLookupProblem(const std::string& device, const std::string& host, int error);

// The named mutex that stands for the network port at `address`, `port`.
std::string NetworkMutexName(const ResolvedEndpoint& address, int port);

// The open line, or 68 with the device and why: transient when the server
// refused the connection, could not be reached in time, or the name could
// not be looked up for now.
Result<std::unique_ptr<SerialLine>> OpenWin32NetworkLine(
    const std::string& device, const Win32NetworkLineOptions& options = {});

}  // namespace velmorat
