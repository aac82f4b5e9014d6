#include "app/trace.h"

#include <cstdio>
#include <filesystem>
#include <system_error>
#include <utility>

#include "app/setup_problem.h"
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

ExchangeTrace::ExchangeTrace(int port, ExchangeWatch watch, ExchangeObserver* inner)
    : port_(port), watch_(std::move(watch)), inner_(inner) {}

// Without a trace no trace line is put together: the lines of the open look
// at the device's name and format the wait, and the line of what was sent
// formats every byte, all before the answer is read.

void ExchangeTrace::Opened(const std::string& device, const LineFacts& facts) {
  if (watch_.trace) {
    watch_.trace("opened " + device + LinkTarget(device));
    if (!facts.settings.empty()) watch_.trace("line settings: " + facts.settings);
    watch_.trace("the port was free after " + SecondsText(facts.exclusiveUseWaitSeconds));
  }
  if (inner_) inner_->Opened(device, facts);
}

void ExchangeTrace::OpenFailed(const Problem& problem, bool retrying) {
  // Told at once: a device that is there and cannot be used ends the run
  // with this line, and one that is not there yet need not wait out the
  // window to say why.
  if (watch_.tellError) {
    watch_.tellError(DeviceProblemLine(port_, problem.detail) +
                     (retrying ? "; trying again until the window ends" : ""));
  }
  if (inner_) inner_->OpenFailed(problem, retrying);
}

void ExchangeTrace::OpenedLate(double afterSeconds) {
  if (watch_.trace) {
    watch_.trace("the device could be opened " + SecondsText(afterSeconds) + " into the window");
  }
  if (inner_) inner_->OpenedLate(afterSeconds);
}

void ExchangeTrace::Sent(const Text& bytes, int transmission) {
  if (watch_.trace) {
    watch_.trace((transmission == 1 ? std::string("sent: ")
                                    : "resend " + std::to_string(transmission - 1) + ": ") +
                 HexBytes(bytes));
  }
  if (inner_) inner_->Sent(bytes, transmission);
}

void ExchangeTrace::Received(unsigned char byte) {
  if (watch_.trace) {
    watch_.trace("received: " + HexBytes(std::string(1, static_cast<char>(byte))) +
                 AnswerName(byte));
  }
  if (inner_) inner_->Received(byte);
}

void ExchangeTrace::ReadFailed(const Failure& failure) {
  // Without a line every look fails with 52; the open said why already.
  if (watch_.trace && failure != failures::kBadFileNameOrNumber) {
    watch_.trace("read failed: " + std::to_string(failure.code) + " " +
                 std::string(failure.message));
  }
  if (inner_) inner_->ReadFailed(failure);
}

void ExchangeTrace::Failed(NotAccepted why) {
  if (inner_) inner_->Failed(why);
}

// Only a wait that somebody watches is cut into reports; otherwise the
// exchange waits for its answer in one piece.
bool ExchangeTrace::WatchesTheWait() const {
  return watch_.status || (inner_ && inner_->WatchesTheWait());
}

void ExchangeTrace::Waiting(double secondsLeft, int resends) {
  if (watch_.status) watch_.status(WaitingText(port_, secondsLeft, resends));
  if (inner_) inner_->Waiting(secondsLeft, resends);
}

void ExchangeTrace::WaitingForDevice(double secondsLeft) {
  if (watch_.status) watch_.status(DeviceWaitingText(port_, secondsLeft));
  if (inner_) inner_->WaitingForDevice(secondsLeft);
}

void ExchangeTrace::WaitingForHeldPort(double secondsLeft) {
  if (watch_.status) watch_.status(PortInUseText(port_, secondsLeft));
  if (inner_) inner_->WaitingForHeldPort(secondsLeft);
}

std::string HexBytes(std::string_view bytes, std::string_view between) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  hex.reserve(bytes.size() * (2 + between.size()));
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (!hex.empty()) hex += between;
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

Result<TraceSink> AppendingTraceFile(const std::string& path) {
  Result<TraceSink> opened = AppendingFile(path);
  if (!opened) {
    return SetupProblem("trace file " + path + " cannot be opened: " + opened.problem().detail);
  }
  TraceSink append = std::move(*opened);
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
