#include "app/driver.h"

#include <new>
#include <optional>
#include <variant>

#include "app/ending.h"
#include "app/failure_record.h"
#include "app/plan.h"
#include "app/trace.h"
#include "frontend/invocation.h"
#include "lifecycle/run.h"
#include "lifecycle/run_end.h"
#include "serial/serial_channel.h"

namespace velmorat {

namespace {

class Run {
 public:
  explicit Run(const DriverSetup& setup) : setup_(setup), console_{setup.console} {}

  int FromCommandTail() {
    // Until the run has a command to deliver, a signal ends it as it ends
    // any program, whatever an earlier run in the same process left.
    EnterRunPhase(RunPhase::kNothingToDeliver);
    std::vector<std::string_view> arguments(setup_.arguments.begin(), setup_.arguments.end());
    if (const ProgramQuestion question = QuestionOf(arguments);
        question != ProgramQuestion::kNone) {
      SettleStandardError(nullptr);
      return End(ProgramAnswer{question}, std::nullopt);
    }
    const Text tail = CommandTailFromArguments(arguments);
    Trace(VersionLine());
    Trace("command tail " + QuotedText(tail));
    const CommandPlan plan = PlanCommand(tail);
    SettleStandardError(&plan);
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
  int EndSignal() const {
    return setup_.exchange.endRequested ? setup_.exchange.endRequested() : 0;
  }

  void Trace(const std::string& line) const {
    if (setup_.trace) setup_.trace(line);
  }

  void TellError(const std::string& line) const {
    Trace(line);
    if (setup_.writeError && !standardErrorIsTheLine_) setup_.writeError("velmorat: " + line);
  }

  // A standard error that is the register's line carries the register's
  // bytes alone: a line there would reach the register amid the frames.
  // Decided as soon as the port is known, before anything is told.
  void SettleStandardError(const CommandPlan* plan) {
    const auto* transmission = plan ? std::get_if<Transmission>(plan) : nullptr;
    const std::string* device =
        transmission ? setup_.exchange.devices.Find(transmission->port) : nullptr;
    standardErrorIsTheLine_ =
        device && setup_.standardErrorIsDevice && setup_.standardErrorIsDevice(*device);
    for (const std::string& line : setup_.earlyErrorLines) TellError(line);
  }

  ExchangeResult Exchange(const Transmission& transmission) {
    ExchangeWatch watch;
    watch.trace = setup_.trace;
    watch.tellError = [this](const std::string& line) { TellError(line); };
    const std::string* device = setup_.exchange.devices.Find(transmission.port);
    if (setup_.statusLine && device != nullptr) watch.status = setup_.statusLine(*device);
    const ExchangeSetup exchange = TracedExchange(setup_.exchange, transmission.port, watch);
    // From the moment a command is to reach the register until it accepts,
    // a signal that ends the run leaves "KASA.ERR" as a failed exchange does.
    PrepareFailureRecordForSignals();
    const ExchangeResult result =
        ExchangeFrame(transmission.frame, transmission.port, channel_, exchange);
    if (watch.status) watch.status("");
    // First of all: from here a signal must not make it look failed.
    if (result.outcome == ExchangeOutcome::kAccepted) EnterRunPhase(RunPhase::kAccepted);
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
    const int endSignal = EndSignal();
    if (endSignal != 0) Trace("signal " + std::to_string(endSignal) + " asked the run to end");
    const int status = ExitStatusAfterSignal(ending, endSignal);
    Trace("exit status " + std::to_string(status));
    return status;
  }

  const DriverSetup& setup_;
  Console console_;
  SerialChannel channel_;  // without a line until the exchange opens it
  bool standardErrorIsTheLine_ = false;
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
