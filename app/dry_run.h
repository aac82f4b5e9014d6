// The dry run: what a run would send, told without touching a device, a
// lock or the failure record. The command is parsed, checked and encoded
// as for a real run; the device is the one the run would open. The run
// ends it as it ends every course (app/ending.h), which tells the report
// and gives the status.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/plan.h"
#include "serial/port_devices.h"

namespace velmorat {

// The course of a run under --dry-run: its command's plan, reported
// instead of carried out.
struct DryRun {
  CommandPlan plan;
  PortDevices devices;  // the run's, with the device that --device names
  std::optional<CodePage> codePage = std::nullopt;  // the register's, under --charset
  Text registerTail = {};                           // the tail in that code page's bytes
};

struct DryRunReport {
  bool showUsage = false;           // no command at all: the usage screen, as a run shows it
  std::vector<std::string> output;  // for standard output, one line each
  std::string refusal;              // for standard error when the command would be refused

  friend bool operator==(const DryRunReport&, const DryRunReport&) = default;
};

// For a transmission: "port 2: /dev/ttyS1", "bytes: 02 ... 0D" (the frame
// and the CR the line adds, as the trace shows what was sent), then the
// command as the driver reads it back (app/command_text.h). Under a code
// page two lines follow: the register's bytes of the command tail in hex
// ("CP852 bytes: 31 3B ..."), and the command read back from them in UTF-8
// ("CP852 read back: article ... \"Żółw\" ...").
DryRunReport ReportDryRun(const CommandPlan& plan, const PortDevices& devices,
                          const std::optional<CodePage>& codePage = std::nullopt,
                          const Text& registerTail = {});

}  // namespace velmorat
