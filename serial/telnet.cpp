/*
 * Plays the client in a Telnet session that sets up a serial port on a network server, as pure
 * code that is given bytes and hands back bytes. Take() runs a byte-wise parser whose place is
 * kept between calls, and collects serial data, replies to send and notes in one result. The steps
 * follow each other: the server's agreement to the com-port option brings out the settings, their
 * confirmations bring out a purge, and the purge's answer makes the session ready. Serial data is
 * handed on only from then. A setting confirmed with another value than asked for ends the session
 * as refused.
 */
#include "serial/telnet.h"

#include <cstdint>
#include <utility>

namespace velmorat {

namespace {

// Telnet's commands (RFC 854) and the options the session knows.
constexpr unsigned char kIac = 255;
// WILL and WONT speak of the sender's own side, DO and DONT of the receiver's. An offer is
// therefore answered with DO or DONT, and a request with WILL or WONT.
constexpr unsigned char kDont = 254;
constexpr unsigned char kDo = 253;
constexpr unsigned char kWont = 252;
constexpr unsigned char kWill = 251;
constexpr unsigned char kSb = 250;
constexpr unsigned char kSe = 240;

constexpr unsigned char kBinary = 0;
constexpr unsigned char kSuppressGoAhead = 3;
constexpr unsigned char kComPort = 44;

// The com-port option's commands (RFC 2217) as the client sends them; the
// server answers each with its number plus kServerAnswer.
constexpr unsigned char kSignature = 0;
constexpr unsigned char kSetBaudRate = 1;
constexpr unsigned char kSetDataSize = 2;
constexpr unsigned char kSetParity = 3;
constexpr unsigned char kSetStopSize = 4;
constexpr unsigned char kSetControl = 5;
constexpr unsigned char kNotifyLineState = 6;
constexpr unsigned char kNotifyModemState = 7;
constexpr unsigned char kFlowControlSuspend = 8;
constexpr unsigned char kFlowControlResume = 9;
constexpr unsigned char kSetLineStateMask = 10;
constexpr unsigned char kSetModemStateMask = 11;
constexpr unsigned char kPurgeData = 12;
constexpr unsigned char kServerAnswer = 100;

// What the session asks of the server's port. Flow control, DTR and RTS are all values of the one
// control command, so their numbers must be told apart by range when the answer comes back. The
// session gets ready only once the server has confirmed the rate, data size, parity, stop size and
// flow control with these very values.
constexpr std::uint32_t kBaudRate = 9600;
constexpr unsigned char kDataBits = 8;
constexpr unsigned char kNoParity = 1;
constexpr unsigned char kOneStopBit = 1;
constexpr unsigned char kNoFlowControl = 1;
constexpr unsigned char kDtrOn = 8;
constexpr unsigned char kRtsOff = 12;
constexpr unsigned char kPurgeBoth = 3;

// NOTIFY-LINESTATE's bits for a damaged or lost byte.
constexpr unsigned char kBreakDetected = 0x10;
constexpr unsigned char kFramingError = 0x08;
constexpr unsigned char kParityError = 0x04;
constexpr unsigned char kOverrunError = 0x02;
// The bits join to 0x1E. The same value is sent to the server as its reporting mask and used to
// filter what it reports, so the two cannot drift apart.
constexpr unsigned char kLineErrors = kBreakDetected | kFramingError | kParityError | kOverrunError;

// What a break gives on the local line (serial/line_marks.h).
constexpr ReceivedByte kReportedLineError{0x80, true};

std::string Command(unsigned char verb, unsigned char option) {
  return std::string{static_cast<char>(kIac), static_cast<char>(verb), static_cast<char>(option)};
}

// Wraps one command as IAC SB, option, command, value, IAC SE. For 9600 baud that is 255 250 44 1,
// then 0 0 37 128, then 255 240. Only the value is escaped: a 255 in it would otherwise be read as
// the start of the end mark, while the command numbers are all far below 255.
std::string ComPortCommand(unsigned char command, std::string_view value) {
  std::string framed{static_cast<char>(kIac), static_cast<char>(kSb), static_cast<char>(kComPort),
                     static_cast<char>(command)};
  framed += TelnetEscaped(value);
  framed += static_cast<char>(kIac);
  framed += static_cast<char>(kSe);
  return framed;
}

std::string OneByte(unsigned char value) { return std::string(1, static_cast<char>(value)); }

std::string OptionName(unsigned char option) {
  switch (option) {
    case kBinary:
      return "binary transmission";
    case 1:
      return "echo";
    case kSuppressGoAhead:
      return "suppress-go-ahead";
    case kComPort:
      return "the com-port option";
    default:
      return "option " + std::to_string(option);
  }
}

// TakeSetting compares these words, not the numbers, to judge the server's answer. Each value must
// therefore keep a name of its own; the number in the default case sees to that for unknown ones.
std::string ParityName(unsigned char parity) {
  switch (parity) {
    case 1:
      return "no parity";
    case 2:
      return "odd parity";
    case 3:
      return "even parity";
    case 4:
      return "mark parity";
    case 5:
      return "space parity";
    default:
      return "parity " + std::to_string(parity);
  }
}

// Compared as text like the parity names: an answer of 0 reads "stop size 0", differs from "1 stop
// bit" and is refused.
std::string StopSizeName(unsigned char stopSize) {
  switch (stopSize) {
    case 1:
      return "1 stop bit";
    case 2:
      return "2 stop bits";
    case 3:
      return "1.5 stop bits";
    default:
      return "stop size " + std::to_string(stopSize);
  }
}

// Called with values up to 3 only, so the default case serves 0.
std::string FlowName(unsigned char flow) {
  switch (flow) {
    case 1:
      return "no flow control";
    case 2:
      return "XON/XOFF flow control";
    case 3:
      return "hardware flow control";
    default:
      return "flow control " + std::to_string(flow);
  }
}

// Gets the values above 3, those that TakeControl does not treat as flow control.
std::string ControlName(unsigned char value) {
  switch (value) {
    case 5:
      return "break on";
    case 6:
      return "break off";
    case kDtrOn:
      return "DTR on";
    case 9:
      return "DTR off";
    case 11:
      return "RTS on";
    case kRtsOff:
      return "RTS off";
    default:
      return "control " + std::to_string(value);
  }
}

std::string PurgeName(unsigned char value) {
  switch (value) {
    case 1:
      return "its receive buffer";
    case 2:
      return "its transmit buffer";
    case kPurgeBoth:
      return "both buffers";
    default:
      return "buffer " + std::to_string(value);
  }
}

// Several bits may be set at once: 0x0A gives "framing error, overrun". With no known bit set the
// text is empty, so the caller checks that first.
std::string LineErrorNames(unsigned char value) {
  std::string names;
  const auto add = [&names](const char* name) {
    if (!names.empty()) names += ", ";
    names += name;
  };
  if (value & kFramingError) add("framing error");
  if (value & kParityError) add("parity error");
  if (value & kOverrunError) add("overrun");
  if (value & kBreakDetected) add("break");
  return names;
}

std::string Hex(unsigned char value) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  // The high four bits give the first digit and the low four the second: 0x1E picks entries 1 and
  // 14, "1" and "E".
  return std::string{'0', 'x', kDigits[value >> 4], kDigits[value & 0x0F]};
}

}  // namespace

