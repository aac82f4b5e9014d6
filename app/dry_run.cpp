#include "app/dry_run.h"

#include "app/command_text.h"
#include "app/ports.h"
#include "app/trace.h"

namespace velmorat {

DryRunReport ReportDryRun(const CommandPlan& plan, const PortDevices& devices,
                          const std::optional<CodePage>& codePage, const Text& registerTail) {
  DryRunReport report;
  if (const auto* usage = std::get_if<ShowUsage>(&plan)) {
    if (!usage->commandGiven) {
      report.showUsage = true;
      return report;
    }
    report.refusal =
        "would send nothing: the command line holds a \"?\", which shows the usage "
        "screen";
    return report;
  }
  if (std::holds_alternative<QuietEnd>(plan)) {
    report.output.push_back("nothing to send");
    return report;
  }
  if (const auto* refusal = std::get_if<Refusal>(&plan)) {
    report.refusal = "would send nothing: ";
    if (!refusal->field.empty()) {
      report.refusal += refusal->field + " " + QuotedText(refusal->text) + " ";
    }
    report.refusal += refusal->reason;
    return report;
  }
  const auto& transmission = std::get<Transmission>(plan);
  const std::string port = "COM" + std::to_string(transmission.port);
  if (!IsServedPort(devices, transmission.port)) {
    report.refusal = "would send nothing: " + PortNotServedReason(transmission.port);
    return report;
  }
  report.output.push_back(port + ": " + *devices.Find(transmission.port));
  report.output.push_back("bytes: " + HexBytes(transmission.frame + '\r'));
  report.output.push_back(CommandText(transmission.command));
  if (codePage) {
    const std::string name(codePage->name);
    report.output.push_back(name + " bytes: " + HexBytes(registerTail));
    report.output.push_back(
        name + " read back: " + CommandTextInCodePage(transmission.command, *codePage));
  }
  return report;
}

}  // namespace velmorat
