#include "app/driver.h"

#include <new>
#include <optional>
#include <variant>

#include "app/dry_run.h"
#include "app/ending.h"
#include "app/exit_status.h"
#include "app/failure_record.h"
#include "app/machine.h"
#include "app/plan.h"
#include "app/trace.h"
#include "frontend/invocation.h"
#include "frontend/options.h"
#include "lifecycle/run.h"
#include "lifecycle/run_end.h"
#include "serial/serial_channel.h"

namespace velmorat {

namespace {

class Run {
 public:
  explicit Run(const DriverSetup& setup)
      : setup_(setup),
        console_{setup.console},
        exchange_(setup.exchange),
        tellsOutcome_(setup.exitStatusTellsOutcome) {}

  int FromCommandTail() {
    // Until the run has a command to deliver, a signal ends it as it ends
    // any program, whatever an earlier run in the same process left.
    EnterRunPhase(RunPhase::kNothingToDeliver);
    std::vector<std::string_view> arguments(setup_.arguments.begin(), setup_.arguments.end());
    const OptionsReading reading = ReadOptions(arguments);
    if (const auto* error = std::get_if<OptionsError>(&reading)) return EndOptionsError(*error);
    const Options& options = std::get<Options>(reading);
    tellsOutcome_ = tellsOutcome_ || options.exitStatusTellsOutcome;
    switch (options.question) {
      case ProgramQuestion::kHelp:
        WriteText({HelpText(TextLineEnd())});
        return 0;
      case ProgramQuestion::kVersion:
        return End(ProgramAnswer{ProgramQuestion::kVersion}, std::nullopt);
      case ProgramQuestion::kListPorts:
        WriteText(setup_.portList ? setup_.portList() : std::vector<std::string>{}, TextLineEnd());
        return 0;
      case ProgramQuestion::kNone:
        break;
    }
    const Text tail = CommandTailFromArguments(options.command);
    Trace(VersionLine());
    Trace("command tail " + QuotedText(tail));
    const CommandPlan plan = PlanCommand(tail);
    withoutSeparator_ = std::holds_alternative<QuietEnd>(plan) && HoldsNoSeparator(tail);
    if (const auto* transmission = std::get_if<Transmission>(&plan);
        transmission && options.device && transmission->port >= 1) {
      exchange_.devices.byPort[transmission->port] = *options.device;
    }
    if (options.dryRun) return DryRun(plan, tail);
    if (const auto* transmission = std::get_if<Transmission>(&plan)) {
      return End(*transmission, Exchange(*transmission));
    }
    return std::visit([this](const auto& course) { return End(course, std::nullopt); }, plan);
  }

  // The report of what the run cannot recover from (memory).
  int ReportUnexpectedFailure() {
    return UnexpectedFailureReport(
        InternalFailure::kDosMemoryArenaError, FailurePlace{}, console_,
        [this] { static_cast<void>(channel_.Close()); }, setup_.inputIsTerminal);
  }

 private:
  void Trace(const std::string& line) const {
    if (setup_.trace) setup_.trace(line);
    if (setup_.verbose) setup_.verbose(line);
  }

  // Told on standard error, so not echoed there a second time.
  void TellError(const std::string& line) const {
    if (setup_.trace) setup_.trace(line);
    if (setup_.writeError) setup_.writeError("velmorat: " + line);
  }

  // Text for a person on standard output, without the console's column
  // rule: each line as it is, with `lineEnd` after it.
  void WriteText(const std::vector<std::string>& lines, std::string_view lineEnd = {}) const {
    if (!setup_.console.write) return;
    for (const std::string& line : lines) setup_.console.write(line + std::string(lineEnd));
  }

  // Nothing sent. A caller that gave a command (an argument holds a ";")
  // and looks only for "KASA.ERR" must not read success; a dry run leaves
  // no record, whatever its options.
  int EndOptionsError(const OptionsError& error) {
    Trace(VersionLine());
    int status = kExitOptionsError;
    if (error.commandGiven && !error.dryRun) {
      PrepareFailureRecordForSignals();
      if (const std::optional<std::string> lost = WriteFailureRecord()) {
        TellError(*lost);
        status = kExitRecordLost;
      } else {
        Trace("KASA.ERR written");
      }
    }
    TellError(error.message);
    Trace("exit status " + std::to_string(status));
    return status;
  }

