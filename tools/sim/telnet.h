// The telnet that a virtual machine's serial port speaks on its socket
// (QEMU's telnet chardev as a server): it opens with its option
// negotiation, then passes the guest's bytes through unchanged, 0xFF
// included; towards the guest it takes a doubled 0xFF for one 0xFF, and
// a telnet BREAK for a break on the guest's line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace velmorat::sim {

// Takes the bytes of the connection and gives the line's bytes: the
// server's opening negotiation is dropped, everything after its first byte
// of data is data.
class TelnetReader {
 public:
  std::string Take(std::string_view received);

 private:
  enum class State { kOpening, kCommand, kOption, kSubnegotiation, kSubnegotiationCommand, kData };
  State state_ = State::kOpening;
};

// The answer bytes as they go on the connection: each 0xFF doubled, and a
// telnet BREAK right before bytes[i] for each i of `breaksBefore`.
std::string TelnetAnswer(std::string_view bytes, const std::vector<std::size_t>& breaksBefore);

}  // namespace velmorat::sim
