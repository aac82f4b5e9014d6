/*
 * Checks how numbered variables are laid over the default devices of the ports.
 */
#include "app/ports.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "serial/system_line.h"

namespace velmorat {
namespace {

TEST(Ports, VariablesNameDevicesOverTheDefaults) {
  const PortDevices defaults = DefaultPortDevices();
  const PortDevices devices = PortDevicesFromVariables(
      {{2, "/dev/serial/by-id/usb-adapter"}, {1, ""}, {7, "/dev/ttyUSB3"}});
  // An empty value names nothing: COM1 keeps its default.
  EXPECT_EQ(*devices.Find(1), *defaults.Find(1));
  EXPECT_EQ(*devices.Find(2), "/dev/serial/by-id/usb-adapter");
  EXPECT_EQ(*devices.Find(7), "/dev/ttyUSB3");
  // Find answers null for a port without a device, so the dereferences above hold only because
  // ports 1, 2 and 7 have one.
  EXPECT_EQ(devices.Find(3), nullptr) << "a port past COM2 has only the device its variable names";
  EXPECT_EQ(PortVariable(42), "VELMORAT_COM42");
}

}  // namespace
}  // namespace velmorat
