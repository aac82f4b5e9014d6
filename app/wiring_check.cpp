#include "app/wiring_check.h"

#include <cstdio>

#include "app/plan.h"
#include "app/trace.h"
#include "serial/port_devices.h"

namespace velmorat {

namespace {

OptionsError CheckOptionsError(const Options& options, const std::string& message) {
  OptionsError error{message + "; try 'velmorat --help'"};
  // A command after the check was not carried out: a caller that looks
  // only for "KASA.ERR" must not read success, as for any options error.
  for (const std::string_view argument : options.command) {
    if (argument.find(';') != std::string_view::npos) error.commandGiven = true;
  }
  error.dryRun = options.dryRun;
  return error;
}

// PORT as the port field of a command reads: through the very parse and
// check that a run's command goes through, so that "2", " 2 " and "2.0"
// name COM2 here as they do there, and what a command refuses is refused.
std::variant<int, std::string> PortOfCheck(const std::string& text, bool portFromDevice) {
  const std::string named = "--check PORT " + QuotedText(text);
  const CommandPlan plan = PlanCommand("2;" + text + ";1;");
  const auto* transmission = std::get_if<Transmission>(&plan);
  if (const auto* refusal = std::get_if<Refusal>(&plan); refusal && refusal->field == "port") {
    return named + " " + refusal->reason;
  }
  if (transmission == nullptr || transmission->port < 1) {
    return named + " is no port: ports count from 1";
  }
  if (!portFromDevice && transmission->port > kHighestPort) {
    return named + " is none of the ports 1 to " + std::to_string(kHighestPort) +
           " (any from 1 with --device)";
  }
  return transmission->port;
}

// A network port has no device of the driver's own to read back: what the
// connection and, over RFC 2217, the server's confirmations showed.
std::vector<std::string> NetworkLines(const NetworkLineFacts& network) {
  std::vector<std::string> lines{"connected to " + network.connectedTo +
                                 (network.rfc2217 ? " (RFC 2217)" : " (raw TCP)")};
  if (!network.rfc2217) {
    lines.push_back("the connection stayed open through the " +
                    std::to_string(static_cast<int>(network.settleSeconds * 1000 + 0.5)) +
                    " ms settle time: no other client has the port");
    lines.push_back("raw TCP: the server sets the serial line; DTR and RTS stay as it sets them");
    return lines;
  }
  if (!network.confirmed.empty()) {
    std::string confirmed = "the server confirmed ";
    for (std::size_t i = 0; i < network.confirmed.size(); ++i) {
      confirmed += (i == 0 ? "" : ", ") + network.confirmed[i];
    }
    lines.push_back(confirmed);
  }
  lines.push_back("DTR on and RTS off asked (the server does not confirm those)");
  if (network.purged) lines.push_back("the server purged both buffers: the line is ready");
  return lines;
}

}  // namespace

std::variant<WiringCheck, OptionsError> PlanWiringCheck(const Options& options) {
  const std::string& text = *options.checkPort;
  if (!options.command.empty()) {
    return CheckOptionsError(options, "--check takes no command, yet " +
                                          QuotedText(options.command.front()) + " follows it");
  }
  if (options.dryRun) {
    return CheckOptionsError(options,
                             "--check and --dry-run do not go together: the check sends nothing "
                             "and the dry run opens no device");
  }
  WiringCheck check;
  check.portFromDevice = options.device.has_value();
  const std::variant<int, std::string> port = PortOfCheck(text, check.portFromDevice);
  if (const auto* message = std::get_if<std::string>(&port)) {
    return CheckOptionsError(options, *message);
  }
  check.port = std::get<int>(port);
  return check;
}

std::vector<std::string> OpenedLines(int port, const std::string& device, const LineFacts& facts) {
  const std::string com = "COM" + std::to_string(port) + ": ";
  std::vector<std::string> lines{com + device + ": opened"};
  if (facts.exclusiveUseWaitSeconds >= 0.05) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f", facts.exclusiveUseWaitSeconds);
    lines.push_back(com + "the port was held by another program for " + seconds + " s");
  }
  if (facts.network) {
    for (std::string& line : NetworkLines(*facts.network)) lines.push_back(com + std::move(line));
  }
  if (facts.settingsReadBack) lines.push_back(com + "9600 8N1, no flow control: read back");
  if (facts.modemLines == false) {
    lines.push_back(com + "no modem-control lines: a pseudo-terminal or a bridge");
  } else if (facts.dtrOn && facts.rtsOn) {
    lines.push_back(com + (*facts.dtrOn ? "DTR on" : "DTR off") + ", " +
                    (*facts.rtsOn ? "RTS on" : "RTS off"));
  }
  return lines;
}

}  // namespace velmorat
