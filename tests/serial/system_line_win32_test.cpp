#include <gtest/gtest.h>

#include <string>

#include "serial/system_line.h"

namespace velmorat {
namespace {

TEST(SystemLineWin32, NetworkPortsAreRefusedAtOnceNamingWhy) {
  const Result<std::unique_ptr<SerialLine>> line = OpenSystemLine("socket://127.0.0.1:3333", {});
  ASSERT_FALSE(line);
  EXPECT_EQ(line.problem().failure, failures::kDeviceUnavailable);
  EXPECT_FALSE(line.problem().transient);
  EXPECT_EQ(line.problem().detail,
            "socket://127.0.0.1:3333: network ports are not built for Windows yet");
}

}  // namespace
}  // namespace velmorat
