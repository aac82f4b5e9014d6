#include <windows.h>

#include "app/process.h"
#include "lifecycle/handle_output_win32.h"

namespace velmorat {

// Windows hands out no handle in place of a missing standard one.
void KeepStandardStreamsOpen() {}

bool StandardInputIsTerminal() {
  DWORD mode = 0;
  return ::GetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

void WriteStandardOutput(std::string_view bytes) {
  WriteAllToHandle(::GetStdHandle(STD_OUTPUT_HANDLE), bytes);
}

void WriteStandardError(std::string_view bytes) {
  WriteAllToHandle(::GetStdHandle(STD_ERROR_HANDLE), bytes);
}

}  // namespace velmorat
