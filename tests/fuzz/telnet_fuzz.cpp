// The com-port Telnet session on whatever a server might send, in whatever
// pieces the connection hands it over. However the stream is cut, the
// session must make the same of it; it must never pass on data before it is
// ready, answer more than a bounded number of bytes, let its count of
// awaited confirmations rise, or leave a state it has ended in.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "serial/telnet.h"

namespace {

using velmorat::TelnetComPortSession;
using velmorat::TelnetSessionState;
using velmorat::TelnetTaken;

// The settings (8 subnegotiations) and the purge, the most the session sends
// on one server byte beyond a single option answer.
constexpr std::size_t kMostReplyToOneByte = 128;
// Each option answered at most once per direction, plus the above.
constexpr std::size_t kMostReplyInAll = 2 * 256 * 3 + kMostReplyToOneByte;

// A server that agrees to everything, so that the input can reach the data
// and the line states of a ready session as well as the negotiation.
std::string AgreeingServer() {
  const auto sub = [](std::initializer_list<unsigned char> body) {
    std::string s = "\xFF\xFA\x2C";
    s.append(body.begin(), body.end());
    return s + "\xFF\xF0";
  };
  return std::string("\xFF\xFD\x2C") + sub({101, 0x00, 0x00, 0x25, 0x80}) + sub({102, 8}) +
         sub({103, 1}) + sub({104, 1}) + sub({105, 1}) + sub({112, 3});
}

[[noreturn]] void Finding(const char* what, std::string_view stream,
                          const std::vector<std::size_t>& cuts) {
  std::fprintf(stderr, "FINDING: %s\n  stream (hex):", what);
  for (const char c : stream) std::fprintf(stderr, " %02X", static_cast<unsigned char>(c));
  std::fprintf(stderr, "\n  cut at:");
  for (const std::size_t cut : cuts) std::fprintf(stderr, " %zu", cut);
  std::fprintf(stderr, "\n");
  std::abort();
}

struct Outcome {
  TelnetTaken taken;
  TelnetSessionState state = TelnetSessionState::kNegotiating;
  std::string reason;
  int awaited = 0;
};

void Append(TelnetTaken& all, const TelnetTaken& part) {
  all.data.insert(all.data.end(), part.data.begin(), part.data.end());
  all.reply += part.reply;
  all.notes.insert(all.notes.end(), part.notes.begin(), part.notes.end());
}

bool Later(TelnetSessionState before, TelnetSessionState after) {
  if (before == after) return true;
  return before == TelnetSessionState::kNegotiating || after == TelnetSessionState::kRefused;
}

// Feeds the stream cut at `cuts`, checking the bounds on every piece.
Outcome TakeInPieces(std::string_view stream, const std::vector<std::size_t>& cuts) {
  TelnetComPortSession session;
  session.Opening();
  Outcome out;
  std::size_t from = 0;
  for (std::size_t i = 0; i <= cuts.size(); ++i) {
    const std::size_t to = i < cuts.size() ? cuts[i] : stream.size();
    const std::string_view piece = stream.substr(from, to - from);
    const TelnetSessionState before = session.State();
    const int awaitedBefore = session.ConfirmationsAwaited();
    const TelnetTaken part = session.Take(piece);
    if (part.reply.size() > kMostReplyToOneByte + 3 * piece.size()) {
      Finding("a reply longer than the bound for its input", stream, cuts);
    }
    if (part.notes.size() > piece.size() + 1) Finding("more notes than bytes", stream, cuts);
    if (session.ConfirmationsAwaited() > awaitedBefore) {
      Finding("the awaited confirmations rose", stream, cuts);
    }
    if (!Later(before, session.State())) Finding("the state went back", stream, cuts);
    if (piece.size() == 1 && !part.data.empty() && before != TelnetSessionState::kReady) {
      Finding("data before the session was ready", stream, cuts);
    }
    if (part.data.size() > piece.size()) Finding("more data than bytes", stream, cuts);
    Append(out.taken, part);
    from = to;
  }
  out.state = session.State();
  out.reason = session.RefusalReason();
  out.awaited = session.ConfirmationsAwaited();
  if (out.state == TelnetSessionState::kRefused && out.reason.empty()) {
    Finding("refused without a reason", stream, cuts);
  }
  if (out.state == TelnetSessionState::kNegotiating && out.awaited <= 0) {
    Finding("negotiating with nothing awaited", stream, cuts);
  }
  if (out.state != TelnetSessionState::kNegotiating && out.awaited != 0) {
    Finding("awaiting confirmations after negotiating", stream, cuts);
  }
  if (out.taken.reply.size() > kMostReplyInAll) Finding("the replies are unbounded", stream, cuts);
  return out;
}

bool Same(const Outcome& a, const Outcome& b) {
  return a.taken.data == b.taken.data && a.taken.reply == b.taken.reply && a.state == b.state &&
         a.reason == b.reason && a.awaited == b.awaited;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider provider(data, size);
  const bool agreeing = provider.ConsumeBool();
  const std::size_t cutCount = provider.ConsumeIntegralInRange<std::size_t>(0, 12);
  std::vector<std::uint16_t> points;
  for (std::size_t i = 0; i < cutCount; ++i) {
    points.push_back(provider.ConsumeIntegral<std::uint16_t>());
  }
  std::string stream = agreeing ? AgreeingServer() : std::string();
  stream += provider.ConsumeRemainingBytesAsString();

  std::vector<std::size_t> cuts;
  for (const std::uint16_t p : points) cuts.push_back(p % (stream.size() + 1));
  std::sort(cuts.begin(), cuts.end());
  std::vector<std::size_t> everyByte;
  for (std::size_t i = 1; i < stream.size(); ++i) everyByte.push_back(i);

  const Outcome whole = TakeInPieces(stream, {});
  if (!Same(whole, TakeInPieces(stream, cuts))) {
    Finding("taking in pieces differs from taking in one", stream, cuts);
  }
  if (!Same(whole, TakeInPieces(stream, everyByte))) {
    Finding("taking a byte at a time differs from taking in one", stream, cuts);
  }
  if (agreeing && whole.state == TelnetSessionState::kNegotiating) {
    Finding("an agreeing server left the session negotiating", stream, cuts);
  }
  return 0;
}
