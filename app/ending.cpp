#include "app/ending.h"

#include "app/ports.h"
#include "app/trace.h"

namespace velmorat {

namespace {

EndingLine Told(std::string text) { return EndingLine{std::move(text), true}; }
EndingLine Traced(std::string text) { return EndingLine{std::move(text), false}; }
EndingLine Shown(std::string text) { return EndingLine{std::move(text), false, true}; }

constexpr std::string_view kQuestionInCommandLine =
    "nothing sent: the command line holds a \"?\", which shows the usage screen";

std::string RefusalLine(const Refusal& refusal) {
  std::string line = "nothing sent: ";
  if (!refusal.field.empty()) line += refusal.field + " " + QuotedText(refusal.text) + " ";
  return line + refusal.reason;
}

// A port that no device serves is a command that did not reach the
// register: the caller gets the record.
EndingLine PortNotServedLine(int port) {
  return Told("nothing sent: " + PortNotServedReason(port));
}

std::string PortName(int port) { return "COM" + std::to_string(port); }

// The report is traced before standard output has it, so that under -v its
// lines reach standard error first. Its status tells its outcome whatever
// the caller asked: a dry run leaves no record to look for.
Ending DryRunEnding(const DryRun& dryRun) {
  const DryRunReport report =
      ReportDryRun(dryRun.plan, dryRun.devices, dryRun.codePage, dryRun.registerTail);
  Ending ending;
  if (report.showUsage) ending.show = ConsoleShow::kUsageScreen;
  for (const std::string& line : report.output) {
    ending.lines.push_back(Traced("dry run: " + line));
  }
  for (const std::string& line : report.output) ending.lines.push_back(Shown(line));
  if (!report.refusal.empty()) {
    ending.outcome = Outcome::kRefused;
    ending.lines.push_back(Told(report.refusal));
  }
  ending.statusTellsOutcome = true;
  ending.heedsEndSignal = false;
  return ending;
}

// The check's last line says what a run on the port would find; the
// steps before it were told as they happened. Its status tells its
// outcome whatever the caller asked, and a signal that ended it is told
// as a signal ends any run that did not get through: 128 + N.
Ending CheckEnding(const WiringCheck& check) {
  const std::string com = PortName(check.port) + ": ";
  const CheckFindings& found = check.findings;
  Ending ending;
  ending.statusTellsOutcome = true;
  if (found.endSignal) {
    ending.outcome = Outcome::kDeviceUnusable;
    ending.lines.push_back(Told(com + "check not finished: a signal asked the run to end"));
  } else if (!found.portServed) {
    ending.outcome = Outcome::kDeviceUnusable;
    std::string why = PortNotServedLine(check.port).text;
    why.erase(0, why.find(": ") + 2);
    ending.lines.push_back(Told(com + "check failed: " + why));
  } else if (!found.opened) {
    ending.outcome = Outcome::kDeviceUnusable;
    ending.lines.push_back(Told(com + "check failed: a run could not use " + check.device));
  } else {
    ending.lines.push_back(Told(com + "check passed: a run can use " + check.device));
  }
  return ending;
}

}  // namespace

std::string NotAcceptedText(NotAccepted why) {
  switch (why) {
    case NotAccepted::kWindowEnded:
      return "not accepted: no answer within the window after the latest transmission";
    case NotAccepted::kRefusedEveryTime:
      return "not accepted: the register refused the frame " + std::to_string(kMaxTransmissions) +
             " times";
    case NotAccepted::kSendFailed:
      return "not accepted: the frame could not be sent";
    case NotAccepted::kEndedBySignal:
      return "not accepted: a signal asked the run to end before the register's answer";
    case NotAccepted::kNeverOpened:
      return "not accepted: the device was never opened, nothing was sent";
    case NotAccepted::kLineHungUp:
      return "not accepted: the line hung up after the transmission";
  }
  return "not accepted";
}

int ExitStatus(const Ending& ending, std::optional<int> endSignal) {
  const bool signalTold = endSignal && ending.heedsEndSignal &&
                          ending.outcome != Outcome::kCarriedOut &&
                          ending.outcome != Outcome::kRecordLost;
  if (signalTold) return kExitSignalBase + *endSignal;
  switch (ending.outcome) {
    case Outcome::kCarriedOut:
      return kExitNormal;
    case Outcome::kRefused:
      return ending.statusTellsOutcome ? kExitRefused : kExitNormal;
    case Outcome::kDeviceUnusable:
      return ending.statusTellsOutcome ? kExitDeviceUnusable : kExitNormal;
    case Outcome::kNotAccepted:
      return ending.statusTellsOutcome ? kExitNotAccepted : kExitNormal;
    case Outcome::kRecordLost:
      return kExitRecordLost;
    case Outcome::kOptionsMistake:
      return kExitOptionsError;
  }
  return kExitNormal;
}

bool RecordOwed(const Course& course, const std::optional<ExchangeResult>& exchange) {
  if (const auto* usage = std::get_if<ShowUsage>(&course)) {
    // A message such as "ANY QUESTIONS?" never reached the register; the
    // caller must not read the missing record as a printed line.
    return usage->commandGiven;
  }
  if (std::holds_alternative<Refusal>(course)) return true;
  if (const auto* mistake = std::get_if<OptionsError>(&course)) {
    // A caller that gave a command and looks only for "KASA.ERR" must not
    // read success; a dry run leaves no record, whatever its options.
    return mistake->commandGiven && !mistake->dryRun;
  }
  if (std::holds_alternative<Transmission>(course)) {
    return !exchange || exchange->outcome != ExchangeOutcome::kAccepted;
  }
  // A dry run touches no file: it only tells what it would send; a wiring
  // check sends nothing, so it owes no record either.
  return false;
}

Ending DecideEnding(const Course& course, const std::optional<ExchangeResult>& exchange,
                    const std::optional<RecordWriting>& record, bool statusTellsOutcome,
                    std::string_view recordNotRemoved) {
  if (const auto* dryRun = std::get_if<DryRun>(&course)) return DryRunEnding(*dryRun);
  if (const auto* check = std::get_if<WiringCheck>(&course)) return CheckEnding(*check);
  Ending ending;
  ending.statusTellsOutcome = statusTellsOutcome;
  if (const auto* answer = std::get_if<ProgramAnswer>(&course)) {
    ending.show = answer->question == ProgramQuestion::kVersion     ? ConsoleShow::kVersionLine
                  : answer->question == ProgramQuestion::kListPorts ? ConsoleShow::kPortList
                                                                    : ConsoleShow::kHelpText;
  } else if (const auto* mistake = std::get_if<OptionsError>(&course)) {
    ending.outcome = Outcome::kOptionsMistake;
    ending.lines.push_back(Told(mistake->message));
  } else if (const auto* usage = std::get_if<ShowUsage>(&course)) {
    ending.show = ConsoleShow::kUsageScreen;
    ending.lines.push_back(Traced("usage screen"));
    if (usage->commandGiven) {
      ending.outcome = Outcome::kRefused;
      ending.lines.push_back(Told(std::string(kQuestionInCommandLine)));
    }
  } else if (std::holds_alternative<QuietEnd>(course)) {
    ending.lines.push_back(Traced("nothing to send"));
  } else if (const auto* refusal = std::get_if<Refusal>(&course)) {
    ending.outcome = Outcome::kRefused;
    ending.lines.push_back(Told(RefusalLine(*refusal)));
  } else if (const auto* transmission = std::get_if<Transmission>(&course)) {
    if (exchange && exchange->outcome == ExchangeOutcome::kAccepted) {
      if (!recordNotRemoved.empty()) {
        // The register took the command, and the record says it did not:
        // the caller must hear that the record tells nothing this time.
        ending.lines.push_back(Told("accepted; " + std::string(recordNotRemoved)));
        ending.outcome = Outcome::kRecordLost;
        return ending;
      }
      ending.lines.push_back(Traced("accepted"));
    } else if (exchange && exchange->outcome == ExchangeOutcome::kPortNotServed) {
      ending.outcome = Outcome::kRefused;
      ending.lines.push_back(PortNotServedLine(transmission->port));
    } else {
      ending.outcome =
          exchange && exchange->lineOpened ? Outcome::kNotAccepted : Outcome::kDeviceUnusable;
      // What went wrong and what the caller finds, in one line: a caller
      // that reads standard error learns both at once.
      const std::string why =
          PortName(transmission->port) + ": " +
          NotAcceptedText(exchange && exchange->whyNot ? *exchange->whyNot
                                                       : NotAccepted::kWindowEnded);
      if (record && record->written && exchange && exchange->deviceUnusable) {
        // The device's problem was told as the run ended at once; that one
        // line is what the caller reads, the record what it finds.
        ending.lines.push_back(Traced(why + "; KASA.ERR left"));
      } else if (record && record->written) {
        ending.lines.push_back(Told(why + "; KASA.ERR left"));
      } else if (record) {
        ending.lines.push_back(Told(why + "; " + record->lossLine));
        ending.outcome = Outcome::kRecordLost;
        return ending;
      }
    }
  }
  if (record) {
    if (record->written) {
      ending.lines.push_back(Traced("KASA.ERR written"));
    } else {
      // Why nothing was sent and that the record is missing, in one line,
      // as every other end is told.
      if (!ending.lines.empty() && ending.lines.back().toStandardError) {
        ending.lines.back().text += "; " + record->lossLine;
      } else {
        ending.lines.push_back(Told(record->lossLine));
      }
      ending.outcome = Outcome::kRecordLost;
    }
  }
  return ending;
}

}  // namespace velmorat
