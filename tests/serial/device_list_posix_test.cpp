#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "base/system_error_text.h"
#include "serial/device_list.h"
#include "tests/support/child_process.h"

namespace velmorat {
namespace {

// The system's permission check, without an open: an open would raise a
// UART's modem lines.
TEST(AccessOf, TellsWhetherThisUserMayOpenADeviceAndWhyNot) {
  const testing::TemporaryDirectory directory;
  const std::string device = directory.File("ttyFAKE0");
  testing::WriteFile(device, "");
  EXPECT_EQ(AccessOf(device), (DeviceAccess{true, ""}));
  EXPECT_EQ(AccessOf(directory.File("ttyGONE0")), (DeviceAccess{false, SystemErrorText(ENOENT)}));
}

}  // namespace
}  // namespace velmorat
