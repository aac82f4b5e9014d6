// What the simulated register counts while it runs: the answers it gave,
// what it accepted, and the sum of quantity x price over the article lines
// it accepted (answered with ESC), per receipt and over the whole run.
#pragma once

#include <optional>
#include <string>

#include "tools/sim/answer_script.h"
#include "tools/sim/exact_decimal.h"
#include "tools/sim/frame_decoder.h"

namespace velmorat::sim {

// An exact sum of amounts, and how many amounts it could not include
// because their decimal point was not known.
struct AmountSum {
  ExactDecimal total;
  int places = 0;  // the most decimals of an amount in it: the sum shows at least these
  int counted = 0;
  int unknown = 0;

  void Include(const std::optional<ExactDecimal>& amount, std::optional<int> amountPlaces);
  std::string Text() const;  // "15.625", "15.625 and 1 unknown"
};

struct Tally {
  int transmissions = 0;
  int esc = 0;
  int nak = 0;
  int silent = 0;
  int bursts = 0;  // answers of several bytes in one go, no break before them
  int breaks = 0;  // answers with a break, bytes or none behind it
  int malformed = 0;
  // Accepted: answered with ESC.
  int articleLines = 0;
  int textLines = 0;
  int closings = 0;
  int emptyCommands = 0;
  AmountSum receipt;   // the article lines since the last accepted closing
  AmountSum lines;     // every accepted article line
  AmountSum payments;  // the sums of the accepted closings that carry one
};

// Counts one transmission and its answer. The register takes a transmission
// as accepted when the last byte it answers is ESC. For an article or a closing that
// checks out it gives the receipt's sum as it stands after the answer (for
// an accepted closing: the sum of the receipt it closed, before the next
// one starts).
std::optional<AmountSum> Count(Tally& tally, const Decoded& decoded, const Answer& answer);

}  // namespace velmorat::sim