  int DryRun(const CommandPlan& plan, const Text& tail) {
    const DryRunReport report = ReportDryRun(plan, tail, exchange_.devices);
    if (report.showUsage) ShowOnConsole(ConsoleShow::kUsageScreen);
    for (const std::string& line : report.output) Trace("dry run: " + line);
    WriteText(report.output, TextLineEnd());
    if (!report.refusal.empty()) TellError(report.refusal);
    Trace("exit status " + std::to_string(report.exitStatus));
    return report.exitStatus;
  }

  ExchangeResult Exchange(const Transmission& transmission) {
    ExchangeWatch watch;
    if (setup_.trace || setup_.verbose) {
      watch.trace = [this](std::string_view line) { Trace(std::string(line)); };
    }
    watch.tellError = [this](const std::string& line) { TellError(line); };
    const std::string* device = exchange_.devices.Find(transmission.port);
    if (setup_.statusLine && device != nullptr) watch.status = setup_.statusLine(*device);
    const ExchangeSetup exchange = TracedExchange(exchange_, transmission.port, watch);
    // From the moment a command is to reach the register until it accepts,
    // a signal that ends the run leaves "KASA.ERR" as a failed exchange does.
    PrepareFailureRecordForSignals();
    const ExchangeResult result =
        ExchangeFrame(transmission.frame, transmission.port, channel_, exchange);
    if (watch.status) watch.status("");
    if (result.outcome == ExchangeOutcome::kAccepted) {
      // First of all: from here a signal must not make it look failed.
      EnterRunPhase(RunPhase::kAccepted);
    } else if (result.outcome == ExchangeOutcome::kPortNotServed) {
      EnterRunPhase(RunPhase::kNothingToDeliver);
    }
    return result;
  }

  void ShowOnConsole(ConsoleShow show) {
    if (show == ConsoleShow::kVersionLine) {
      WriteConsole(console_, VersionText());
      return;
    }
    if (show == ConsoleShow::kNothing) return;
    ClearConsole(console_);
    for (const UsageItem& item : UsageScreen()) {
      if (item.lineEnd) {
        WriteConsoleLine(console_, item.text);
      } else {
        WriteConsole(console_, item.text);
      }
    }
    if (show == ConsoleShow::kUsageScreenAndBlankLine) WriteConsoleLine(console_, "");
  }

  // Carries the ending out, in the one order every run keeps: the record,
  // standard output, standard error, the close of the line, the trace's
  // last line.
  int End(const RunCourse& course, const std::optional<ExchangeResult>& exchange) {
    std::optional<RecordWriting> record;
    if (RecordOwed(course, exchange)) {
      PrepareFailureRecordForSignals();
      const std::optional<std::string> lost = WriteFailureRecord();
      record = RecordWriting{!lost, lost.value_or("")};
    }
    const Ending ending = DecideEnding(course, exchange, record);
    ShowOnConsole(ending.show);
    for (const EndingLine& line : ending.lines) {
      if (line.toStandardError) {
        TellError(line.text);
      } else {
        Trace(line.text);
      }
    }
    if (const Result<Done> closed = channel_.Close(); !closed) {
      Trace("closing: " + std::string(closed.problem().failure.message) + " " +
            closed.problem().detail);
    }
    const int exitStatus = ExitStatusOf(
        ending, {tellsOutcome_, exchange && exchange->outcome == ExchangeOutcome::kPortNotServed,
                 withoutSeparator_});
    Trace("exit status " + std::to_string(exitStatus));
    return exitStatus;
  }

  const DriverSetup& setup_;
  Console console_;
  ExchangeSetup exchange_;  // the setup's, with the device that --device names
  bool tellsOutcome_;
  bool withoutSeparator_ = false;  // the command tail holds no ";"
  SerialChannel channel_;          // without a line until the exchange opens it
};

}  // namespace

int RunDriver(const DriverSetup& setup) {
  Run run(setup);
  try {
    return run.FromCommandTail();
  } catch (const std::bad_alloc&) {
    return run.ReportUnexpectedFailure();
  }
}

}  // namespace velmorat
