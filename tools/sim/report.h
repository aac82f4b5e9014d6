// The simulator's two ways of telling what the register received: a receipt
// journal for people and one JSON object per line for scripts. Both are one
// line per transmission, without the line end.
#pragma once

#include <string>
#include <string_view>

#include "tools/sim/answer_script.h"
#include "tools/sim/frame_decoder.h"

namespace velmorat::sim {

// "#3 article cash 1 code 133 ... -> ESC"; `withHex` appends " | " and the
// raw bytes in hex.
std::string JournalLine(int number, const Decoded& decoded, const Answer& answer, bool withHex);

std::string JsonLine(int number, const Decoded& decoded, const Answer& answer);

// First line of the JSON output: where the driver finds the line.
std::string JsonServingLine(std::string_view path, std::string_view link);

// A decimal amount text with its point moved `places` to the left:
// ("5000", 3) gives "5.000", ("-1050", 2) gives "-10.50".
std::string MovePoint(std::string_view amount, int places);

// Bytes as a JSON string literal, quotes included; each byte is one
// character (bytes from 0x80 are U+0080 to U+00FF).
std::string JsonString(std::string_view bytes);

}  // namespace velmorat::sim
