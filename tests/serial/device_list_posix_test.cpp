#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "base/system_error_text.h"
#include "serial/device_list.h"
#include "tests/support/child_process.h"
#include "tests/support/pty_pair.h"

namespace velmorat {
namespace {

// Judged as a run would judge the device, without an open: an open would
// raise a UART's modem lines.
TEST(AccessOf, JudgesADeviceAsARunWouldWithoutOpeningIt) {
  const testing::TemporaryDirectory directory;
  const std::string file = directory.File("ttyFAKE0");
  testing::WriteFile(file, "");
  testing::PtyPair pty;
  struct Case {
    std::string device;
    DeviceAccess access;
  };
  const std::vector<Case> cases = {
      {pty.SlavePath(), DeviceAccess{true, ""}},
      {file, DeviceAccess{false, "not a serial device"}},
      {directory.path(), DeviceAccess{false, "not a serial device"}},
      {"/dev/null", DeviceAccess{false, "not a serial device"}},
      {directory.File("ttyGONE0"), DeviceAccess{false, "not there"}},
      {file + "/under",
       DeviceAccess{false, "this user may not open it: " + SystemErrorText(ENOTDIR)}},
  };
  for (const Case& c : cases) EXPECT_EQ(AccessOf(c.device), c.access) << c.device;
}

}  // namespace
}  // namespace velmorat
