#include "app/driver.h"

#include <new>
#include <optional>
#include <variant>

#include "app/trace.h"
#include "base/failure.h"
#include "frames/transmission.h"
#include "frontend/invocation.h"
#include "frontend/numbers.h"
#include "lifecycle/channels.h"
#include "lifecycle/run.h"

namespace velmorat {

std::optional<std::string> WriteFailureRecord(ChannelTable& channels) {
  std::optional<StepFailure> first;
  const auto keepFirst = [&first](std::optional<StepFailure> failure) {
    if (failure && !first) first = std::move(failure);
  };
  const Text name(kFailureRecordName);
  keepFirst(Step([&] { channels.OpenOutputFile(kFailureRecordChannel, name); }));
  keepFirst(Step(
      [&] { channels.PrintLine(kFailureRecordChannel, FormatInteger(kFailureRecordCode) + " "); }));
  keepFirst(Step([&] { channels.CloseChannel(kFailureRecordChannel); }));
  if (!first) return std::nullopt;
  std::string reason = name + " could not be written: " + std::string(first->failure.message);
  if (!first->detail.empty()) reason += " (" + first->detail + ")";
  return reason;
}

namespace {

std::string AnswerName(unsigned char byte) {
  if (byte == kAccept) return " (ESC)";
  if (byte == kSendAgain) return " (NAK)";
  return {};
}

struct Run {
  const DriverSetup& setup;
  Console console;
  ChannelTable channels;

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

  // A command that did not reach the register leaves "KASA.ERR" for the
  // caller; when even that fails, the caller hears it from the exit status.
  int EndWithFailureRecord() {
    if (const auto reason = WriteFailureRecord(channels)) {
      TellError(*reason);
      return EndRun(kExitRecordLost);
    }
    Trace(std::string(kFailureRecordName) + " written");
    return EndRun(kExitNormal);
  }

  // The exchange as the setup gives it, with every event traced as well.
  ExchangeSetup TracedExchange() const {
    ExchangeSetup traced = setup.exchange;
    if (!setup.trace) return traced;
    traced.openLine = [this, open = setup.exchange.openLine](const std::string& device) {
      try {
        auto line = open(device);
        Trace("opened " + device);
        return line;
      } catch (const RunFailure& failure) {
        Trace("cannot open: " + failure.detail());
        throw;
      }
    };
    const ExchangeObserver inner = setup.exchange.observer;
    traced.observer.sent = [this, inner](const Text& bytes, int transmission) {
      Trace((transmission == 1 ? std::string("sent: ")
                               : "resend " + std::to_string(transmission - 1) + ": ") +
            HexBytes(bytes));
      if (inner.sent) inner.sent(bytes, transmission);
    };
    traced.observer.received = [this, inner](unsigned char byte) {
      Trace("received: " + HexBytes(std::string(1, static_cast<char>(byte))) + AnswerName(byte));
      if (inner.received) inner.received(byte);
    };
    traced.observer.readFailed = [this, inner](const Failure& failure) {
      Trace("read failed: " + std::to_string(failure.code) + " " + std::string(failure.message));
      if (inner.readFailed) inner.readFailed(failure);
    };
    return traced;
  }

  int ShowUsageScreen() {
    Trace("usage screen");
    ClearConsole(console);
    for (const UsageItem& item : UsageScreen()) {
      if (item.lineEnd) {
        WriteConsoleLine(console, item.text);
      } else {
        WriteConsole(console, item.text);
      }
    }
    return EndRun(kExitNormal);
  }

  int Refuse(const Refusal& refusal) {
    TellError("nothing sent: " + refusal.field + " " + QuotedText(refusal.text) + " " +
              refusal.reason);
    return EndWithFailureRecord();
  }

  int Exchange(const Transmission& transmission) {
    const ExchangeSetup exchange = TracedExchange();
    switch (ExchangeFrame(transmission.frame, transmission.port, channels, exchange)) {
      case ExchangeOutcome::kAccepted:
        Trace("accepted");
        return EndRun(kExitNormal);
      case ExchangeOutcome::kPortNotServed:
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
        Trace("not accepted");
        return EndWithFailureRecord();
    }
    return EndRun(kExitNormal);
  }

  int Go() {
    std::vector<std::string_view> arguments(setup.arguments.begin(), setup.arguments.end());
    const Text tail = CommandTailFromArguments(arguments);
    Trace("command tail " + QuotedText(tail));
    const auto commandLine = CommandLineFromTail(tail);
    if (const auto* tooLong = std::get_if<CommandTailTooLong>(&commandLine)) {
      // Cutting the line could change an article, a price or a payment.
      TellError("nothing sent: the command line has " + std::to_string(tooLong->length) +
                " bytes, more than the " + std::to_string(kMaxCommandTail) + " the register takes");
      return EndWithFailureRecord();
    }
    const CommandPlan plan = PlanCommand(std::get<Text>(commandLine));
    return std::visit(
        [this](const auto& step) -> int {
          using Step = std::decay_t<decltype(step)>;
          if constexpr (std::is_same_v<Step, ShowUsage>) {
            return ShowUsageScreen();
          } else if constexpr (std::is_same_v<Step, QuietEnd>) {
            Trace("nothing to send");
            return EndRun(kExitNormal);
          } else if constexpr (std::is_same_v<Step, Refusal>) {
            return Refuse(step);
          } else {
            return Exchange(step);
          }
        },
        plan);
  }
};

}  // namespace

std::string PortVariable(int port) { return "VELMORAT_COM" + std::to_string(port); }

int RunDriver(const DriverSetup& setup) {
  Run run{setup, Console{setup.console}, {}};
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
