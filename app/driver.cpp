#include "app/driver.h"

#include <atomic>
#include <new>
#include <optional>
#include <variant>

#include "app/dry_run.h"
#include "app/ending.h"
#include "app/plan.h"
#include "app/port_list.h"
#include "app/text_line_end.h"
#include "app/trace.h"
#include "app/wiring_check.h"
#include "base/exit_statuses.h"
#include "base/standard_streams.h"
#include "frontend/command_tail.h"
#include "frontend/options.h"
#include "frontend/program_texts.h"
#include "lifecycle/end_signals.h"
#include "lifecycle/unexpected_failure.h"
#include "record/failure_record.h"
#include "record/laid_down_record.h"
#include "record/record_lock.h"
#include "serial/serial_channel.h"

namespace velmorat {

namespace {

// What the report of a fault reads to leave the record: the prepared copy
// while the run owes the record (from its plan until the register's ESC is
// taken), and the file laid down, if one was. Atomics, so that a handler
// sees either nothing or what the run stored whole.
struct RecordOnFault {
  std::atomic<const RecordFile*> prepared{nullptr};
  std::atomic<const LaidDownRecord*> laid{nullptr};
};

// The fault report's hook (lifecycle/unexpected_failure.h): only what a
// signal handler may call. It never waits for the directory's lock: one try,
// and the record is left with or without it.
void LeaveRecordOfTheRun(void* context) {
  const auto& onFault = *static_cast<const RecordOnFault*>(context);
  const RecordFile* prepared = onFault.prepared.load();
  if (prepared == nullptr) return;
  const RecordDirectoryLock lock = TryRecordDirectoryLockOnce();
  const LaidDownRecord* laid = onFault.laid.load();
  static_cast<void>(laid != nullptr ? KeepLaidDownRecord(*prepared, *laid)
                                    : WriteRecordFile(*prepared));
}

// The trace's words for a lock that the run went on without.
std::string WithoutTheLock(const Problem& problem) {
  return "KASA.ERR: going on without the record's lock: " + problem.detail;
}

class Run {
 public:
  explicit Run(const DriverSetup& setup)
      : setup_(setup),
        console_{setup.streams.console},
        exchange_(setup.ports.exchange),
        tellsOutcome_(setup.exitStatusTellsOutcome) {
    SetFaultRecordHook(LeaveRecordOfTheRun, &recordOnFault_);
  }
  ~Run() {
    SetFaultRecordHook(nullptr, nullptr);
    SetFaultReportOnStandardError(true);
  }
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  int FromCommandTail() {
    // Until the run knows what it owes, a signal ends it as it ends any
    // program, whatever an earlier run in the same process left.
    EnterDeliveryPhase(DeliveryPhase::kNothingToDeliver);
    const RunPlan planned = PlanRun();
    // Known before anything that can wait (the early lines on a standard
    // error that nobody reads or that is held, the lock, the open): from
    // here a run that owes the register a command, or the caller the
    // record of one refused, leaves the record under a signal; a run that
    // owes nothing still ends as the signal says.
    const std::vector<std::string> owing = OweWhatThePlanSays(planned.course);
    TellEarlyLines(planned);
    for (const std::string& line : owing) Trace(line);
    if (const auto* transmission = std::get_if<Transmission>(&planned.course)) {
      return End(*transmission, Exchange(*transmission));
    }
    if (const auto* check = std::get_if<WiringCheck>(&planned.course)) {
      return End(CheckTheWiring(*check), std::nullopt);
    }
    return End(planned.course, std::nullopt);
  }

  // The report of what the run cannot recover from (memory), with the
  // record when the run owes it, as a fault's report leaves it.
  int ReportUnexpectedFailure() {
    LeaveRecordOnFault();
    return UnexpectedFailureReport(
        InternalFailure::kDosMemoryArenaError, FailurePlace{}, console_,
        [this] { static_cast<void>(channel_.Close()); }, setup_.streams.inputIsTerminal,
        [this](std::string_view line) {
          if (setup_.streams.writeError && !standardErrorIsTheLine_) {
            setup_.streams.writeError(line);
          }
        });
  }

