/*
 * Keeps the run's counts and sums. Count classes the answer first, whatever the transmission
 * holds, and books the body only if it checks out. An accepted article goes through Include twice,
 * for the open receipt and for the whole run; an accepted closing empties the receipt alone.
 */
#include "tools/sim/tally.h"

#include <algorithm>
#include <variant>

#include "tools/sim/amounts.h"

namespace velmorat::sim {

void AmountSum::Include(const std::optional<ExactDecimal>& amount,
                        std::optional<int> amountPlaces) {
  if (!amount) {
    ++unknown;
    return;
  }
  total = Add(total, *amount);
  // Amounts with 2 and 3 places leave 3; an absent count changes nothing.
  places = std::max(places, amountPlaces.value_or(0));
  ++counted;
}

std::string AmountSum::Text() const {
  auto text = FormatDecimal(total, places);
  if (unknown > 0) text += " and " + std::to_string(unknown) + " unknown";
  return text;
}

std::optional<AmountSum> Count(Tally& tally, const Decoded& decoded, const Answer& answer) {
  ++tally.transmissions;
  const auto bytes = answer.Bytes();
  const bool accepted = !bytes.empty() && static_cast<unsigned char>(bytes.back()) == kEsc;
  // The first match wins: ESC behind a break counts under breaks, not esc, yet still accepts. A
  // single byte other than ESC or NAK raises none of these counters.
  if (answer.lineBreak) {
    ++tally.breaks;
  } else if (!answer.burst.empty()) {
    ++tally.bursts;
  } else if (!answer.byte) {
    ++tally.silent;
  } else if (*answer.byte == kEsc) {
    ++tally.esc;
  } else if (*answer.byte == kNak) {
    ++tally.nak;
  }
  if (!decoded.ChecksOut()) {
    ++tally.malformed;
    return std::nullopt;
  }
  if (const auto* article = std::get_if<Article>(&decoded.body)) {
    if (accepted) {
      const auto amounts = AmountsOf(*article);
      ++tally.articleLines;
      tally.receipt.Include(amounts.product, amounts.places);
      tally.lines.Include(amounts.product, amounts.places);
    }
    return tally.receipt;
  }
  if (const auto* closing = std::get_if<Closing>(&decoded.body)) {
    // Copied, because the reset below would otherwise empty the sum being returned.
    const auto receipt = tally.receipt;
    if (accepted) {
      ++tally.closings;
      if (closing->hasPaymentPart) {
        const auto sum = SumOf(*closing);
        tally.payments.Include(sum.sum, sum.places);
      }
      tally.receipt = AmountSum{};
    }
    return receipt;
  }
  if (accepted) {
    if (decoded.command == Command::kTextLine) ++tally.textLines;
    if (decoded.command == Command::kEmpty) ++tally.emptyCommands;
  }
  return std::nullopt;
}

}  // namespace velmorat::sim
