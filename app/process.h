// The standard streams and the environment of the process as the system
// hands them over; base/standard_streams.h writes the streams.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// The program's arguments, without its name, in UTF-8 where main's argv
// holds them otherwise: on Windows argv is in the ANSI code page, where a
// character outside it has already become "?", so they are read again from
// the wide command line. None where argv is what the caller wrote.
std::optional<std::vector<std::string>> ArgumentsInUtf8(int argc, char** argv);

}  // namespace velmorat
