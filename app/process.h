// The standard streams and the environment of the process as the system
// hands them over; base/standard_streams.h writes the streams.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "base/standard_streams.h"

namespace velmorat {

// Puts the null device on every standard stream the caller left closed, so
// that no device or file the run opens later takes its place: an error line
// meant for standard error must never reach the register.
void KeepStandardStreamsOpen();

bool StandardInputIsTerminal();

// The variables named `prefix` and a number from 1 to `highest` (written as
// std::to_string writes it: no sign, no leading zero), by that number, each
// with the value the system's own lookup of that name gives, empty values
// included.
std::map<int, std::string> NumberedVariables(std::string_view prefix, int highest);

}  // namespace velmorat
