#include "app/driver.h"

#include <cstdio>
#include <new>
#include <optional>
#include <variant>

#include "frames/transmission.h"
#include "frontend/invocation.h"
#include "lifecycle/channels.h"
#include "lifecycle/failure.h"
#include "lifecycle/run.h"

namespace velmorat {

std::string PrintableText(std::string_view text) {
  std::string printable;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F && c != '\\') {
      printable += c;
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      printable += escaped;
    }
  }
  return printable;
}

std::optional<std::string> WriteFailureRecord(ChannelTable& channels) {
  std::optional<StepFailure> first;
  const auto keepFirst = [&first](std::optional<StepFailure> failure) {
    if (failure && !first) first = std::move(failure);
  };
  const Text name(kFailureRecordName);
  keepFirst(Step([&] { channels.OpenOutputFile(kFailureRecordChannel, name); }));
  keepFirst(Step([&] { channels.PrintIntegerLine(kFailureRecordChannel, kFailureRecordCode); }));
  keepFirst(Step([&] { channels.CloseChannel(kFailureRecordChannel); }));
  if (!first) return std::nullopt;
  std::string reason = name + " could not be written: " + std::string(first->failure.message);
  if (!first->detail.empty()) reason += " (" + first->detail + ")";
  return reason;
}

namespace {

struct Run {
  const DriverSetup& setup;
  Console console;
  ChannelTable channels;

  void TellError(const std::string& line) const {
    if (setup.writeError) setup.writeError("velmorat: " + line);
  }

  // The normal end: every channel closed, whatever that close reports.
  int EndRun(int status) {
    Step([&] { channels.CloseAllChannels(); });
    return status;
  }

  // A command that did not reach the register leaves "KASA.ERR" for the
  // caller; when even that fails, the caller hears it from the exit status.
  int EndWithFailureRecord() {
    if (const auto reason = WriteFailureRecord(channels)) {
      TellError(*reason);
      return EndRun(kExitRecordLost);
    }
    return EndRun(kExitNormal);
  }

  int ShowUsageScreen() {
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
    TellError("nothing sent: " + refusal.field + " \"" + PrintableText(refusal.text) + "\" " +
              refusal.reason);
    return EndWithFailureRecord();
  }

  int Exchange(const Transmission& transmission) {
    switch (ExchangeFrame(transmission.frame, transmission.port, channels, setup.exchange)) {
      case ExchangeOutcome::kAccepted:
      case ExchangeOutcome::kPortNotServed: return EndRun(kExitNormal);
      case ExchangeOutcome::kFailed: return EndWithFailureRecord();
    }
    return EndRun(kExitNormal);
  }

  int Go() {
    std::vector<std::string_view> arguments(setup.arguments.begin(), setup.arguments.end());
    const auto commandLine = CommandLineFromTail(CommandTailFromArguments(arguments));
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
