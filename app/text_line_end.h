// The line end of a text for people (the help text, the dry run's report,
// --list-ports) as the system's own programs end their lines.
#pragma once

#include <string_view>

namespace velmorat {

// "\n" here, "\r\n" on Windows.
std::string_view TextLineEnd();

}  // namespace velmorat
