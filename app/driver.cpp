#include "app/driver.h"

#include <cstdio>
#include <filesystem>
#include <functional>
#include <new>
#include <optional>
#include <system_error>
#include <variant>

#include "app/plan.h"
#include "app/trace.h"
#include "base/failure.h"
#include "frames/encoders.h"
#include "frontend/invocation.h"
#include "lifecycle/channels.h"
#include "lifecycle/failure_record.h"
#include "lifecycle/run.h"
#include "lifecycle/run_end.h"

namespace velmorat {

namespace {

// One line of a text file: the code, one blank, CR LF.
std::string FailureRecordContent() { return FormatInteger(kFailureRecordCode) + " \r\n"; }

}  // namespace

std::optional<std::string> WriteFailureRecord() {
  std::optional<RecordOutcome> outcome;
  if (PrepareFailureRecord(kFailureRecordName, FailureRecordContent())) {
    outcome = LeaveFailureRecord();
  }
  if (outcome && outcome->way != RecordWay::kLost) return std::nullopt;
  const std::string why = outcome ? RecordLossText(*outcome) : "the name does not fit";
  return std::string(kFailureRecordName) + " could not be written: " + why;
}

namespace {

std::string AnswerName(unsigned char byte) {
  if (byte == kAccept) return " (ESC)";
  if (byte == kSendAgain) return " (NAK)";
  return {};
}

// How long something took, for the trace: "0.125 s".
std::string Seconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f s", seconds);
  return text;
}

// " (a link to /dev/ttyUSB0)" for a device path that is a link; USB
// adapters are set up by their /dev/serial/by-id/ names.
std::string LinkTarget(const std::string& device) {
  std::error_code error;
  if (!std::filesystem::is_symlink(device, error)) return {};
  const auto target = std::filesystem::canonical(device, error);
  return error ? std::string(" (a link that leads nowhere)")
               : " (a link to " + target.string() + ")";
}

std::string NotAcceptedText(NotAccepted why) {
  switch (why) {
    case NotAccepted::kWindowEnded:
      return "not accepted: no answer within the window after the latest transmission";
    case NotAccepted::kRefusedEveryTime:
      return "not accepted: the register refused the frame " + std::to_string(kMaxTransmissions) +
             " times";
    case NotAccepted::kSendFailed:
      return "not accepted: the frame could not be sent";
  }
  return "not accepted";
}

struct Run {
  const DriverSetup& setup;
  Console console;
  ChannelTable channels;
  StatusLine status;  // empty unless a person watches the wait

  void Trace(const std::string& line) const {
    if (setup.trace) setup.trace(line);
  }

  void TellError(const std::string& line) const {
    Trace(line);
    if (setup.writeError) setup.writeError("velmorat: " + line);
  }

  // The normal end: every channel closed, whatever that close reports.
  int EndRun(int status) {
    if (const auto failure = Step([&] { channels.CloseAllChannels(); })) {
      Trace("closing: " + std::string(failure->failure.message) + " " + failure->detail);
    }
    Trace("exit status " + std::to_string(status));
    return status;
  }

  // From the moment a command is to reach the register until it accepts,
  // a signal that ends the run leaves "KASA.ERR" as a failed exchange does.
  void EnterDelivering() {
    PrepareFailureRecord(kFailureRecordName, FailureRecordContent());
    EnterRunPhase(RunPhase::kDelivering);
  }

  // A command that did not reach the register leaves "KASA.ERR" for the
  // caller; when even that fails, the caller hears it from the exit status.
  // The record comes before any line on standard error (`firstError` is
  // the run's own reason): a pipe there that nobody reads must not cost the
  // caller the record.
  // `shownAfterRecord` is what the run shows on the console for it, after
  // the record for the same reason.
  int EndWithFailureRecord(const std::string& firstError = {},
                           const std::function<void()>& shownAfterRecord = {}) {
    EnterDelivering();
    const auto reason = WriteFailureRecord();
    if (shownAfterRecord) shownAfterRecord();
    if (!firstError.empty()) TellError(firstError);
    if (reason) {
      TellError(*reason);
      return EndRun(kExitRecordLost);
    }
    Trace(std::string(kFailureRecordName) + " written");
    return EndRun(kExitNormal);
  }

  // The exchange as the setup gives it, with every event traced, a device
  // that cannot be used told at once, and the wait shown to a person.
  ExchangeSetup WatchedExchange(int port) {
    ExchangeSetup watched = setup.exchange;
    watched.openLine = [this, port, open = setup.exchange.openLine](const std::string& device) {
      try {
        auto line = open(device);
        Trace("opened " + device + LinkTarget(device));
        const LineFacts facts = line->Facts();
        if (!facts.settings.empty()) Trace("line settings: " + facts.settings);
        Trace("the port was free after " + Seconds(facts.exclusiveUseWaitSeconds));
        return line;
      } catch (const RunFailure& failure) {
        // Told at once, so that whoever set up the till need not wait out
        // the window to learn why; the run still waits it out and leaves
        // the record, as for a register that does not answer.
        TellError(DeviceProblemLine(port, failure.detail()));
        throw;
      }
    };
    const ExchangeObserver inner = setup.exchange.observer;
    watched.observer.sent = [this, inner](const Text& bytes, int transmission) {
      Trace((transmission == 1 ? std::string("sent: ")
                               : "resend " + std::to_string(transmission - 1) + ": ") +
            HexBytes(bytes));
      if (inner.sent) inner.sent(bytes, transmission);
    };
    watched.observer.received = [this, inner](unsigned char byte) {
      Trace("received: " + HexBytes(std::string(1, static_cast<char>(byte))) + AnswerName(byte));
      if (inner.received) inner.received(byte);
    };
    watched.observer.readFailed = [this, inner](const Failure& failure) {
      // Without a line every look fails with 52; the open said why already.
      if (failure != failures::kBadFileNameOrNumber) {
        Trace("read failed: " + std::to_string(failure.code) + " " + std::string(failure.message));
      }
      if (inner.readFailed) inner.readFailed(failure);
    };
    // Only a wait that somebody watches is cut into reports; otherwise
    // the exchange waits for its answer in one piece.
    const std::string* device = setup.exchange.devices.Find(port);
    if (setup.statusLine && device != nullptr) status = setup.statusLine(*device);
    if (status || inner.waiting) {
      watched.observer.waiting = [this, port, inner](double secondsLeft, int resends) {
        if (status) status(WaitingText(port, secondsLeft, resends));
        if (inner.waiting) inner.waiting(secondsLeft, resends);
      };
    }
    watched.observer.notAccepted = [this, inner](NotAccepted why) {
      Trace(NotAcceptedText(why));
      if (inner.notAccepted) inner.notAccepted(why);
    };
    return watched;
  }

