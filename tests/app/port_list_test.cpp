/*
 * Pins down the port list in two stages. NamedPorts and DevicePort turn the numbered variables,
 * the defaults and the --device option into NamedPort entries, each with a verdict on whether this
 * user may open it. PortListLines then only formats such entries together with the devices found,
 * so its test builds them by hand and touches no hardware. An empty optional for the access means
 * that nothing was judged, and the stages share that meaning.
 */
#include "app/port_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmorat {
namespace {

TEST(PortListLines, TheDevicesThenThePortsEachWithWhatThisUserMayDo) {
  const std::string denied =
      "this user may not open it: Permission denied; the device belongs to group dialout; is the "
      "user in it? a new login is needed after adding";
  // An empty second field leaves out the arrow and its target, and an access of std::nullopt
  // leaves out the brackets: the COM4 entry becomes a bare name and target.
  const std::vector<SerialDevice> devices = {
      {"/dev/serial/by-id/usb-adapter", "/dev/ttyUSB0", DeviceAccess{true, ""}},
      {"/dev/ttyS0", "", DeviceAccess{false, denied}},
      {"COM3", "\\Device\\Serial2", DeviceAccess{false, "in use by another program"}},
      {"COM4", "\\Device\\Serial3", std::nullopt},
  };
  // For a port, std::nullopt prints as "network port" instead of nothing. Port 0 stands for no
  // number: its line starts with "--device" in place of a COM label, and that name is not repeated
  // in brackets.
  const std::vector<NamedPort> ports = {
      {1, "/dev/ttyS0", "default", DeviceAccess{false, denied}},
      {2, "/dev/serial/by-id/usb-adapter", "VELMORAT_COM2", DeviceAccess{true, ""}},
      {3, "/tmp/register", "VELMORAT_COM3", DeviceAccess{false, "not a serial device"}},
      {4, "socket://127.0.0.1:4001", "VELMORAT_COM4", std::nullopt},
      {5, "rfc2217://127.0.0.1:4002", "VELMORAT_COM5", std::nullopt},
      {7, "COM7", "VELMORAT_COM7", DeviceAccess{false, "not there"}},
      {0, "/dev/ttyUSB1", "--device", DeviceAccess{true, ""}},
  };
  EXPECT_EQ(PortListLines(devices, ports),
            (std::vector<std::string>{
                "/dev/serial/by-id/usb-adapter -> /dev/ttyUSB0 (this user may open it)",
                "/dev/ttyS0 (" + denied + ")",
                "COM3 -> \\Device\\Serial2 (in use by another program)",
                "COM4 -> \\Device\\Serial3",
                "COM1 /dev/ttyS0 (default) (" + denied + ")",
                "COM2 /dev/serial/by-id/usb-adapter (VELMORAT_COM2) (this user may open it)",
                "COM3 /tmp/register (VELMORAT_COM3) (not a serial device)",
                "COM4 socket://127.0.0.1:4001 (VELMORAT_COM4) (network port)",
                "COM5 rfc2217://127.0.0.1:4002 (VELMORAT_COM5) (network port)",
                "COM7 COM7 (VELMORAT_COM7) (not there)",
                "--device /dev/ttyUSB1 (this user may open it)",
            }));
  EXPECT_EQ(PortListLines({}, {}), (std::vector<std::string>{"no serial devices found"}));
  // The notice about missing devices does not end the list: configured ports still follow it.
  EXPECT_EQ(PortListLines({}, {ports[1]}),
            (std::vector<std::string>{
                "no serial devices found",
                "COM2 /dev/serial/by-id/usb-adapter (VELMORAT_COM2) (this user may open it)"}));
}

TEST(NamedPorts, VariablesOverTheDefaultsInTheOrderOfThePorts) {
  const std::string missing = "/nonexistent/velmorat-port";
  const PortDevices defaults{{{1, missing + "1"}, {2, missing + "2"}}};
  // The variables are given as 9, 2, 1 and must come back as 1, 2, 9, so the result is ordered by
  // port number and not by input.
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
    EXPECT_EQ(port.access, (DeviceAccess{false, "not there"})) << port.device;
  }
}

// A network port is listed as it is named: judging it would mean
// connecting, which may take the one connection its server allows.
TEST(NamedPorts, NetworkPortsAreNotJudged) {
  // The plain path in the same call is still judged, which shows that the empty access of the
  // other two comes from their form.
  const std::vector<NamedPort> ports = NamedPorts(
      {{3, "socket://127.0.0.1:1"}, {4, "rfc2217://127.0.0.1:1"}, {5, "/nonexistent/x"}}, {});
  ASSERT_EQ(ports.size(), 3u);
  EXPECT_EQ(ports[0].access, std::nullopt);
  EXPECT_EQ(ports[1].access, std::nullopt);
  EXPECT_EQ(ports[2].access, (DeviceAccess{false, "not there"}));
  EXPECT_TRUE(IsNetworkPort("socket://host:1"));
  EXPECT_TRUE(IsNetworkPort("rfc2217://host:1"));
  EXPECT_TRUE(IsNetworkPort("SOCKET://host:1"));
  EXPECT_TRUE(IsNetworkPort("telnet://host:1"));
  // A "://" somewhere in the text is not enough: this one is a relative path and stays a device.
  EXPECT_FALSE(IsNetworkPort("./a://b"));
  EXPECT_FALSE(IsNetworkPort("/dev/ttyS0"));
  EXPECT_FALSE(IsNetworkPort("COM3"));
  const NamedPort device = DevicePort("/nonexistent/y");
  EXPECT_EQ(device.port, 0);
  EXPECT_EQ(device.namedBy, "--device");
  EXPECT_EQ(device.access, (DeviceAccess{false, "not there"}));
}

}  // namespace
}  // namespace velmorat
