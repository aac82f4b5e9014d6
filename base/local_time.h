// The local date and time as the trace writes it, to the microsecond:
// "2024-03-01 09:15:02.123456".
#pragma once

#include <string>

namespace velmorat {

// The local date and time now.
std::string LocalTimestamp();

}  // namespace velmorat
