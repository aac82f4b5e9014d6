#include "app/verbose.h"

#include <memory>

#include "app/status_line.h"

namespace velmorat {

TraceSink VerboseTrace(VerboseWriter writer) {
  auto dropping = std::make_shared<bool>(false);
  return [writer = std::move(writer), dropping](std::string_view line) {
    if (*dropping) return;
    std::string text = "velmorat: ";
    text += line;
    text += '\n';
    const double start = writer.clock();
    writer.write(text);
    if (writer.clock() - start >= writer.stallSeconds) *dropping = true;
  };
}

bool StandardErrorIsARegistersLine(const PortDevices& devices, const std::string& device) {
  if (!device.empty() && StandardErrorIsDevice(device)) return true;
  for (const auto& [port, path] : devices.byPort) {
    if (StandardErrorIsDevice(path)) return true;
  }
  return false;
}

}  // namespace velmorat
