// The names that Windows takes for a device, which the trace refuses
// before anything is opened.
#include "app/trace_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmorat {
namespace {

// Case, an extension, a closing colon or blank and a leading path do not hide a device name, and
// the "\\.\" and "\\?\" prefixes count whatever follows them here.
TEST(TraceFileNames, WindowsDeviceNamesAreKnownInEveryForm) {
  const std::vector<std::string> devices = {
      "COM1",      "com3",           "CoM9",      "COM0",     "LPT1",
      "lpt2.log",  "COM1:",          "NUL",       "nul.txt",  "NUL:",
      "Con",       "CON.trace.log",  "aux",       "PRN",      "conin$",
      "CONOUT$",   "C:\\logs\\COM2", "logs/nul",  "C:NUL",    "COM1 ",
      "COM1 .log", "\\\\.\\COM12",   "\\\\.\\C:", "//./COM1", "\\\\?\\C:\\trace.log",
      "COM\xB9",   "LPT\xB2.txt",
  };
  for (const std::string& name : devices) EXPECT_TRUE(IsWindowsDeviceName(name)) << name;
  // Near misses that must stay usable: two digits after COM, longer words, and a device name that
  // is only a directory on the way or only the extension, as in "a.COM1".
  const std::vector<std::string> files = {
      "trace.log",
      "COM10",
      "COM",
      "LPT",
      "COMA",
      "console",
      "NULL",
      "nul2",
      "CON_trace",
      "AUXILIARY",
      "C:\\COM1\\trace.log",
      "COM1\\trace",
      "logs/prn-2026",
      "\\\\server\\share\\con1",
      "",
      "C:",
      "C:\\",
      "a.COM1",
  };
  for (const std::string& name : files) EXPECT_FALSE(IsWindowsDeviceName(name)) << name;
}

}  // namespace
}  // namespace velmorat
