// The id the system knows this process by.
#pragma once

namespace velmorat {

long CurrentProcessId();

}  // namespace velmorat