 private:
  // What the run is to do, and the command tail it read it from (none for
  // options it cannot read and for a question to the program).
  struct RunPlan {
    Course course;
    std::optional<Text> tail;
  };

  // Reads nothing but the options and the command, writes nothing and
  // waits for nothing: what the run owes must be known before its first
  // line.
  RunPlan PlanRun() {
    const OptionsReading& reading = setup_.arguments.options;
    if (const auto* error = std::get_if<OptionsError>(&reading)) return {*error, std::nullopt};
    const Options& options = std::get<Options>(reading);
    tellsOutcome_ = tellsOutcome_ || options.exitStatusTellsOutcome;
    if (options.question != ProgramQuestion::kNone) {
      return {ProgramAnswer{options.question}, std::nullopt};
    }
    if (options.checkPort) return {PlanCheck(options), std::nullopt};
    Text tail = CommandTailFromArguments(options.command);
    const CodePageChoice codePage = ChooseCodePage(options.charset, setup_.charsetVariable);
    std::variant<Text, Refusal> forTheRegister = TailForTheRegister(tail, codePage);
    const auto* registerTail = std::get_if<Text>(&forTheRegister);
    CommandPlan plan = registerTail ? PlanCommand(*registerTail)
                                    : CommandPlan(std::get<Refusal>(std::move(forTheRegister)));
    if (const auto* transmission = std::get_if<Transmission>(&plan);
        transmission && options.device && transmission->port >= 1) {
      exchange_.devices.byPort[transmission->port] = *options.device;
    }
    if (options.dryRun) {
      return {DryRun{std::move(plan), exchange_.devices, codePage.page,
                     registerTail ? *registerTail : Text()},
              std::move(tail)};
    }
    return {std::visit([](auto&& course) -> Course { return std::move(course); }, std::move(plan)),
            std::move(tail)};
  }

  Course PlanCheck(const Options& options) {
    std::variant<WiringCheck, OptionsError> planned = PlanWiringCheck(options);
    auto* check = std::get_if<WiringCheck>(&planned);
    if (check == nullptr) return std::get<OptionsError>(std::move(planned));
    if (options.device) exchange_.devices.byPort[check->port] = *options.device;
    if (const std::string* device = exchange_.devices.Find(check->port)) check->device = *device;
    return std::move(*check);
  }

  // The lines of the run's start: the version and the command tail for
  // the trace, and what main() met before the run (app/driver.h).
  void TellEarlyLines(const RunPlan& planned) {
    if (std::holds_alternative<ProgramAnswer>(planned.course)) {
      SettleStandardError(0);
      return;
    }
    // The verbose lines carry the program's name already: there the
    // version line would name it twice.
    if (setup_.trace) setup_.trace(VersionLine());
    if (setup_.streams.verbose) setup_.streams.verbose("version " + VersionNumber());
    if (planned.tail) Trace("command tail " + QuotedText(*planned.tail));
    const auto* dryRun = std::get_if<DryRun>(&planned.course);
    const auto* transmission = dryRun ? std::get_if<Transmission>(&dryRun->plan)
                                      : std::get_if<Transmission>(&planned.course);
    const auto* check = std::get_if<WiringCheck>(&planned.course);
    SettleStandardError(transmission ? transmission->port : check ? check->port : 0);
  }

  std::optional<std::string> DeviceOption() const {
    const auto* options = std::get_if<Options>(&setup_.arguments.options);
    return options ? options->device : std::nullopt;
  }

  void Trace(const std::string& line) const {
    if (setup_.trace) setup_.trace(line);
    if (setup_.streams.verbose) setup_.streams.verbose(line);
  }

  // Told on standard error, so not echoed there a second time.
  void TellError(const std::string& line) const {
    if (setup_.trace) setup_.trace(line);
    if (setup_.streams.writeError && !standardErrorIsTheLine_) {
      setup_.streams.writeError("velmorat: " + line);
    }
  }

  // A standard error that is the register's line carries the register's
  // bytes alone: a line there would reach the register amid the frames.
  // Decided as soon as the port is known, before anything is told.
  void SettleStandardError(int port) {
    const std::string* device = exchange_.devices.Find(port);
    const RunStreams& streams = setup_.streams;
    standardErrorIsTheLine_ =
        device && streams.standardErrorIsDevice && streams.standardErrorIsDevice(*device);
    SetFaultReportOnStandardError(!standardErrorIsTheLine_);
    for (const std::string& line : streams.earlyErrorLines) TellError(line);
  }

