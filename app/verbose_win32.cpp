#include "app/verbose.h"

namespace velmorat {

// A console or a pipe: a COM port is never handed over as standard error.
bool StandardErrorIsARegistersLine(const PortDevices&, const std::string&) { return false; }

}  // namespace velmorat
