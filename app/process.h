// The standard streams of the process as the system hands them over.
#pragma once

#include <string_view>

namespace velmorat {

bool StandardInputIsTerminal();

// Both write the bytes unchanged (no line-end translation) and ignore what
// the system refuses.
void WriteStandardOutput(std::string_view bytes);
void WriteStandardError(std::string_view bytes);

}  // namespace velmorat
