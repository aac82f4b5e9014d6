// The standard streams of the process as the system hands them over.
#pragma once

#include <string_view>

namespace velmorat {

// Puts the null device on every standard stream the caller left closed, so
// that no device or file the run opens later takes its place: an error line
// meant for standard error must never reach the register.
void KeepStandardStreamsOpen();

bool StandardInputIsTerminal();

// Both write the bytes unchanged (no line-end translation) and ignore what
// the system refuses.
void WriteStandardOutput(std::string_view bytes);
void WriteStandardError(std::string_view bytes);

}  // namespace velmorat