// Doubles each 255, since a single one starts a Telnet command: 65 255 66 becomes 65 255 255 66.
// The reserved size is only a start; the string grows when something is doubled.
std::string TelnetEscaped(std::string_view data) {
  std::string escaped;
  escaped.reserve(data.size());
  for (const char c : data) {
    escaped += c;
    if (static_cast<unsigned char>(c) == kIac) escaped += c;
  }
  return escaped;
}

std::string TelnetComPortSession::Opening() {
  // Binary is asked for in both directions, the session's with WILL and the server's with DO. The
  // com-port option is offered with WILL, so the server agrees to it with DO, which is the answer
  // that TakeNegotiation looks for.
  return Command(kWill, kBinary) + Command(kDo, kBinary) + Command(kWill, kComPort);
}

TelnetSessionState TelnetComPortSession::State() const { return state_; }

std::string TelnetComPortSession::RefusalReason() const { return refusal_; }

// Counts the steps left before the session is ready: the agreement to the option, each setting not
// yet confirmed, and the purge. Once the option is agreed and two settings are open, that is 0 + 2
// + 1 = 3. The purge counts to the end, because its answer is what ends the negotiating.
int TelnetComPortSession::ConfirmationsAwaited() const {
  if (state_ != TelnetSessionState::kNegotiating) return 0;
  int awaited = comPortAgreed_ ? 0 : 1;
  for (const bool confirmed : confirmed_) awaited += confirmed ? 0 : 1;
  return awaited + 1;  // the purge
}

