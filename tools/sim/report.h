// The simulator's two ways of telling what the register received: a receipt
// journal for people and one JSON object per line for scripts. Both are one
// line per transmission, without the line end.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "tools/sim/answer_script.h"
#include "tools/sim/frame_decoder.h"
#include "tools/sim/tally.h"

namespace velmorat::sim {

// "#3 article cash 1 code 133 ... -> ESC"; with `receipt` (articles and
// closings) the sum of the receipt's accepted lines follows the answer;
// `withHex` appends " | " and the raw bytes in hex.
std::string JournalLine(int number, const Decoded& decoded, const Answer& answer,
                        const std::optional<AmountSum>& receipt, bool withHex);

std::string JsonLine(int number, const Decoded& decoded, const Answer& answer,
                     const std::optional<AmountSum>& receipt);

// The last line when the simulator ends: what it answered and accepted.
std::string SummaryLine(const Tally& tally);
std::string JsonSummaryLine(const Tally& tally);

// First line of the JSON output: where the driver finds the line.
std::string JsonServingLine(std::string_view path, std::string_view link);

// Bytes as a JSON string literal, quotes included; each byte is one
// character (bytes from 0x80 are U+0080 to U+00FF).
std::string JsonString(std::string_view bytes);

}  // namespace velmorat::sim