  void WriteUsageScreen() {
    Trace("usage screen");
    ClearConsole(console);
    for (const UsageItem& item : UsageScreen()) {
      if (item.lineEnd) {
        WriteConsoleLine(console, item.text);
      } else {
        WriteConsole(console, item.text);
      }
    }
  }

  int ShowUsageScreen(const ShowUsage& usage) {
    if (!usage.commandGiven) {
      WriteUsageScreen();
      return EndRun(kExitNormal);
    }
    // A message such as "ANY QUESTIONS?" never reached the register; the
    // caller must not read the missing record as a printed line. The record
    // comes first: a caller that never reads the screen (a full pipe) must
    // find it all the same.
    return EndWithFailureRecord(
        "nothing sent: the command line holds a \"?\", which shows the usage screen",
        [this] { WriteUsageScreen(); });
  }

  int Refuse(const Refusal& refusal) {
    std::string line = "nothing sent: ";
    if (!refusal.field.empty()) line += refusal.field + " " + QuotedText(refusal.text) + " ";
    return EndWithFailureRecord(line + refusal.reason);
  }

  int AnswerQuestion(ProgramQuestion question) {
    if (question == ProgramQuestion::kHelp) {
      WriteUsageScreen();
      // Asked for by a person at a terminal: the prompt comes back on a line of its own.
      WriteConsoleLine(console, "");
    } else {
      WriteConsole(console, VersionText());
    }
    return EndRun(kExitNormal);
  }

  int Exchange(const Transmission& transmission) {
    const ExchangeSetup exchange = WatchedExchange(transmission.port);
    EnterDelivering();
    const ExchangeOutcome outcome =
        ExchangeFrame(transmission.frame, transmission.port, channels, exchange);
    if (status) status("");
    switch (outcome) {
      case ExchangeOutcome::kAccepted:
        // First of all: from here a signal must not make it look failed.
        EnterRunPhase(RunPhase::kAccepted);
        Trace("accepted");
        return EndRun(kExitNormal);
      case ExchangeOutcome::kPortNotServed:
        EnterRunPhase(RunPhase::kNothingToDeliver);
        // Nothing was sent and the caller finds no record, as for any port
        // the driver does not know; a port past COM2 may only lack its
        // variable, and the one who set up the till must hear which.
        if (transmission.port > 2 && transmission.port <= kHighestPort) {
          TellError("nothing sent: port " + std::to_string(transmission.port) +
                    " has no device; set " + PortVariable(transmission.port) +
                    " to the device of COM" + std::to_string(transmission.port));
        } else {
          Trace("port " + std::to_string(transmission.port) + " is not served");
        }
        return EndRun(kExitNormal);
      case ExchangeOutcome::kFailed:
        return EndWithFailureRecord();
    }
    return EndRun(kExitNormal);
  }

  int Go() {
    std::vector<std::string_view> arguments(setup.arguments.begin(), setup.arguments.end());
    if (const ProgramQuestion question = QuestionOf(arguments);
        question != ProgramQuestion::kNone) {
      return AnswerQuestion(question);
    }
    const Text tail = CommandTailFromArguments(arguments);
    Trace(VersionLine());
    Trace("command tail " + QuotedText(tail));
    const CommandPlan plan = PlanCommand(tail);
    if (const auto* usage = std::get_if<ShowUsage>(&plan)) return ShowUsageScreen(*usage);
    if (std::holds_alternative<QuietEnd>(plan)) {
      Trace("nothing to send");
      return EndRun(kExitNormal);
    }
    if (const auto* refusal = std::get_if<Refusal>(&plan)) return Refuse(*refusal);
    return Exchange(std::get<Transmission>(plan));
  }
};

}  // namespace

std::string PortVariable(int port) {
  return std::string(kPortVariablePrefix) + std::to_string(port);
}

std::string DeviceProblemLine(int port, const std::string& detail) {
  return "COM" + std::to_string(port) + ": cannot use " + detail;
}

int RunDriver(const DriverSetup& setup) {
  Run run{setup, Console{setup.console}, {}, {}};
  try {
    return run.Go();
  } catch (const RunEnded&) {
    return run.EndRun(kExitNormal);
  } catch (const std::bad_alloc&) {
    return UnexpectedFailureReport(InternalFailure::kDosMemoryArenaError, FailurePlace{},
                                   run.console, run.channels, setup.inputIsTerminal);
  }
}

}  // namespace velmorat
