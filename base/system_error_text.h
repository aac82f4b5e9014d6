// The system's own text for one of its error codes, for a message that
// names the reason.
#pragma once

#include <string>

namespace velmorat {

// `error` is an errno value on POSIX systems, a GetLastError() code on
// Windows.
std::string SystemErrorText(int error);

}  // namespace velmorat
