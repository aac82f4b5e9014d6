// The interrupt keys in a Windows console: a console control handler that
// takes Ctrl-C and Ctrl-Break for the run.
#include <windows.h>

#include "lifecycle/interrupt_keys.h"

namespace velmorat {

namespace {

// Ctrl-C and Ctrl-Break are the interrupt keys; closing the console window,
// logging off and shutting down still end the run.
BOOL WINAPI IgnoreInterruptKeys(DWORD event) {
  return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? TRUE : FALSE;
}

}  // namespace

// Removing the handler again gives the keys back exactly the effect they
// had before, whatever the parent process had set.
// Nothing to keep: the handler that goes is the one that came.
struct InterruptKeysOff::Saved {};

InterruptKeysOff::InterruptKeysOff() { ::SetConsoleCtrlHandler(IgnoreInterruptKeys, TRUE); }

InterruptKeysOff::~InterruptKeysOff() { ::SetConsoleCtrlHandler(IgnoreInterruptKeys, FALSE); }

}  // namespace velmorat
