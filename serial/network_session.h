// What the network lines of every system share once they have a connected
// socket (serial/network_line_posix.h, serial/network_line_win32.h): the
// settle time that tells a port in use, the RFC 2217 negotiation that comes
// before any byte of a frame, the marked form the channel takes the
// register's bytes in, and the line's settings as the trace names them.
// Pure code: each system's line hands in how it reads, waits and sends.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "serial/line.h"
#include "serial/telnet.h"

namespace velmorat {

// How long after the connection is made the server may still close it to
// say that the port is in use; part of the answer window.
inline constexpr double kNetworkSettleSeconds = 0.1;
// How long one connection attempt may take at most.
inline constexpr double kNetworkConnectBoundSeconds = 2.0;
// How long an RFC 2217 server may take for each confirmation of the line's
// settings, the bound restarted whenever one comes.
inline constexpr double kTelnetConfirmationSeconds = 0.5;
// How long an RFC 2217 server may take for its first answer: a server opens
// its serial device when a client connects, and answers once it has.
inline constexpr double kTelnetFirstAnswerSeconds = 2.0;
// How often a port that another client holds is tried again.
inline constexpr double kNetworkInUseRetrySeconds = 0.5;
// Keep-alive: a server that vanished without a word shows as a hang-up
// within the answer window.
inline constexpr int kNetworkKeepAliveIdleSeconds = 5;
inline constexpr int kNetworkKeepAliveIntervalSeconds = 2;
inline constexpr int kNetworkKeepAliveProbes = 3;
// How long the replies a Telnet session owes the server may take to go out.
inline constexpr double kTelnetRepliesBoundSeconds = 0.5;

// What a socket's receive side holds now, without waiting.
struct Drained {
  std::string bytes;
  bool closed = false;  // the server closed or reset the connection
};

// What a wait for input on a connected socket saw.
enum class SocketWake {
  kReadable,  // something to read, or the next read tells a close
  kClosed,    // the server closed or reset the connection
  kTimedOut,
  kEndRequested,
};

// A connected socket as the settle time and the negotiation use it.
struct ConnectedSocket {
  // Everything that has arrived, kept or thrown away; never waits.
  std::function<Drained(bool keep)> readAvailable;
  // Waits for input (or a close) until the deadline or the end request.
  std::function<SocketWake(const Deadline& end)> awaitInput;
  // Writes the bytes whole within the deadline; false when the connection
  // went or the bound passed first.
  std::function<bool(std::string_view bytes, const Deadline& end)> sendWhole;
};

// Waits out the settle time, discarding what arrives in it. False when the
// server closed the connection in it, or by the last look just after it:
// the port is another client's.
Result<bool> Settle(const std::string& device, const ConnectedSocket& socket, double seconds);

// What an RFC 2217 session came to before the line was handed over.
struct Negotiated {
  bool inUse = false;  // the server closed before the session was ready
  std::vector<std::string> notes;
};

// Runs the session's negotiation: each confirmation within
// `confirmationSeconds`, the bound restarted whenever one comes.
Result<Negotiated> Negotiate(const std::string& device, const ConnectedSocket& socket,
                             TelnetComPortSession& session, double firstAnswerSeconds,
                             double confirmationSeconds);

// The register's bytes in the form the channel decodes (serial/line_marks.h):
// a literal FF doubled, a damaged byte behind FF 00.
std::string InMarkedForm(std::string_view plain);
std::string InMarkedForm(const std::vector<ReceivedByte>& received);

// How many bytes of `plain` went out whole when `escapedWritten` bytes of
// its Telnet form did.
std::size_t PlainBytesWritten(std::string_view plain, std::size_t escapedWritten);

// Whether `escapedWritten` bytes of the Telnet form of `plain` end inside a
// doubled FF: its second half must go out before anything else.
bool HalfOfADoubledFfWritten(std::string_view plain, std::size_t escapedWritten);

// The line's settings as the trace names them: the address connected to,
// raw TCP or RFC 2217 with what the server confirmed.
std::string NetworkLineSettings(const std::string& connectedTo, bool rfc2217,
                                const std::vector<std::string>& notes);

// What the open found, for the wiring check: the address connected to;
// over raw TCP (no `session`) the settle time waited out; over RFC 2217
// the settings the server confirmed, from the session's notes, and whether
// its purge made the session ready.
NetworkLineFacts NetworkFactsOf(const std::string& connectedTo, const TelnetComPortSession* session,
                                double settleSeconds, const std::vector<std::string>& notes);

// A connection made ready for a frame: over raw TCP the settle time waited
// out, over RFC 2217 the session negotiated (nothing of a frame goes out
// before the server has set the line). `inUse`: the server closed it
// first, so another client has the port; `session` and `notes` are those
// of RFC 2217.
struct ReadiedConnection {
  bool inUse = false;
  std::optional<TelnetComPortSession> session;
  std::vector<std::string> notes;
};

struct ReadyBounds {
  double settleSeconds = kNetworkSettleSeconds;
  double firstAnswerSeconds = kTelnetFirstAnswerSeconds;
  double confirmationSeconds = kTelnetConfirmationSeconds;
};

Result<ReadiedConnection> ReadyForAFrame(const std::string& device, bool rfc2217,
                                         const ConnectedSocket& socket, const ReadyBounds& bounds);

// The facts of a network line opened after `tries` tries and `waited`
// seconds of the exclusive-use wait.
LineFacts OpenedNetworkLineFacts(const std::string& connectedTo, int tries, double waited,
                                 const ReadiedConnection& readied, double settleSeconds);

}  // namespace velmorat
