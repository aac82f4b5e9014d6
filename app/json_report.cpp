#include "app/json_report.h"

#include <variant>

#include "app/trace.h"
#include "base/json_writer.h"
#include "frontend/program_texts.h"

namespace velmorat {

namespace {

std::string_view OutcomeName(Outcome outcome, bool sent, bool accepted) {
  switch (outcome) {
    case Outcome::kCarriedOut:
      return sent ? "accepted" : "nothing to do";
    case Outcome::kRefused:
      return "refused";
    case Outcome::kDeviceUnusable:
      return "device unusable";
    case Outcome::kNotAccepted:
      return "not accepted";
    case Outcome::kRecordLost:
      // The register took the command and the record laid down before it
      // went out is still there: the record says the opposite of what
      // happened, which a program must tell apart from a record missing.
      return accepted ? "record not removed" : "record lost";
    case Outcome::kOptionsMistake:
      return "options error";
  }
  return "nothing to do";
}

const Transmission* TransmissionOf(const Course& course) {
  if (const auto* dryRun = std::get_if<DryRun>(&course)) {
    return std::get_if<Transmission>(&dryRun->plan);
  }
  return std::get_if<Transmission>(&course);
}

}  // namespace

void ExchangeCount::Sent(const Text& /*bytes*/, int transmission) { transmissions = transmission; }

void ExchangeCount::Received(unsigned char byte) {
  if (byte == kSendAgain) ++naks;
}

bool WritesRunReport(const Course& course) {
  if (std::holds_alternative<ProgramAnswer>(course)) return false;
  const auto* dryRun = std::get_if<DryRun>(&course);
  const auto* usage =
      dryRun ? std::get_if<ShowUsage>(&dryRun->plan) : std::get_if<ShowUsage>(&course);
  return usage == nullptr || usage->commandGiven;
}

std::optional<RunReport> ReportRun(const RunFacts& facts) {
  const Course& course = *facts.course;
  if (!WritesRunReport(course)) return std::nullopt;
  const auto* dryRun = std::get_if<DryRun>(&course);
  const Ending& ending = *facts.ending;
  RunReport report;
  Ending tellingOutcome = ending;
  tellingOutcome.statusTellsOutcome = true;
  report.status = ExitStatus(tellingOutcome, facts.endSignal);
  if (const auto* check = std::get_if<WiringCheck>(&course)) {
    std::optional<std::string> reason;
    if (!check->findings.opened) {
      for (const EndingLine& line : ending.lines) {
        if (line.toStandardError) {
          reason = line.text;
          break;
        }
      }
    }
    RunReport checked = CheckReport(
        check->findings.opened, report.status, std::move(reason), check->port,
        check->device.empty() ? std::nullopt : std::optional(check->device), facts.seconds);
    if (facts.endSignal && checked.status == kExitSignalBase + *facts.endSignal) {
      checked.outcome = "ended by signal";
      checked.signal = facts.endSignal;
    } else if (ending.outcome == Outcome::kOptionsMistake) {
      checked.outcome = "options error";
    }
    return checked;
  }
  const Transmission* transmission = TransmissionOf(course);
  if (facts.endSignal && report.status == kExitSignalBase + *facts.endSignal) {
    report.outcome = "ended by signal";
  } else if (dryRun) {
    report.outcome = ending.outcome == Outcome::kRefused ? "refused"
                     : transmission                      ? "would send"
                                                         : "nothing to do";
  } else {
    report.outcome = OutcomeName(ending.outcome, transmission != nullptr, facts.accepted);
  }
  report.record = facts.record->has_value() && (*facts.record)->written;
  // The line that tells the outcome: the first on standard error, or, when
  // the record was lost, the one that says so.
  const std::string lossLine =
      facts.record->has_value() && !(*facts.record)->written ? (*facts.record)->lossLine : "";
  for (const EndingLine& line : ending.lines) {
    if (!line.toStandardError) continue;
    if (!report.reason) report.reason = line.text;
    if (!lossLine.empty() && line.text.ends_with(lossLine)) {
      report.reason = line.text;
      break;
    }
  }
  if (transmission) {
    report.port = transmission->port;
    if (const std::string* device = facts.devices->Find(transmission->port)) {
      report.device = *device;
    }
  }
  report.transmissions = facts.transmissions;
  report.naks = facts.naks;
  report.seconds = facts.seconds;
  report.signal = facts.endSignal;
  report.version = VersionNumber();
  if (dryRun) {
    report.dryRun = true;
    if (report.outcome == "would send") report.frame = HexBytes(transmission->frame + '\r', "");
  }
  return report;
}

RunReport CheckReport(bool passed, int status, std::optional<std::string> reason, int port,
                      std::optional<std::string> device, double seconds) {
  RunReport report;
  report.outcome = passed ? "check passed" : "device unusable";
  report.status = status;
  report.reason = std::move(reason);
  report.port = port;
  report.device = std::move(device);
  report.seconds = seconds;
  report.version = VersionNumber();
  return report;
}

std::string RunReportLine(const RunReport& report) {
  JsonObject object;
  // One flag tells the reader how to get every text back, so one text that
  // is not UTF-8 sends them all out byte by byte.
  object.bytesEscaped =
      !IsValidUtf8(report.reason.value_or("")) || !IsValidUtf8(report.device.value_or(""));
  AddText(object, "outcome", report.outcome);
  AddInteger(object, "status", report.status);
  AddBoolean(object, "record", report.record);
  AddText(object, "reason", report.reason);
  AddInteger(object, "port", report.port);
  AddText(object, "device", report.device);
  AddInteger(object, "transmissions", report.transmissions);
  AddInteger(object, "naks", report.naks);
  AddNumber(object, "seconds", report.seconds);
  AddInteger(object, "signal", report.signal);
  AddText(object, "version", report.version);
  if (report.dryRun) AddText(object, "frame", report.frame);
  AddBoolean(object, "bytes_escaped", object.bytesEscaped);
  return Finished(object) + '\n';
}

}  // namespace velmorat