TelnetTaken TelnetComPortSession::Take(std::string_view received) {
  TelnetTaken taken;
  // Counted afresh for each call, so one note sums up the call's dropped bytes instead of one note
  // for each byte.
  staleDropped_ = 0;
  for (const char c : received) {
    // A refusal is final: the rest of this input is left unread, and a later call gives back an
    // empty result.
    if (state_ == TelnetSessionState::kRefused) break;
    TakeByte(static_cast<unsigned char>(c), taken);
  }
  if (staleDropped_ > 0) {
    taken.notes.push_back("dropped " + std::to_string(staleDropped_) +
                          " bytes the server held before the line was ready");
  }
  return taken;
}

void TelnetComPortSession::TakeByte(unsigned char byte, TelnetTaken& taken) {
  // The state is looked at for each byte. When one buffer holds old data, the purge's answer and
  // new data, the old part is dropped and the new part is kept.
  const auto data = [&](unsigned char value) {
    if (state_ == TelnetSessionState::kReady) {
      taken.data.push_back({value, false});
    } else {
      ++staleDropped_;
    }
  };
  switch (reading_) {
    case Reading::kData:
      if (byte == kIac) {
        reading_ = Reading::kCommand;
      } else {
        data(byte);
      }
      return;
    case Reading::kCommand:
      // Back to data is the default, so a command without an operand ends here; those that need
      // more bytes choose their own state below.
      reading_ = Reading::kData;
      if (byte == kIac) {
        // A doubled 255 stands for one data byte of that value, the reverse of TelnetEscaped.
        data(kIac);
      } else if (byte == kWill || byte == kWont || byte == kDo || byte == kDont) {
        verb_ = byte;
        reading_ = Reading::kOption;
      } else if (byte == kSb) {
        reading_ = Reading::kSubOption;
      }
      // Every other command (NOP, GA, a stray SE, ...) asks nothing of the
      // register's line.
      return;
    case Reading::kOption:
      reading_ = Reading::kData;
      TakeNegotiation(verb_, byte, taken);
      return;
    case Reading::kSubOption:
      // The option number is kept as the first byte of the buffer, so the length is at least 1
      // whenever a subnegotiation is taken.
      sub_[0] = byte;
      subLength_ = 1;
      subTooLong_ = false;
      reading_ = Reading::kSub;
      return;
    case Reading::kSub:
      if (byte == kIac) {
        reading_ = Reading::kSubCommand;
        return;
      }
      break;
    case Reading::kSubCommand:
      if (byte == kSe) {
        // The state is set before the subnegotiation is acted on, so the next byte is read as data
        // whatever comes of it.
        reading_ = Reading::kData;
        TakeSubnegotiation(taken);
        return;
      }
      if (byte != kIac) {
        // A command inside a subnegotiation ends it unfinished: what was
        // kept of it is not taken, and the command is read as a command.
        taken.notes.push_back("server broke off a subnegotiation");
        reading_ = Reading::kCommand;
        // This goes one level deep at most, since the command state never calls back into this
        // method.
        TakeByte(byte, taken);
        return;
      }
      // A doubled 255 inside a value is one byte of it; the switch is left so that the byte is
      // stored below.
      reading_ = Reading::kSub;
      break;
  }
  // A byte of a subnegotiation's value.
  if (subLength_ < sub_.size()) {
    sub_[subLength_++] = byte;
  } else {
    subTooLong_ = true;
  }
}

