// Bytes of the line as a journal shows them: a journal line may reach a
// terminal or a log, so no byte of the line goes there as itself unless it
// is printable.
#pragma once

#include <string>
#include <string_view>

namespace velmorat::sim {

// Two upper-case hex digits.
std::string HexByte(unsigned char byte);

// Quoted, with '"' and '\' escaped and every byte outside printable ASCII
// written as \xNN.
std::string QuotedBytes(std::string_view bytes);

}  // namespace velmorat::sim
