#include "tools/sim/transmission_splitter.h"

#include "tools/sim/frame_decoder.h"

namespace velmorat::sim {

Split SplitTransmissions(std::string_view waiting, std::string_view arrived) {
  Split split;
  split.rest = std::string(waiting);
  for (const char c : arrived) {
    if (static_cast<unsigned char>(c) == kCr) {
      split.transmissions.push_back(std::move(split.rest));
      split.rest.clear();
      continue;
    }
    if (split.rest.size() == kMaxTransmission) {
      split.transmissions.push_back(std::move(split.rest));
      split.rest.clear();
    }
    split.rest += c;
  }
  return split;
}

}  // namespace velmorat::sim
