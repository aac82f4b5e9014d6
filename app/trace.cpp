#include "app/trace.h"

#include <cstdio>
#include <filesystem>
#include <system_error>
#include <utility>

#include "app/trace_file.h"
#include "base/local_time.h"
#include "base/process_id.h"

namespace velmorat {

namespace {

std::string AnswerName(unsigned char byte) {
  if (byte == kAccept) return " (ESC)";
  if (byte == kSendAgain) return " (NAK)";
  return {};
}

// How long something took, as the trace shows it: "0.125 s".
std::string SecondsText(double seconds) {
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

}  // namespace

std::string DeviceProblemLine(int port, const std::string& detail) {
  return "COM" + std::to_string(port) + ": cannot use " + detail;
}

ExchangeSetup TracedExchange(const ExchangeSetup& setup, int port, const ExchangeWatch& watch) {
  // Without a trace no trace line is put together: the lines of the open
  // look at the device's name and format the wait, and the line of what
  // was sent formats every byte, all before the answer is read.
  const TraceSink& trace = watch.trace;
  ExchangeSetup traced = setup;
  if (trace) {
    traced.openLine = [trace, open = setup.openLine](const std::string& device) {
      Result<std::unique_ptr<SerialLine>> line = open(device);
      if (!line) return line;
      trace("opened " + device + LinkTarget(device));
      const LineFacts facts = (*line)->Facts();
      if (!facts.settings.empty()) trace("line settings: " + facts.settings);
      trace("the port was free after " + SecondsText(facts.exclusiveUseWaitSeconds));
      return line;
    };
  }
  const ExchangeObserver inner = setup.observer;
  traced.observer.openFailed = [tellError = watch.tellError, port, inner](const Problem& problem,
                                                                          bool retrying) {
    // Told at once, so that whoever set up the till need not wait out the
    // window to learn why; the run still waits it out and leaves the
    // record, as for a register that does not answer.
    if (tellError) {
      tellError(DeviceProblemLine(port, problem.detail) +
                (retrying ? "; trying again until the window ends" : ""));
    }
    if (inner.openFailed) inner.openFailed(problem, retrying);
  };
  if (trace || inner.openedLate) {
    traced.observer.openedLate = [trace, inner](double afterSeconds) {
      if (trace)
        trace("the device could be opened " + SecondsText(afterSeconds) + " into the window");
      if (inner.openedLate) inner.openedLate(afterSeconds);
    };
  }
  if (watch.status || inner.waitingForDevice) {
    traced.observer.waitingForDevice = [status = watch.status, port, inner](double secondsLeft) {
      if (status) status(DeviceWaitingText(port, secondsLeft));
      if (inner.waitingForDevice) inner.waitingForDevice(secondsLeft);
    };
  }
  if (trace || inner.sent) {
    traced.observer.sent = [trace, inner](const Text& bytes, int transmission) {
      if (trace) {
        trace((transmission == 1 ? std::string("sent: ")
                                 : "resend " + std::to_string(transmission - 1) + ": ") +
              HexBytes(bytes));
      }
      if (inner.sent) inner.sent(bytes, transmission);
    };
  }
  if (trace || inner.received) {
    traced.observer.received = [trace, inner](unsigned char byte) {
      if (trace) {
        trace("received: " + HexBytes(std::string(1, static_cast<char>(byte))) + AnswerName(byte));
      }
      if (inner.received) inner.received(byte);
    };
  }
  if (trace || inner.readFailed) {
    traced.observer.readFailed = [trace, inner](const Failure& failure) {
      // Without a line every look fails with 52; the open said why already.
      if (trace && failure != failures::kBadFileNameOrNumber) {
        trace("read failed: " + std::to_string(failure.code) + " " + std::string(failure.message));
      }
      if (inner.readFailed) inner.readFailed(failure);
    };
  }
  // Only a wait that somebody watches is cut into reports; otherwise the
  // exchange waits for its answer in one piece.
  if (watch.status || inner.waiting) {
    traced.observer.waiting = [status = watch.status, port, inner](double secondsLeft,
                                                                   int resends) {
      if (status) status(WaitingText(port, secondsLeft, resends));
      if (inner.waiting) inner.waiting(secondsLeft, resends);
    };
  }
  return traced;
}

std::string HexBytes(std::string_view bytes) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  hex.reserve(bytes.size() * 3);
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (!hex.empty()) hex += ' ';
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 0x0F];
  }
  return hex;
}

std::string QuotedText(std::string_view text) {
  std::string quoted = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F && c != '\\' && c != '"') {
      quoted += c;
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      quoted += escaped;
    }
  }
  return quoted + "\"";
}

TraceOpening AppendingTraceFile(const std::string& path) {
  TraceOpening opened = AppendingFile(path);
  if (const std::string* reason = std::get_if<std::string>(&opened)) {
    return "trace file " + path + " cannot be opened: " + *reason;
  }
  TraceSink append = std::get<TraceSink>(std::move(opened));
  const std::string prefix = " velmorat[" + std::to_string(CurrentProcessId()) + "] ";
  return TraceSink([append, prefix](std::string_view line) {
    std::string text = LocalTimestamp() + prefix;
    text += line;
    text += '\n';
    // A trace that cannot be written must not change the run.
    append(text);
  });
}

}  // namespace velmorat
