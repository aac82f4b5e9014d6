#include <gtest/gtest.h>

#include <string>

#include "serial/system_line.h"

namespace velmorat {
namespace {

// A network name goes to the network line, never to CreateFile: a port
// that nothing listens on is refused as a server that is not there yet,
// and a name that cannot be a network port says why.
TEST(SystemLineWin32, NetworkPortsGoToTheNetworkLine) {
  const struct {
    const char* device;
    bool transient;
    const char* detail;
  } table[] = {
      {"socket://127.0.0.1:1", true, "socket://127.0.0.1:1: connection refused"},
      {"rfc2217://127.0.0.1:1", true, "rfc2217://127.0.0.1:1: connection refused"},
      {"socket://127.0.0.1", false, "socket://127.0.0.1: no port"},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.device);
    const Result<std::unique_ptr<SerialLine>> line = OpenSystemLine(row.device, {});
    ASSERT_FALSE(line);
    EXPECT_EQ(line.problem().failure, failures::kDeviceUnavailable);
    EXPECT_EQ(line.problem().transient, row.transient);
    EXPECT_EQ(line.problem().detail.rfind(row.detail, 0), 0U) << line.problem().detail;
  }
}

}  // namespace
}  // namespace velmorat
