/*
 * Extends the waiting bytes with the new ones, cutting as it goes; an empty transmission results
 * from two CRs in a row.
 */
#include "tools/sim/transmission_splitter.h"

#include "tools/sim/frame_decoder.h"

namespace velmorat::sim {

Split SplitTransmissions(std::string_view waiting, std::string_view arrived) {
  Split split;
  split.rest = std::string(waiting);
  for (std::size_t i = 0; i < arrived.size(); ++i) {
    const char c = arrived[i];
    const bool carriageReturn = static_cast<unsigned char>(c) == kCr;
    // At 1024 bytes held, a CR just ends them; another byte also starts the next transmission.
    if (carriageReturn || split.rest.size() == kMaxTransmission) {
      split.transmissions.push_back(std::move(split.rest));
      split.ends.push_back(i);
      split.rest.clear();
    }
    if (!carriageReturn) split.rest += c;
  }
  return split;
}

}  // namespace velmorat::sim