  // Text for a person on standard output, without the console's column
  // rule: each line as it is, with `lineEnd` after it.
  void WriteText(const std::vector<std::string>& lines, std::string_view lineEnd = {}) const {
    const ConsoleDevice& console = setup_.streams.console;
    if (!console.write) return;
    for (const std::string& line : lines) console.write(line + std::string(lineEnd));
  }

  ExchangeResult Exchange(const Transmission& transmission) {
    ExchangeWatch watch;
    if (setup_.trace || setup_.streams.verbose) {
      watch.trace = [this](std::string_view line) { Trace(std::string(line)); };
    }
    watch.tellError = [this](const std::string& line) { TellError(line); };
    const std::string* device = exchange_.devices.Find(transmission.port);
    if (setup_.ports.statusLine && device != nullptr) {
      watch.status = setup_.ports.statusLine(*device);
    }
    const StatusLine status = watch.status;
    ExchangeTrace trace(transmission.port, std::move(watch));
    // The plan has already made the run "delivering" with its record laid
    // down (OweWhatThePlanSays): a signal from here leaves "KASA.ERR".
    const ExchangeResult result =
        ExchangeFrame(transmission.frame, transmission.port, channel_, exchange_, trace);
    // First of all, before the line is closed: the record taken back, and
    // from then on a signal must not make it look failed.
    if (result.outcome == ExchangeOutcome::kAccepted) TakeBackRecordAfterTheEsc();
    if (status) status("");
    return result;
  }

  // The open of a run, told step by step, and nothing sent. The check owes
  // no record, yet a signal must not end it while it holds the line half
  // set up: from here the run decides, closes the line as a run closes it
  // and ends with 128 + N.
  WiringCheck CheckTheWiring(WiringCheck check) {
    EnterDeliveryPhase(DeliveryPhase::kDelivering);
    ExchangeWatch watch;
    if (setup_.trace || setup_.streams.verbose) {
      watch.trace = [this](std::string_view line) { Trace(std::string(line)); };
    }
    watch.tellError = [this](const std::string& line) { TellError(line); };
    if (setup_.ports.statusLine && !check.device.empty()) {
      watch.status = setup_.ports.statusLine(check.device);
    }
    const StatusLine status = watch.status;
    ExchangeTrace trace(check.port, std::move(watch));
    const std::optional<ExchangeResult> notOpened =
        OpenLineOfPort(check.port, channel_, exchange_, trace);
    if (status) status("");
    CheckFindings& found = check.findings;
    found.portServed = !notOpened || notOpened->outcome != ExchangeOutcome::kPortNotServed;
    found.opened = !notOpened;
    found.endSignal = notOpened ? notOpened->endSignal : exchange_.endRequest.Signal();
    if (found.opened && !found.endSignal) {
      for (const std::string& line : OpenedLines(check.port, check.device, channel_.Facts())) {
        TellError(line);
      }
    }
    return check;
  }

  // From its plan, a run with a command to deliver or to refuse owes the
  // record until the register accepts: a fault's report leaves it, and for
  // a frame to send it is laid down at once, so that a run that dies by a
  // cause no handler sees (SIGKILL, SIGILL, the out-of-memory killer)
  // leaves it too.
  // Gives the lines for the trace, told once the run's first lines are.
  std::vector<std::string> OweWhatThePlanSays(const Course& course) {
    if (!RecordOwed(course, std::nullopt)) return {};
    PrepareFailureRecordAhead();
    if (!*failureRecord_ || !std::holds_alternative<Transmission>(course)) {
      if (*failureRecord_) recordOnFault_.prepared.store(&**failureRecord_);
      EnterDeliveryPhase(DeliveryPhase::kDelivering);
      return {};
    }
    std::vector<std::string> told;
    {
      // Seen by a signal either not begun or done: the record laid down
      // and the run delivering.
      const EndingSignalsHeld held;
      LayDownRecordWhole(told);
      EnterDeliveryPhase(DeliveryPhase::kDelivering);
    }
    return told;
  }

