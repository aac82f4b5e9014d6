/*
 * Translates between a telnet connection and the line's plain bytes. Take keeps its state between
 * calls, so a command may be split over two reads; once in kData it stays there. TelnetAnswer
 * holds no state.
 */
#include "tools/sim/telnet.h"

namespace velmorat::sim {

namespace {

constexpr unsigned char kIac = 0xFF;
constexpr unsigned char kBreak = 0xF3;
constexpr unsigned char kSubnegotiationEnd = 0xF0;
constexpr unsigned char kSubnegotiationStart = 0xFA;
constexpr unsigned char kWill = 0xFB;  // WILL, WONT, DO and DONT, up to 0xFE, name an option

}  // namespace

std::string TelnetReader::Take(std::string_view received) {
  std::string data;
  for (const char c : received) {
    const auto byte = static_cast<unsigned char>(c);
    switch (state_) {
      case State::kData:
        data += c;
        break;
      case State::kOpening:
        if (byte == kIac) {
          state_ = State::kCommand;
        } else {
          data += c;
          state_ = State::kData;
        }
        break;
      case State::kCommand:
        // A doubled 0xFF is one data byte, so it ends the negotiation too.
        if (byte == kIac) {
          data += c;
          state_ = State::kData;
        } else if (byte >= kWill) {
          state_ = State::kOption;
        } else if (byte == kSubnegotiationStart) {
          state_ = State::kSubnegotiation;
        } else {
          state_ = State::kOpening;
        }
        break;
      case State::kOption:
        state_ = State::kOpening;
        break;
      case State::kSubnegotiation:
        if (byte == kIac) state_ = State::kSubnegotiationCommand;
        break;
      case State::kSubnegotiationCommand:
        // Only 0xFF 0xF0 closes the block; any other pair is skipped as its content.
        state_ = byte == kSubnegotiationEnd ? State::kOpening : State::kSubnegotiation;
        break;
    }
  }
  return data;
}

std::string TelnetAnswer(std::string_view bytes, const std::vector<std::size_t>& breaksBefore) {
  std::string wire;
  auto nextBreak = breaksBefore.begin();
  // Runs one step past the last byte so that a break behind it is still sent: empty bytes with a
  // break at 0 give FF F3. The indices must ascend, since one that never matches holds back those
  // after it.
  for (std::size_t i = 0; i <= bytes.size(); ++i) {
    for (; nextBreak != breaksBefore.end() && *nextBreak == i; ++nextBreak) {
      wire += static_cast<char>(kIac);
      wire += static_cast<char>(kBreak);
    }
    if (i == bytes.size()) break;
    wire += bytes[i];
    if (static_cast<unsigned char>(bytes[i]) == kIac) wire += bytes[i];
  }
  return wire;
}

}  // namespace velmorat::sim