// Splits the verb into two questions: whose side it speaks of, and whether it turns the option on.
// WILL is an offer and a yes, DONT a request and a no.
void TelnetComPortSession::TakeNegotiation(unsigned char verb, unsigned char option,
                                           TelnetTaken& taken) {
  const bool offer = verb == kWill || verb == kWont;
  const bool yes = verb == kWill || verb == kDo;
  const std::string name = OptionName(option);
  // The com-port option counts here only as DO or DONT, the answers to the session's own offer. A
  // server that offers the option itself with WILL falls through to the rest and gets a DONT.
  if (option == kBinary || (option == kComPort && !offer)) {
    if (!yes) {
      Refuse("the server refused " + name, taken);
      return;
    }
    if (option == kComPort) {
      // A repeated DO must not send the settings a second time.
      if (comPortAgreed_) return;
      comPortAgreed_ = true;
      taken.notes.push_back("server agreed to the com-port option");
      SendSettings(taken);
    } else {
      // No reply is due, because the opening already asked for binary both ways. The agreement is
      // only noted and readiness does not wait for it, but a refusal ends the session.
      taken.notes.push_back(offer ? "server sends in binary" : "server takes binary");
    }
    return;
  }
  // Offers and requests are remembered apart, and each option is answered once in each direction.
  // A server's first WILL for echo gets a DONT, the second gets silence, which keeps two sides
  // from answering each other without end.
  std::bitset<256>& answered = offer ? answeredOffer_ : answeredRequest_;
  // The server turning an option off, or asking the session to, needs no
  // answer from a session that never turns anything else on.
  if (!yes || answered[option]) return;
  answered[option] = true;
  if (option == kSuppressGoAhead) {
    taken.notes.push_back(std::string("server ") + (offer ? "offers " : "asks for ") + name +
                          "; taken");
    taken.reply += Command(offer ? kDo : kWill, option);
    return;
  }
  taken.notes.push_back(std::string("server ") + (offer ? "offers " : "asks for ") + name +
                        "; refused");
  taken.reply += Command(offer ? kDont : kWont, option);
}

// The buffer holds the option, then the command, then the value. The order of the checks matters:
// a value cut short must not be judged, and the command byte may be left over from an earlier
// subnegotiation unless the length is at least 2.
void TelnetComPortSession::TakeSubnegotiation(TelnetTaken& taken) {
  if (subTooLong_) {
    taken.notes.push_back("dropped a subnegotiation longer than " +
                          std::to_string(kTelnetSubnegotiationLimit) + " bytes");
    return;
  }
  if (sub_[0] != kComPort) {
    taken.notes.push_back("server sent a subnegotiation of " + OptionName(sub_[0]) + "; not taken");
    return;
  }
  if (subLength_ < 2) {
    taken.notes.push_back("server sent an empty com-port subnegotiation");
    return;
  }
  // The view points into the parser's buffer, which the next subnegotiation overwrites, so it must
  // be used up within this call.
  const std::string_view value(reinterpret_cast<const char*>(sub_.data()) + 2, subLength_ - 2);
  TakeComPortAnswer(sub_[1], value, taken);
}

void TelnetComPortSession::TakeComPortAnswer(unsigned char command, std::string_view value,
                                             TelnetTaken& taken) {
  // Answers are the client's numbers plus 100: 101 answers the baud rate command 1. Anything lower
  // is not an answer and would turn negative in the subtraction below.
  if (command < kServerAnswer) {
    taken.notes.push_back("server sent the client's com-port command " + std::to_string(command) +
                          "; not taken");
    return;
  }
  // The settings go out in the same step as the agreement, so agreed also means asked.
  const bool asked = comPortAgreed_;
  // Checks the length before the first byte is read, since an empty value has none. A wrong length
  // ends the session.
  const auto oneByte = [&](const char* what) {
    if (value.size() == 1) return true;
    Refuse(std::string("the server's answer to ") + what + " has " + std::to_string(value.size()) +
               " bytes, not 1",
           taken);
    return false;
  };
  switch (command - kServerAnswer) {
    case kSignature:
      taken.notes.push_back("server signature of " + std::to_string(value.size()) + " bytes");
      return;
    case kSetBaudRate:
      TakeSetting(kBaud, asked, value, taken);
      return;
    case kSetDataSize:
      TakeSetting(kDataSize, asked, value, taken);
      return;
    case kSetParity:
      TakeSetting(kParity, asked, value, taken);
      return;
    case kSetStopSize:
      TakeSetting(kStopSize, asked, value, taken);
      return;
    case kSetControl:
      if (oneByte("the control setting")) TakeControl(static_cast<unsigned char>(value[0]), taken);
      return;
    case kNotifyLineState:
      if (oneByte("the line state")) TakeLineState(static_cast<unsigned char>(value[0]), taken);
      return;
    case kNotifyModemState:
      // Nothing depends on the modem state, so a report of another length is passed over without
      // ending the session.
      if (value.size() == 1) {
        taken.notes.push_back("server reports modem state " +
                              Hex(static_cast<unsigned char>(value[0])));
      }
      return;
    case kFlowControlSuspend:
      taken.notes.push_back("server asks to suspend sending");
      return;
    case kFlowControlResume:
      taken.notes.push_back("server asks to resume sending");
      return;
    case kSetLineStateMask:
      taken.notes.push_back("server confirmed the line-state mask");
      return;
    case kSetModemStateMask:
      taken.notes.push_back("server confirmed a modem-state mask");
      return;
    case kPurgeData:
      TakePurge(value, taken);
      return;
    default:
      taken.notes.push_back("server sent com-port answer " + std::to_string(command) +
                            "; not taken");
      return;
  }
}