  void LayDownRecordWhole(std::vector<std::string>& told) {
    const RecordFile& prepared = **failureRecord_;
    const Result<RecordDirectoryLock> lock = LockRecordDirectory();
    if (!lock) told.push_back(WithoutTheLock(lock.problem()));
    Result<LayDown> laid = LayDownRecord(prepared);
    if (!laid) {
      told.push_back("KASA.ERR could not be laid down: " + laid.problem().detail +
                     "; sending all the same");
    } else if (auto* file = std::get_if<LaidDownRecord>(&*laid)) {
      laidDown_.emplace(std::move(*file));
      recordOnFault_.laid.store(&*laidDown_);
      told.push_back("KASA.ERR laid down");
    } else {
      told.push_back("KASA.ERR was there already: left as it is unless the run fails");
    }
    recordOnFault_.prepared.store(&prepared);
  }

  // The register took the command: the record laid down goes, while the
  // name still holds that very file, then the phase says "accepted". A
  // record that would not go is the run's last word.
  void TakeBackRecordAfterTheEsc() {
    std::vector<std::string> told;
    {
      const EndingSignalsHeld held;
      // A fault from here on leaves no record: the ESC is taken.
      recordOnFault_.prepared.store(nullptr);
      if (laidDown_) {
        const Result<RecordDirectoryLock> lock = LockRecordDirectory();
        if (!lock) told.push_back(WithoutTheLock(lock.problem()));
        const Result<TakeBack> taken = TakeBackRecord(**failureRecord_, *laidDown_);
        if (!taken) {
          recordNotRemoved_ = FailureRecordRemovalLine(taken.problem());
        } else if (*taken == TakeBack::kRemoved) {
          told.push_back("KASA.ERR taken back");
        } else if (*taken == TakeBack::kGoneAlready) {
          told.push_back("KASA.ERR laid down was gone already");
        } else {
          told.push_back("KASA.ERR is not the one laid down any more: left as it is");
        }
        recordOnFault_.laid.store(nullptr);
        laidDown_.reset();
      }
      EnterDeliveryPhase(DeliveryPhase::kAccepted);
    }
    for (const std::string& line : told) Trace(line);
  }

  // Composed once, before anything is on its way, so that leaving it
  // allocates nothing until it is whole.
  void PrepareFailureRecordAhead() {
    if (!failureRecord_) failureRecord_.emplace(PrepareFailureRecord());
  }

  // Seen by a signal either not begun or done: the record written, the
  // leftovers removed and the phase moved on.
  // A run that laid its record down keeps that file, made durable, instead
  // of writing a new one. Under the directory's lock, so that no other run
  // takes its own record back between the look at the name and the move.
  Result<RecordWay> LeaveFailureRecordWhole() {
    std::optional<Problem> withoutLock;
    Result<RecordWay> left = [&] {
      const EndingSignalsHeld held;
      const Result<RecordDirectoryLock> lock = LockRecordDirectory();
      if (!lock) withoutLock = lock.problem();
      Result<RecordWay> way = laidDown_ ? KeepFailureRecord(*failureRecord_, *laidDown_)
                                        : LeaveFailureRecord(*failureRecord_);
      EnterDeliveryPhase(DeliveryPhase::kRecordLeft);
      return way;
    }();
    if (withoutLock) Trace(WithoutTheLock(*withoutLock));
    return left;
  }

  void ShowOnConsole(ConsoleShow show) {
    switch (show) {
      case ConsoleShow::kNothing:
        return;
      case ConsoleShow::kVersionLine:
        WriteConsole(console_, VersionText());
        return;
      case ConsoleShow::kHelpText:
        WriteText({HelpText(TextLineEnd())});
        return;
      case ConsoleShow::kPortList:
        WriteText(setup_.ports.portList ? setup_.ports.portList(DeviceOption())
                                        : std::vector<std::string>{},
                  TextLineEnd());
        return;
      case ConsoleShow::kUsageScreen:
        break;
    }
    ClearConsole(console_);
    for (const UsageItem& item : UsageScreen()) {
      if (item.lineEnd) {
        WriteConsoleLine(console_, item.text);
      } else {
        WriteConsole(console_, item.text);
      }
    }
  }

