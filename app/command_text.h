// A checked command as one line a person reads: what the register is asked
// to do, in its own units and with the amounts as the register will read
// them, e.g. `article cash 1 code "133" dep 22 "COCA COLA" qty 5.000 price
// 2.25 tax 1 stock 1 surcharge 10.50 pay PY1`. The dry run prints it beside
// the frame, so that the caller sees what the bytes say before a register
// does.
#pragma once

#include <string>

#include "charset/charset.h"
#include "frames/checked_command.h"

namespace velmorat {

std::string CommandText(const CheckedCommand& command);

// The same line with the command's texts read back from the register's code
// page into UTF-8, as a person at a UTF-8 terminal reads them; control
// bytes stay \xHH.
std::string CommandTextInCodePage(const CheckedCommand& command, const CodePage& page);

}  // namespace velmorat
