#include "app/port_list.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "base/system_error_text.h"

namespace velmorat {
namespace {

TEST(PortListLines, TheDevicesThenThePortsEachWithWhatThisUserMayDo) {
  const std::vector<SerialDevice> devices = {
      {"/dev/serial/by-id/usb-adapter", "/dev/ttyUSB0", DeviceAccess{true, ""}},
      {"/dev/ttyS0", "", DeviceAccess{false, "Permission denied"}},
      {"COM3", "\\Device\\Serial2", std::nullopt},
  };
  const std::vector<NamedPort> ports = {
      {1, "/dev/ttyS0", "default", DeviceAccess{false, "Permission denied"}},
      {2, "/dev/serial/by-id/usb-adapter", "VELMORAT_COM2", DeviceAccess{true, ""}},
      {7, "COM7", "VELMORAT_COM7", std::nullopt},
  };
  EXPECT_EQ(PortListLines(devices, ports),
            (std::vector<std::string>{
                "/dev/serial/by-id/usb-adapter -> /dev/ttyUSB0  (this user may open it)",
                "/dev/ttyS0  (this user may not open it: Permission denied)",
                "COM3 -> \\Device\\Serial2",
                "COM1 /dev/ttyS0 (default)  (this user may not open it: Permission denied)",
                "COM2 /dev/serial/by-id/usb-adapter (VELMORAT_COM2)  (this user may open it)",
                "COM7 COM7 (VELMORAT_COM7)",
            }));
  EXPECT_TRUE(PortListLines({}, {}).empty());
}

TEST(NamedPorts, VariablesOverTheDefaultsInTheOrderOfThePorts) {
  const std::string missing = "/nonexistent/velmorat-port";
  const PortDevices defaults{{{1, missing + "1"}, {2, missing + "2"}}};
  const std::vector<NamedPort> ports =
      NamedPorts({{9, missing + "9"}, {2, missing + "-usb"}, {1, ""}}, defaults);
  ASSERT_EQ(ports.size(), 3u);
  // An empty variable names nothing: COM1 keeps its default.
  EXPECT_EQ(ports[0].port, 1);
  EXPECT_EQ(ports[0].device, missing + "1");
  EXPECT_EQ(ports[0].namedBy, "default");
  EXPECT_EQ(ports[1].port, 2);
  EXPECT_EQ(ports[1].device, missing + "-usb");
  EXPECT_EQ(ports[1].namedBy, "VELMORAT_COM2");
  EXPECT_EQ(ports[2].port, 9);
  EXPECT_EQ(ports[2].namedBy, "VELMORAT_COM9");
  for (const NamedPort& port : ports) {
    EXPECT_EQ(port.access, (DeviceAccess{false, SystemErrorText(ENOENT)})) << port.device;
  }
}

TEST(NamedPorts, NetworkPortsAreListedAsNamedWithoutConnecting) {
  const std::vector<NamedPort> ports =
      NamedPorts({{3, "socket://127.0.0.1:1"}, {4, "RFC2217://[::1]:7000"}}, PortDevices{});
  ASSERT_EQ(ports.size(), 2u);
  EXPECT_EQ(ports[0].access, std::nullopt);
  EXPECT_EQ(ports[1].access, std::nullopt);
  EXPECT_EQ(PortListLines({}, ports), (std::vector<std::string>{
                                          "COM3 socket://127.0.0.1:1 (VELMORAT_COM3)",
                                          "COM4 RFC2217://[::1]:7000 (VELMORAT_COM4)",
                                      }));
}

}  // namespace
}  // namespace velmorat