  // Carries the ending out, in the one order every run keeps: the record,
  // standard output, standard error, the close of the line, the trace's
  // last line.
  int End(const Course& course, const std::optional<ExchangeResult>& exchange) {
    std::optional<RecordWriting> record;
    if (RecordOwed(course, exchange)) {
      // Owed now only if the plan owed it too: prepared, and "delivering".
      const Result<RecordWay> left = LeaveFailureRecordWhole();
      record = RecordWriting{left.ok(), left ? "" : FailureRecordLossLine(left.problem())};
    }
    const Ending ending = DecideEnding(course, exchange, record, tellsOutcome_, recordNotRemoved_);
    ShowOnConsole(ending.show);
    for (const EndingLine& line : ending.lines) {
      if (line.toStandardOutput) {
        WriteText({line.text}, TextLineEnd());
      } else if (line.toStandardError) {
        TellError(line.text);
      } else {
        Trace(line.text);
      }
    }
    if (const Result<Done> closed = channel_.Close(); !closed) {
      Trace("closing: " + std::string(closed.problem().failure.message) + " " +
            closed.problem().detail);
    }
    // The exchange tells the signal that came while it ran. One that came
    // after it, while the ending is carried out (a standard error that
    // nobody reads, the close), or in a run that did not exchange, the run
    // reads from its own end request.
    std::optional<int> endSignal;
    if (ending.heedsEndSignal) {
      endSignal = exchange && exchange->endSignal ? exchange->endSignal
                                                  : setup_.ports.exchange.endRequest.Signal();
    }
    if (endSignal) Trace("signal " + std::to_string(*endSignal) + " asked the run to end");
    const int exitStatus = ExitStatus(ending, endSignal);
    Trace("exit status " + std::to_string(exitStatus));
    return exitStatus;
  }

  const DriverSetup& setup_;
  Console console_;
  ExchangeSetup exchange_;  // the setup's, with the device that --device names
  bool tellsOutcome_;
  SerialChannel channel_;  // without a line until the exchange opens it
  std::optional<Result<RecordFile>> failureRecord_;
  std::optional<LaidDownRecord> laidDown_;  // from the plan until the ESC, or the end
  std::string recordNotRemoved_;            // "KASA.ERR could not be removed: <why>"; empty: none
  RecordOnFault recordOnFault_;
  bool standardErrorIsTheLine_ = false;
};

}  // namespace

ArgumentReading ReadArguments(std::vector<std::string> arguments) {
  auto owned = std::make_shared<const std::vector<std::string>>(std::move(arguments));
  const std::vector<std::string_view> views(owned->begin(), owned->end());
  return ArgumentReading{std::move(owned), ReadOptions(views)};
}

namespace {

// The one place where what the run cannot recover from (memory) is caught:
// before the run exists, while its setup is gathered or the run takes its
// own copy of it, as a start that failed; within it, with the report that
// closes the line first.
int DriveRunOn(const DriverSetup* given, const std::function<DriverSetup()>* gatherSetup) {
  std::optional<DriverSetup> gathered;
  std::optional<Run> run;
  try {
    const DriverSetup& setup = given ? *given : gathered.emplace((*gatherSetup)());
    run.emplace(setup);
    return run->FromCommandTail();
  } catch (const std::bad_alloc&) {
    if (!run) {
      WriteStandardOutput(kFailedStartText);
      return kExitUnexpectedFailure;
    }
    return run->ReportUnexpectedFailure();
  }
}

// Every way the run ends, once its record is left and its status decided,
// is told to the ending signals' handler (lifecycle/end_signals.h).
int DriveRunToItsEnd(const DriverSetup* given, const std::function<DriverSetup()>* gatherSetup) {
  const int exitStatus = DriveRunOn(given, gatherSetup);
  NoteRunEnded(exitStatus);
  return exitStatus;
}

}  // namespace

int DriveRun(const DriverSetup& setup) { return DriveRunToItsEnd(&setup, nullptr); }

int DriveRun(const std::function<DriverSetup()>& gatherSetup) {
  return DriveRunToItsEnd(nullptr, &gatherSetup);
}

}  // namespace velmorat
