#include <windows.h>

#include "base/process_id.h"

namespace velmorat {

long CurrentProcessId() { return static_cast<long>(::GetCurrentProcessId()); }

}  // namespace velmorat