void TelnetComPortSession::TakeSetting(Setting setting, bool asked, std::string_view value,
                                       TelnetTaken& taken) {
  // The empty entry belongs to flow control, which is confirmed through TakeControl and never
  // comes here.
  static constexpr const char* kWhat[kSettingCount] = {"the baud rate", "the data size",
                                                       "the parity", "the stop size", ""};
  const std::size_t size = setting == kBaud ? 4 : 1;
  // An answer ahead of the question proves nothing about the settings still to be sent, so it must
  // not count as a confirmation.
  if (!asked) {
    taken.notes.push_back(std::string("server reported ") + kWhat[setting] +
                          " before it was asked; not taken");
    return;
  }
  if (value.size() != size) {
    Refuse(std::string("the server's answer to ") + kWhat[setting] + " has " +
               std::to_string(value.size()) + " bytes, not " + std::to_string(size),
           taken);
    return;
  }
  const auto at = [&value](std::size_t i) { return static_cast<unsigned char>(value[i]); };
  std::string set;
  std::string wanted;
  std::string instead;  // what was asked for, as the refusal says it after "not"
  switch (setting) {
    case kBaud: {
      // The rate comes highest byte first: 0 0 37 128 is 37 * 256 + 128 = 9600. Each byte is
      // widened to an unsigned 32-bit number before the shift, since a first byte of 128 or more
      // would overflow a signed int.
      const std::uint32_t baud = (std::uint32_t{at(0)} << 24) | (std::uint32_t{at(1)} << 16) |
                                 (std::uint32_t{at(2)} << 8) | std::uint32_t{at(3)};
      set = std::to_string(baud) + " baud";
      wanted = std::to_string(kBaudRate) + " baud";
      instead = std::to_string(kBaudRate);
      break;
    }
    case kDataSize:
      set = std::to_string(at(0)) + " data bits";
      wanted = std::to_string(kDataBits) + " data bits";
      instead = std::to_string(kDataBits);
      break;
    case kParity:
      set = ParityName(at(0));
      wanted = ParityName(kNoParity);
      instead = "none";
      break;
    case kStopSize:
      set = StopSizeName(at(0));
      wanted = StopSizeName(kOneStopBit);
      instead = "1";
      break;
    case kFlow:
    case kSettingCount:
      return;
  }
  // This holds after the line is ready too: a later report of another value, such as 4800 baud,
  // still refuses the session with "the server set 4800 baud, not 9600".
  if (set != wanted) {
    Refuse("the server set " + set + ", not " + instead, taken);
    return;
  }
  taken.notes.push_back("server confirmed " + set);
  confirmed_[setting] = true;
  PurgeWhenConfirmed(taken);
}

// One command carries both flow control and the modem lines, so the value tells which was
// answered: up to 3 is flow control, which must be confirmed, and anything above is only noted.
void TelnetComPortSession::TakeControl(unsigned char value, TelnetTaken& taken) {
  if (value <= 3) {
    if (!comPortAgreed_) {
      taken.notes.push_back("server reported " + FlowName(value) + " before it was asked");
      return;
    }
    if (value != kNoFlowControl) {
      Refuse("the server set " + FlowName(value) + ", not none", taken);
      return;
    }
    taken.notes.push_back("server confirmed " + FlowName(value));
    confirmed_[kFlow] = true;
    PurgeWhenConfirmed(taken);
    return;
  }
  // DTR, RTS and the break state are not waited for: the register answers
  // or it does not, and the exchange judges that.
  taken.notes.push_back("server set " + ControlName(value));
}

