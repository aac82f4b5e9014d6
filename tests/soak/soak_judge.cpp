/*
 * Turns the simulator's log lines into a RegisterLog and weighs it, with the plan and the caller's
 * view, into a Verdict. Judge first finds the transmission the register took, meaning one that was
 * whole, was to be answered with ESC and had that byte written. It then checks the transmissions,
 * the time against Bound, and how the process ended; a run killed by a signal is settled there,
 * and only one that exited goes on to the checks of status, record and standard error. The
 * functions keep no state between calls, so workers may judge side by side.
 */
#include "tests/soak/soak_judge.h"

#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace velmorat::soak {

namespace {

constexpr int kMaxTransmissions = 7;
constexpr int kEscByte = 0x1B;
constexpr double kWindowSeconds = 25;
// Start-up, the close and a busy machine's delays, in every run.
constexpr double kSlackSeconds = 3;
// A signal or SIGKILL ends a run within 0.2 s from any wait; a busy
// machine gets the rest.
constexpr double kEndAfterSignalSeconds = 2;
// Each write to a standard error that takes nothing is given up after half
// a second.
constexpr double kHeldStreamSeconds = 3;
// The six bytes KASA.ERR must hold: space, 2, 0, space, CR and LF. The comparison is exact, so a
// missing line end is a wrong record.
constexpr char kRecordBytes[] = " 20 \r\n";

// The text after "key": up to the next ',' or '}' (a string without its quotes).
std::optional<std::string> Field(const std::string& line, const std::string& key) {
  const auto at = line.find("\"" + key + "\":");
  if (at == std::string::npos) return std::nullopt;
  // Steps over the key, its two quotes and the colon: for "n":3 at position 0 that is 1 + 3 = 4,
  // where the 3 stands. The quotes in the search keep a short key from matching inside a longer
  // one.
  auto start = at + key.size() + 3;
  if (start < line.size() && line[start] == '"') {
    const auto end = line.find('"', start + 1);
    if (end == std::string::npos) return std::nullopt;
    return line.substr(start + 1, end - start - 1);
  }
  // Numbers and true or false end at the next comma or brace, or at the end of the line if neither
  // follows.
  const auto end = line.find_first_of(",}", start);
  return line.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

double Number(const std::optional<std::string>& text) {
  return text ? std::strtod(text->c_str(), nullptr) : 0;
}

bool CaughtSignal(const Plan& plan) { return plan.event == EventKind::kEndingSignal; }

// Splits at line feeds without making an empty last line: "a\n" gives one line and an empty text
// gives none. The standard error check relies on this when it asks for exactly one line.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const auto end = text.find('\n', start);
    lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

bool EndsWith(const std::string& text, const std::string& tail) {
  // The size test comes first because the subtraction is unsigned and would wrap for a text
  // shorter than the tail.
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::string Hex(const std::string& bytes) {
  std::string text;
  char two[3];
  for (const char c : bytes) {
    // Without the cast a byte above 7F would be sign-extended where char is signed, and the
    // two-digit buffer would keep only "FF". The digits are upper case because Judge compares them
    // with the log's hex as text.
    std::snprintf(two, sizeof two, "%02X", static_cast<unsigned char>(c));
    text += two;
  }
  return text;
}

std::string Seconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6f s", seconds);
  return text;
}

}  // namespace

// Picks out four kinds of event and skips lines of any other kind or with none. Missing numbers
// read as 0 and missing texts as empty. waiting stays unset unless an "end" line was read.
RegisterLog ReadRegisterLog(const std::vector<std::string>& lines) {
  RegisterLog log;
  for (const auto& line : lines) {
    const auto event = Field(line, "event");
    if (!event) continue;
    if (*event == "serving") {
      log.path = Field(line, "path").value_or("");
    } else if (*event == "transmission") {
      log.transmissions.push_back(LoggedTransmission{
          static_cast<int>(Number(Field(line, "n"))), Field(line, "frame").value_or(""),
          Field(line, "whole") == "true", Field(line, "esc") == "true", Number(Field(line, "at"))});
    } else if (*event == "answer") {
      log.answers.push_back(LoggedAnswerByte{
          static_cast<int>(Number(Field(line, "n"))),
          static_cast<int>(std::strtol(Field(line, "byte").value_or("").c_str(), nullptr, 16)),
          Number(Field(line, "at"))});
    } else if (*event == "end") {
      log.waiting = Field(line, "waiting").value_or("");
    }
  }
  return log;
}

// The names are also the keys of the soak's tally, a sorted map, so the lettered rules are listed
// before the others.
std::string ViolationName(Violation violation) {
  switch (violation) {
    case Violation::kFalseSuccess:
      return "(a) false success";
    case Violation::kFalseFailure:
      return "(b) false failure";
    case Violation::kSignalWithoutRecord:
      return "(c) 128+N without the record";
    case Violation::kTooManyTransmissions:
      return "(d) more than seven transmissions";
    case Violation::kByteAfterEsc:
      return "(e) a byte after the ESC";
    case Violation::kOverBound:
      return "(f) over its bound";
    case Violation::kGarbledFrame:
      return "a transmission that is not the frame";
    case Violation::kWrongStatus:
      return "an exit status the outcome does not give";
    case Violation::kWrongRecord:
      return "KASA.ERR without its six bytes";
    case Violation::kStandardError:
      return "standard error against the record";
    case Violation::kDiedOfHandledSignal:
      return "ended by an ending signal after sending";
  }
  return "?";
}

std::string ApartName(Apart apart) {
  switch (apart) {
    case Apart::kNone:
      return "";
    case Apart::kCannotKnow:
      return "cannot know (SIGKILL, the register took it)";
    case Apart::kSignalBesideEsc:
      return "a record, the signal within 2 ms of the ESC";
    case Apart::kSignalBeforeStart:
      return "ended by the signal before anything was sent";
  }
  return "?";
}

// Adds up what may lengthen the run, then lets a signal or SIGKILL cap it. Answers delayed by 100
// and 250 ms give 3.35 s, and a silence makes that 28.35 s; a signal sent 0.5 s in brings it down
// to 2.5 s.
double Bound(const Plan& plan, std::optional<double> eventAfterStart) {
  double bound = kSlackSeconds;
  for (int i = 0; i < plan.transmissions; ++i) {
    bound += plan.answers[static_cast<std::size_t>(i)].delayMs / 1000.0;
  }
  if (plan.event == EventKind::kStopAndContinue) bound += plan.holdSeconds;
  if (plan.event == EventKind::kFullStandardError || plan.event == EventKind::kHeldStandardError) {
    bound += kHeldStreamSeconds + plan.holdSeconds;
  }
  // A register that hangs up while the run is stopped may take its ESC
  // with it: the run then waits out its window (and leaves a false
  // record, which the judge tells on its own).
  const bool hangUpWhileStopped =
      HangUpAfter(plan) > 0 && plan.event == EventKind::kStopAndContinue;
  if (plan.silence || hangUpWhileStopped) bound += kWindowSeconds;
  const bool cuts = plan.event == EventKind::kEndingSignal || plan.event == EventKind::kKill;
  // Only an event that was really sent shortens the bound, and min keeps a late one from
  // lengthening it.
  if (cuts && eventAfterStart) bound = std::min(bound, *eventAfterStart + kEndAfterSignalSeconds);
  return bound;
}

Verdict Judge(const Plan& plan, const RegisterLog& log, const CallerView& view) {
  Verdict verdict;
  const auto flag = [&](Violation violation, const std::string& detail) {
    verdict.violations.emplace_back(violation, detail);
  };
  const auto& command = Commands()[static_cast<std::size_t>(plan.command)];
  const std::string frame = Hex(command.frame);

  // What the register took, and when its ESC went out.
  const LoggedTransmission* taken = nullptr;
  double escAt = 0;
  for (const auto& transmission : log.transmissions) {
    // An ESC sent in one burst behind a NAK does not count: the log marks such a transmission as
    // not answered with ESC.
    if (!transmission.whole || !transmission.esc) continue;
    const auto written = std::find_if(log.answers.begin(), log.answers.end(), [&](const auto& b) {
      return b.number == transmission.number && b.byte == kEscByte;
    });
    // The script's intention is not enough. If the ESC was never written, the driver could not
    // have seen it, and the register is not held to have taken the frame.
    if (written == log.answers.end()) continue;
    taken = &transmission;
    escAt = written->at;
    break;
  }

  if (log.transmissions.size() > static_cast<std::size_t>(kMaxTransmissions)) {
    flag(Violation::kTooManyTransmissions,
         std::to_string(log.transmissions.size()) + " transmissions");
  }
  for (const auto& transmission : log.transmissions) {
    if (transmission.frame != frame) {
      flag(Violation::kGarbledFrame,
           "transmission " + std::to_string(transmission.number) + " " + transmission.frame);
    }
    if (taken != nullptr && transmission.number > taken->number) {
      flag(Violation::kByteAfterEsc, "transmission " + std::to_string(transmission.number) +
                                         " after the ESC to " + std::to_string(taken->number));
    }
  }
  // Left-over bytes break a rule either way: after the ESC nothing more should come, and before it
  // they are a frame cut short.
  if (log.waiting && !log.waiting->empty()) {
    flag(taken != nullptr ? Violation::kByteAfterEsc : Violation::kGarbledFrame,
         "bytes without their CR: " + *log.waiting);
  }

  const std::optional<double> eventAfter =
      view.eventAt ? std::optional<double>(*view.eventAt - view.startedAt) : std::nullopt;
  verdict.bound = Bound(plan, eventAfter);
  if (view.timedOut || view.seconds > verdict.bound) {
    flag(Violation::kOverBound, "ended after " + Seconds(view.seconds) + ", bound " +
                                    Seconds(verdict.bound) + (view.timedOut ? ", killed" : ""));
  }

  // True only when the signal was planned and really sent.
  const bool sentSignal = CaughtSignal(plan) && view.eventAt.has_value();
  if (view.killedBy != 0) {
    verdict.outcome = "killed by " + std::to_string(view.killedBy);
    const bool ourKill = plan.event == EventKind::kKill && view.eventAt && view.killedBy == SIGKILL;
    if (ourKill) {
      if (taken != nullptr) verdict.apart = Apart::kCannotKnow;
    } else if (sentSignal && view.killedBy == plan.signal) {
      // The signal's default action may end the run only while the register has seen nothing, not
      // even bytes still waiting for their CR.
      if (log.transmissions.empty() && (!log.waiting || log.waiting->empty())) {
        verdict.apart = Apart::kSignalBeforeStart;
      } else {
        flag(Violation::kDiedOfHandledSignal,
             "signal " + std::to_string(view.killedBy) + " after " +
                 std::to_string(log.transmissions.size()) + " transmissions");
      }
    } else if (!view.timedOut) {
      flag(Violation::kWrongStatus, "ended by signal " + std::to_string(view.killedBy));
    }
    return verdict;
  }

  const bool record = view.record.has_value();
  // A missing exit status becomes -1, which matches no owed status and is flagged below.
  const int status = view.exitStatus.value_or(-1);
  verdict.outcome =
      record ? "record " + std::to_string(status) : "accepted " + std::to_string(status);
  if (record && *view.record != kRecordBytes) {
    flag(Violation::kWrongRecord, "KASA.ERR holds " + Hex(*view.record));
  }
  const bool signalStatus = status > 128;
  if (signalStatus && !record) {
    flag(Violation::kSignalWithoutRecord, "status " + std::to_string(status) + ", no KASA.ERR");
  }
  // With SIGTERM, number 15, the only signal status allowed is 128 + 15 = 143, and only if that
  // signal was sent.
  if (signalStatus && (!sentSignal || status != 128 + plan.signal)) {
    flag(Violation::kWrongStatus, "status " + std::to_string(status) + " with no such signal sent");
  }
  if (!signalStatus) {
    // 74 is owed only for a record under --exit-status; other runs that no signal ended owe 0.
    const int owed = record ? (plan.exitStatus ? 74 : 0) : 0;
    if (status != owed) {
      flag(Violation::kWrongStatus, "status " + std::to_string(status) + " " +
                                        (record ? "with" : "without") + " KASA.ERR" +
                                        (plan.exitStatus ? " under --exit-status" : ""));
    }
  }

  if (!record && taken == nullptr) {
    flag(Violation::kFalseSuccess, "no KASA.ERR, the register took none of " +
                                       std::to_string(log.transmissions.size()) + " transmissions");
  }
  if (record && taken != nullptr) {
    // With the ESC at 10.000 s, a signal at 9.999 s or at the same instant justifies the record.
    // One at 10.001 s is within 2 ms and is counted apart, and one at 10.050 s leaves a false
    // failure.
    const bool signalFirst = sentSignal && *view.eventAt <= escAt;
    const bool beside =
        sentSignal && !signalFirst && *view.eventAt <= escAt + kSignalBesideEscSeconds;
    if (beside) {
      verdict.apart = Apart::kSignalBesideEsc;
    } else if (!signalFirst) {
      std::string detail = "KASA.ERR although the register answered ESC to transmission " +
                           std::to_string(taken->number);
      if (sentSignal) detail += ", the signal " + Seconds(*view.eventAt - escAt) + " after it";
      flag(Violation::kFalseFailure, detail);
    }
  }

  if (view.standardError) {
    const auto lines = Lines(*view.standardError);
    const bool held = plan.event == EventKind::kHeldStandardError;
    // Counted rather than just looked for, so that a message given twice is caught.
    const auto says = std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
      return line.find("not accepted") != std::string::npos && EndsWith(line, "KASA.ERR left");
    });
    // Under -v other lines may appear, but the message must come once with a record and not at all
    // without one. Otherwise standard error holds that single line with a record and nothing
    // without. A held stream may have lost the message, so its absence is excused.
    const bool wrong = plan.verbose ? (says > 1 || (says == 1) != record) && !(held && says == 0)
                       : record     ? !(lines.size() == 1 && says == 1) && !(held && lines.empty())
                                    : !lines.empty();
    if (wrong) {
      flag(Violation::kStandardError,
           std::string(record ? "with" : "without") + " KASA.ERR: \"" + *view.standardError + "\"");
    }
  }
  return verdict;
}

}  // namespace velmorat::soak
