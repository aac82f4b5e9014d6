// Cuts the byte stream from the driver into transmissions: every CR ends
// one (the CR itself belongs to none). A stream that goes on too long
// without a CR is cut there, as a register's receive buffer would be.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace velmorat::sim {

inline constexpr std::size_t kMaxTransmission = 1024;

struct Split {
  std::vector<std::string> transmissions;  // complete ones, oldest first
  // For each of them, where in `arrived` the byte that ended it stands: its
  // CR, or the byte that found the buffer full. A paced line has taken the
  // transmission once that byte is through.
  std::vector<std::size_t> ends;
  std::string rest;  // bytes still waiting for their CR
};

Split SplitTransmissions(std::string_view waiting, std::string_view arrived);

}  // namespace velmorat::sim
