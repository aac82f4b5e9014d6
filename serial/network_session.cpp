/*
 * Takes a freshly connected socket to the point where a frame may go out, and converts between the
 * register's bytes and their escaped forms. ReadyForAFrame chooses the path: Settle for raw TCP,
 * Negotiate for RFC 2217, both touching the socket only through the callbacks of ConnectedSocket.
 * A port held by another client comes back as a value, while an end request, a refusal or a
 * missing answer comes back as a Problem. The notes gathered while negotiating travel in
 * ReadiedConnection and later feed the settings text and the facts.
 */
#include "serial/network_session.h"

#include <string>
#include <utility>

namespace velmorat {

namespace {

Problem Unavailable(const std::string& device, const std::string& why) {
  return Problem{failures::kDeviceUnavailable, device + ": " + why, false};
}

}  // namespace

Result<bool> Settle(const std::string& device, const ConnectedSocket& socket, double seconds) {
  const Deadline end = Deadline::FromNow(seconds);
  // The deadline is fixed before the loop, so a server that keeps sending cannot stretch the
  // settle time.
  while (!end.Reached()) {
    const SocketWake seen = socket.awaitInput(end);
    if (seen == SocketWake::kEndRequested)
      return Unavailable(device, "the run was asked to end while connecting");
    if (seen == SocketWake::kTimedOut) break;
    // A readable wake may be nothing but a close, which only the read reveals, so the read's own
    // flag is checked as well as the wake.
    if (socket.readAvailable(false).closed || seen == SocketWake::kClosed) return false;
  }
  // The last look, without waiting, right before the line is handed over.
  return !socket.readAvailable(false).closed;
}

Result<Negotiated> Negotiate(const std::string& device, const ConnectedSocket& socket,
                             TelnetComPortSession& session, double firstAnswerSeconds,
                             double confirmationSeconds) {
  Negotiated negotiated;
  // A failed send counts as a port in use, not as a Problem, whether the connection went or the
  // bound passed.
  if (!socket.sendWhole(session.Opening(), Deadline::FromNow(confirmationSeconds))) {
    negotiated.inUse = true;
    return negotiated;
  }
  int awaited = session.ConfirmationsAwaited();
  bool answered = false;
  // Two bounds take turns here: the first answer gets `firstAnswerSeconds`, and each confirmation
  // after it starts a fresh `confirmationSeconds`. With the defaults that is 2 s, then 0.5 s at a
  // time.
  Deadline end = Deadline::FromNow(firstAnswerSeconds);
  while (session.State() == TelnetSessionState::kNegotiating) {
    const SocketWake seen = socket.awaitInput(end);
    if (seen == SocketWake::kEndRequested)
      return Unavailable(device, "the run was asked to end while connecting");
    if (seen == SocketWake::kTimedOut) {
      if (!answered) {
        return Unavailable(device, "the server did not answer the com-port option within " +
                                       std::to_string(static_cast<int>(firstAnswerSeconds * 1000)) +
                                       " ms (is it an RFC 2217 server?)");
      }
      return Unavailable(device, "the server did not confirm the line's settings within " +
                                     std::to_string(static_cast<int>(confirmationSeconds * 1000)) +
                                     " ms (is it an RFC 2217 server?)");
    }
    // Bytes that came just before a close are still taken, and the refusal is checked before
    // `closed`. A server that refuses and hangs up is thus reported with its reason, not as a port
    // in use.
    Drained drained = socket.readAvailable(true);
    TelnetTaken taken = session.Take(drained.bytes);
    for (std::string& note : taken.notes) negotiated.notes.push_back(std::move(note));
    if (session.State() == TelnetSessionState::kRefused)
      return Unavailable(device, "the server refused the line: " + session.RefusalReason());
    if (drained.closed || !socket.sendWhole(taken.reply, end)) {
      negotiated.inUse = true;
      return negotiated;
    }
    // Only a drop in the awaited count restarts the bound; other Telnet traffic leaves the
    // deadline as it was.
    if (session.ConfirmationsAwaited() < awaited) {
      awaited = session.ConfirmationsAwaited();
      answered = true;
      end = Deadline::FromNow(confirmationSeconds);
    }
  }
  return negotiated;
}

std::string InMarkedForm(std::string_view plain) {
  std::string marked;
  marked.reserve(plain.size());
  for (const char byte : plain) {
    marked += byte;
    // The cast matters where char is signed: there the byte FF is -1 and would never equal 0xFF.
    // 41 FF 42 becomes 41 FF FF 42.
    if (static_cast<unsigned char>(byte) == 0xFF) marked += byte;
  }
  return marked;
}

std::string InMarkedForm(const std::vector<ReceivedByte>& received) {
  std::string marked;
  for (const ReceivedByte& byte : received) {
    // The explicit length 2 keeps the 00, which would otherwise end the literal. A damaged FF goes
    // out as FF 00 FF, its value not doubled; a good one as FF FF.
    if (byte.lineError) marked += std::string("\xFF\x00", 2);
    marked += static_cast<char>(byte.value);
    if (!byte.lineError && byte.value == 0xFF) marked += static_cast<char>(0xFF);
  }
  return marked;
}

// Walks the plain bytes, adding up their escaped size until it passes what was written. For 41 FF
// 42, two escaped bytes written give 1, since the FF is only half out; three give 2.
std::size_t PlainBytesWritten(std::string_view plain, std::size_t escapedWritten) {
  std::size_t escaped = 0;
  std::size_t count = 0;
  for (const char byte : plain) {
    escaped += static_cast<unsigned char>(byte) == 0xFF ? 2 : 1;
    if (escaped > escapedWritten) break;
    ++count;
  }
  return count;
}

// Compares what was written with the escaped size of the whole bytes alone; anything over is the
// first half of an FF. For 41 FF 42, two written against one is true, three against three is
// false. `escapedWritten` must not exceed the full escaped length, or the result is true with no
// half pending.
bool HalfOfADoubledFfWritten(std::string_view plain, std::size_t escapedWritten) {
  const std::size_t whole = PlainBytesWritten(plain, escapedWritten);
  std::size_t escapedWhole = whole;
  for (std::size_t i = 0; i < whole; ++i)
    if (static_cast<unsigned char>(plain[i]) == 0xFF) ++escapedWhole;
  return escapedWritten > escapedWhole;
}

std::string NetworkLineSettings(const std::string& connectedTo, bool rfc2217,
                                const std::vector<std::string>& notes) {
  std::string settings = "network port " + connectedTo;
  if (!rfc2217) return settings + ", raw TCP";
  settings += ", RFC 2217";
  for (const std::string& note : notes) settings += "; " + note;
  return settings;
}

NetworkLineFacts NetworkFactsOf(const std::string& connectedTo, const TelnetComPortSession* session,
                                double settleSeconds, const std::vector<std::string>& notes) {
  NetworkLineFacts facts;
  facts.connectedTo = connectedTo;
  facts.rfc2217 = session != nullptr;
  // Without a session only the settle time is reported; `confirmed` and `purged` keep their
  // defaults.
  if (session == nullptr) {
    facts.settleSeconds = settleSeconds;
    return facts;
  }
  // "server confirmed 9600 baud"; the masks are confirmed too, and are no
  // setting of the line.
  static constexpr std::string_view kConfirmed = "server confirmed ";
  for (const std::string& note : notes) {
    if (note.starts_with(kConfirmed) && !note.ends_with(" mask"))
      facts.confirmed.push_back(note.substr(kConfirmed.size()));
  }
  facts.purged = session->State() == TelnetSessionState::kReady;
  return facts;
}

Result<ReadiedConnection> ReadyForAFrame(const std::string& device, bool rfc2217,
                                         const ConnectedSocket& socket, const ReadyBounds& bounds) {
  ReadiedConnection readied;
  if (!rfc2217) {
    const Result<bool> settled = Settle(device, socket, bounds.settleSeconds);
    if (!settled) return settled.problem();
    // Settle gives true for a connection that stayed open, hence the negation.
    readied.inUse = !*settled;
    return readied;
  }
  TelnetComPortSession session;
  const Result<Negotiated> negotiated =
      Negotiate(device, socket, session, bounds.firstAnswerSeconds, bounds.confirmationSeconds);
  if (!negotiated) return negotiated.problem();
  // The last look, without waiting, right before the line is handed over.
  readied.inUse = negotiated->inUse || socket.readAvailable(false).closed;
  // Returns before the notes and session are handed over, so a port in use carries neither.
  if (readied.inUse) return readied;
  readied.notes = negotiated->notes;
  readied.session = std::move(session);
  return readied;
}

LineFacts OpenedNetworkLineFacts(const std::string& connectedTo, int tries, double waited,
                                 const ReadiedConnection& readied, double settleSeconds) {
  LineFacts facts;
  // The settle time of a port that was free at once is no wait for
  // another program.
  facts.exclusiveUseWaitSeconds = tries == 1 ? 0.0 : waited;
  facts.settings = NetworkLineSettings(connectedTo, readied.session.has_value(), readied.notes);
  // The pointer refers into `readied`, and is null for raw TCP.
  facts.network = NetworkFactsOf(connectedTo, readied.session ? &*readied.session : nullptr,
                                 settleSeconds, readied.notes);
  return facts;
}

}  // namespace velmorat
