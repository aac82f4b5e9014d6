// The register's line over a Telnet connection to a network serial server
// (`rfc2217://HOST:PORT`): the client's side of the com-port option.
//
// Pure code: the network line hands the session what it read from the
// connection and sends what the session gives back; nothing here touches a
// socket or a clock. The session asks for the register's line as the local
// line sets it (9600 baud, 8 data bits, no parity, 1 stop bit, no flow
// control, DTR on, RTS off), asks to hear of framing, parity, overrun and
// break errors, and purges the server's buffers, so that what the server
// held before this run is not taken for the register's answer.
//
// Line errors the server reports. The local line puts a damaged byte in the
// stream as a byte with bit 7 set and its lineError flag (serial/line_marks.h),
// and the receive queue fails the next read with "Device I/O error" when one
// came (serial/receive_queue.h); an overrun the driver counts does the same.
// A NOTIFY-LINESTATE with a framing, parity, overrun or break bit set says
// that something the register sent was damaged or lost just before it, but
// not which byte: the session puts one marked byte, 0x80 with lineError, at
// that point of the data, which is what a break gives on the local line.
// One report with several bits set is one marked byte: the exchange fails
// the read once either way. A report before the session is ready belongs to
// the server's stale input and is dropped with it.
//
// Option negotiation. The session asks for BINARY both ways and offers the
// com-port option; it takes the server's BINARY and SUPPRESS-GO-AHEAD, and
// answers every other option the server asks for or offers with one refusal
// (WONT or DONT), never twice for the same option, so that no pair of
// programs can keep each other negotiating. A server that refuses BINARY or
// the com-port option, or that confirms a setting other than the one asked
// for, refuses the session, at any time: a line that stops being the one
// asked for is no line for the register.
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "serial/line_marks.h"

namespace velmorat {

// 0xFF in data doubled, for writing data bytes on a Telnet connection.
std::string TelnetEscaped(std::string_view data);

// What the session made of bytes from the server.
struct TelnetTaken {
  std::vector<ReceivedByte> data;  // the register's bytes: IAC IAC undoubled; a line error that the
                                   // server reported (NOTIFY-LINESTATE) marked as the line marks
                                   // rules say
  std::string reply;  // bytes to send to the server now (answers to its options, the next
                      // step of the negotiation), already framed and escaped
  std::vector<std::string> notes;  // what came, in words, for the trace ("server confirmed 9600
                                   // baud")
};

enum class TelnetSessionState { kNegotiating, kReady, kRefused };

// The longest subnegotiation the session keeps; the com-port option's
// answers need six bytes. A longer one is skipped to its end unread.
inline constexpr std::size_t kTelnetSubnegotiationLimit = 64;

// The client's side of an RFC 2217 session for the register's line: BINARY both ways,
// COM-PORT-OPTION, 9600 baud, 8 data bits, no parity, 1 stop bit, no flow control,
// DTR on, RTS off, a line-state mask for framing/parity/overrun/break, and a purge of
// the server's buffers. Ready once the baud rate, data size, parity, stop size, flow
// control and the purge are confirmed with the values asked for; refused when the
// server refuses COM-PORT-OPTION or BINARY, or confirms another value (the reason
// says which). Replies to DTR/RTS are not waited for; they are noted when they come.
// Every buffer is bounded: no option or subnegotiation from the server can grow one
// without limit or make the reader loop.
class TelnetComPortSession {
 public:
  // What the client sends first, on connect.
  std::string Opening();
  // Takes bytes from the server, in any split.
  TelnetTaken Take(std::string_view received);
  TelnetSessionState State() const;
  std::string RefusalReason() const;  // when kRefused
  // How many confirmations the session still waits for; the line gives each 0.5 s
  // (it restarts its 0.5 s bound whenever this number falls).
  int ConfirmationsAwaited() const;
  // Data that came before kReady is the server's stale input and is dropped by the
  // session itself (never in TelnetTaken::data).

 private:
  // Where in the server's stream the bytes taken so far have left the reader.
  enum class Reading {
    kData,
    kCommand,     // IAC seen
    kOption,      // IAC WILL/WONT/DO/DONT seen; the option follows
    kSubOption,   // IAC SB seen; the option follows
    kSub,         // inside a subnegotiation
    kSubCommand,  // IAC seen inside a subnegotiation
  };

  // The settings the session waits to see confirmed before it purges.
  enum Setting { kBaud, kDataSize, kParity, kStopSize, kFlow, kSettingCount };

  void TakeByte(unsigned char byte, TelnetTaken& taken);
  void TakeNegotiation(unsigned char verb, unsigned char option, TelnetTaken& taken);
  void TakeSubnegotiation(TelnetTaken& taken);
  void TakeComPortAnswer(unsigned char command, std::string_view value, TelnetTaken& taken);
  void TakeSetting(Setting setting, bool asked, std::string_view value, TelnetTaken& taken);
  void TakeControl(unsigned char value, TelnetTaken& taken);
  void TakeLineState(unsigned char value, TelnetTaken& taken);
  void TakePurge(std::string_view value, TelnetTaken& taken);
  void SendSettings(TelnetTaken& taken);
  void PurgeWhenConfirmed(TelnetTaken& taken);
  void Refuse(std::string reason, TelnetTaken& taken);

  TelnetSessionState state_ = TelnetSessionState::kNegotiating;
  std::string refusal_;
  Reading reading_ = Reading::kData;
  unsigned char verb_ = 0;
  std::array<unsigned char, kTelnetSubnegotiationLimit> sub_{};
  std::size_t subLength_ = 0;
  bool subTooLong_ = false;
  std::size_t staleDropped_ = 0;
  bool comPortAgreed_ = false;
  bool purgeSent_ = false;
  std::array<bool, kSettingCount> confirmed_{};
  // Options already answered, one set per direction, so that each answer
  // goes out at most once.
  std::bitset<256> answeredOffer_;    // the server's WILL/WONT
  std::bitset<256> answeredRequest_;  // the server's DO/DONT
};

}  // namespace velmorat
