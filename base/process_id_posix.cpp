#include <unistd.h>

#include "base/process_id.h"

namespace velmorat {

long CurrentProcessId() { return static_cast<long>(::getpid()); }

}  // namespace velmorat