void TelnetComPortSession::TakeLineState(unsigned char value, TelnetTaken& taken) {
  // Other bits are masked away: 0x62 leaves 0x02, an overrun, while 0x60 leaves nothing and is
  // only noted.
  const unsigned char errors = value & kLineErrors;
  if (errors == 0) {
    taken.notes.push_back("server reports line state " + Hex(value));
    return;
  }
  // Data is dropped until the session is ready, so an error in that data must not mark the answer
  // that comes later.
  if (state_ != TelnetSessionState::kReady) {
    taken.notes.push_back("server reported a line error (" + LineErrorNames(errors) +
                          ") before the line was ready; dropped");
    return;
  }
  taken.notes.push_back("server reported a line error (" + LineErrorNames(errors) + ")");
  // The error enters the data as one damaged byte, at the place where the report arrived, however
  // many bits were set. The receive queue then sets its line-error mark from it.
  taken.data.push_back(kReportedLineError);
}

void TelnetComPortSession::TakePurge(std::string_view value, TelnetTaken& taken) {
  // Without this check an early purge answer could make the session ready before the settings are
  // confirmed.
  if (!purgeSent_) {
    taken.notes.push_back("server reported a purge before it was asked; not taken");
    return;
  }
  if (value.size() != 1) {
    Refuse("the server's answer to the purge has " + std::to_string(value.size()) + " bytes, not 1",
           taken);
    return;
  }
  const auto purged = static_cast<unsigned char>(value[0]);
  if (purged != kPurgeBoth) {
    Refuse("the server purged " + PurgeName(purged) + ", not " + PurgeName(kPurgeBoth), taken);
    return;
  }
  // A second purge answer changes nothing, but it has passed the same checks as the first.
  if (state_ == TelnetSessionState::kReady) return;
  taken.notes.push_back("server purged both buffers; the line is ready");
  // Bytes after this answer in the stream are the first to be handed on as data.
  state_ = TelnetSessionState::kReady;
}

// All settings go out in one reply, without waiting between them; the server's answers are matched
// by command number and may come in any order. The baud rate is sent highest byte first.
void TelnetComPortSession::SendSettings(TelnetTaken& taken) {
  const std::string baud{
      static_cast<char>((kBaudRate >> 24) & 0xFF), static_cast<char>((kBaudRate >> 16) & 0xFF),
      static_cast<char>((kBaudRate >> 8) & 0xFF), static_cast<char>(kBaudRate & 0xFF)};
  taken.reply += ComPortCommand(kSetBaudRate, baud);
  taken.reply += ComPortCommand(kSetDataSize, OneByte(kDataBits));
  taken.reply += ComPortCommand(kSetParity, OneByte(kNoParity));
  taken.reply += ComPortCommand(kSetStopSize, OneByte(kOneStopBit));
  taken.reply += ComPortCommand(kSetControl, OneByte(kNoFlowControl));
  taken.reply += ComPortCommand(kSetControl, OneByte(kDtrOn));
  taken.reply += ComPortCommand(kSetControl, OneByte(kRtsOff));
  taken.reply += ComPortCommand(kSetLineStateMask, OneByte(kLineErrors));
}

// Called after each confirmation, and acts on the one that completes the set. The purge comes last
// so that bytes the server received under its old settings are thrown away. The flag keeps a
// setting confirmed again from sending a second purge.
void TelnetComPortSession::PurgeWhenConfirmed(TelnetTaken& taken) {
  if (purgeSent_) return;
  for (const bool confirmed : confirmed_) {
    if (!confirmed) return;
  }
  purgeSent_ = true;
  taken.reply += ComPortCommand(kPurgeData, OneByte(kPurgeBoth));
}

void TelnetComPortSession::Refuse(std::string reason, TelnetTaken& taken) {
  // The note copies the reason before it is moved away on the next line. Replies and notes already
  // collected in this call stay in the result.
  taken.notes.push_back("refused: " + reason);
  refusal_ = std::move(reason);
  state_ = TelnetSessionState::kRefused;
}

}  // namespace velmorat
