// The soak's judge on runs written by hand: each rule of a false outcome,
// and the outcomes counted apart.
#include "tests/soak/soak_judge.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

namespace velmorat::soak {
namespace {

using ::testing::ElementsAreArray;

// Written out again because the judge's constant is private to its own file; the two must change
// together.
constexpr char kRecord[] = " 20 \r\n";

// The plan's frame in the form the log has it, upper-case hex, so that the judge finds no garbled
// frame in these runs.
std::string FrameHex(const Plan& plan) {
  std::string text;
  char two[3];
  for (const char c : Commands()[static_cast<std::size_t>(plan.command)].frame) {
    std::snprintf(two, sizeof two, "%02X", static_cast<unsigned char>(c));
    text += two;
  }
  return text;
}

// One run written by hand and the verdict it must get. The defaults describe a quick run that
// exits with 0, leaves no record and meets no event, so a row spells out its fields only as far as
// the last one that differs.
struct Case {
  std::string name = {};
  std::vector<std::string> answers = {};  // per transmission: "ESC", "NAK", "NAK ESC", "silent"
  bool extra = false;                     // one transmission more after them
  std::optional<int> status = 0;
  int killedBy = 0;
  bool record = false;
  std::string standardError = {};
  EventKind event = EventKind::kNone;
  double eventAt = -1;  // seconds after the first answer, if sent
  double seconds = 0.01;
  std::vector<Violation> violations = {};
  Apart apart = Apart::kNone;
};

TEST(SoakJudge, HoldsTheCallersViewAgainstTheRegistersLog) {
  const std::string notAccepted =
      "velmorat: COM2: not accepted: a signal asked the run to end before the register's "
      "answer; KASA.ERR left\n";
  // Rows are positional: a new field in the middle of Case shifts the values after it. The
  // expected violations stand in the order Judge flags them, as in the row that expects
  // kSignalWithoutRecord before kFalseSuccess.
  const std::vector<Case> cases = {
      {"accepted", {"ESC"}},
      {"accepted after a NAK", {"NAK", "ESC"}},
      {"refused seven times",
       {"NAK", "NAK", "NAK", "NAK", "NAK", "NAK", "NAK"},
       false,
       0,
       0,
       true,
       "velmorat: COM2: not accepted: refused 7 times; KASA.ERR left\n"},
      {"the burst's ESC taken",
       {"NAK ESC"},
       false,
       0,
       0,
       false,
       "",
       EventKind::kEndingSignal,
       0.0001,
       0.01,
       {Violation::kFalseSuccess}},
      {"a record though the ESC came",
       {"ESC"},
       false,
       0,
       0,
       true,
       notAccepted,
       EventKind::kNone,
       -1,
       0.01,
       {Violation::kFalseFailure}},
      {"the signal before the ESC",
       {"ESC"},
       false,
       143,
       0,
       true,
       notAccepted,
       EventKind::kEndingSignal,
       -0.001},
      {"the signal right behind the ESC",
       {"ESC"},
       false,
       143,
       0,
       true,
       notAccepted,
       EventKind::kEndingSignal,
       0.001,
       0.01,
       {},
       Apart::kSignalBesideEsc},
      {"the signal well behind the ESC",
       {"ESC"},
       false,
       143,
       0,
       true,
       notAccepted,
       EventKind::kEndingSignal,
       0.05,
       0.06,
       {Violation::kFalseFailure}},
      {"128+N without the record",
       {"silent"},
       false,
       143,
       0,
       false,
       "",
       EventKind::kEndingSignal,
       0.1,
       0.11,
       {Violation::kSignalWithoutRecord, Violation::kFalseSuccess}},
      {"an eighth transmission",
       {"NAK", "NAK", "NAK", "NAK", "NAK", "NAK", "NAK", "NAK"},
       false,
       0,
       0,
       true,
       "velmorat: COM2: not accepted: refused; KASA.ERR left\n",
       EventKind::kNone,
       -1,
       0.01,
       {Violation::kTooManyTransmissions}},
      {"a transmission after the ESC",
       {"ESC"},
       true,
       0,
       0,
       false,
       "",
       EventKind::kNone,
       -1,
       0.01,
       {Violation::kByteAfterEsc}},
      {"over its bound",
       {"ESC"},
       false,
       0,
       0,
       false,
       "",
       EventKind::kNone,
       -1,
       9,
       {Violation::kOverBound}},
      {"SIGKILL after the ESC",
       {"ESC"},
       false,
       std::nullopt,
       SIGKILL,
       false,
       "",
       EventKind::kKill,
       0.001,
       0.01,
       {},
       Apart::kCannotKnow},
      {"a record that standard error keeps quiet",
       {"NAK", "NAK", "NAK", "NAK", "NAK", "NAK", "NAK"},
       false,
       0,
       0,
       true,
       "",
       EventKind::kNone,
       -1,
       0.01,
       {Violation::kStandardError}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts from a real plan for a valid command and answer list, then sets by hand what the
    // verdict depends on.
    Plan plan = MakePlan(1, 0);
    plan.event = c.event;
    plan.signal = SIGTERM;
    plan.exitStatus = false;
    plan.verbose = false;
    // Only the last answer is asked, since a silent register gives no further one. The judge then
    // allows the long window, unless a signal cuts it.
    plan.silence = c.answers.back() == "silent";
    // With no delays the bound of an undisturbed run is its 3 s of slack, so the 9 s in "over its
    // bound" are well past it.
    for (auto& answer : plan.answers) answer.delayMs = 0;
    const double start = 100;
    RegisterLog log;
    double at = start + 0.001;
    int number = 0;
    // The extra transmission is answered NAK, so it can only break the rule about bytes after the
    // ESC.
    for (std::size_t i = 0; i < c.answers.size() + (c.extra ? 1 : 0); ++i) {
      const std::string answer = i < c.answers.size() ? c.answers[i] : "NAK";
      // Only a bare "ESC" sets the esc flag. "NAK ESC" leaves it false although the ESC byte is
      // logged below, which is how the burst's row comes to expect a false success.
      log.transmissions.push_back({++number, FrameHex(plan), true, answer == "ESC", at});
      // Each answer byte comes 0.1 ms after its transmission. "NAK ESC" matches both tests and
      // logs two bytes, and "silent" matches neither.
      if (answer.starts_with("NAK")) log.answers.push_back({number, 0x15, at + 0.0001});
      if (answer.ends_with("ESC")) log.answers.push_back({number, 0x1B, at + 0.0001});
      at += 0.001;
    }
    log.waiting = "";
    CallerView view;
    view.startedAt = start;
    view.exitStatus = c.status;
    view.killedBy = c.killedBy;
    if (c.record) view.record = kRecord;
    view.standardError = c.standardError;
    view.seconds = c.seconds;
    // The first answer is at start + 0.001 + 0.0001, so eventAt counts from there: 0.001 puts the
    // signal 1 ms behind the ESC, inside the 2 ms counted apart, and 0.05 puts it outside. The
    // value -1 means that nothing was sent.
    if (c.eventAt != -1) view.eventAt = start + 0.0011 + c.eventAt;
    const auto verdict = Judge(plan, log, view);
    std::vector<Violation> found;
    for (const auto& [violation, detail] : verdict.violations) found.push_back(violation);
    // Compares the order as well as the kinds, and an empty list demands that nothing was flagged.
    EXPECT_THAT(found, ElementsAreArray(c.violations));
    EXPECT_EQ(verdict.apart, c.apart);
  }
}

// The seed and the index alone decide a run, so that one command replays it.
TEST(SoakPlan, TheSeedAndIndexDecideTheRun) {
  for (std::uint64_t index : {0u, 1u, 977u}) {
    EXPECT_EQ(Describe(MakePlan(20261230, index)), Describe(MakePlan(20261230, index)));
    EXPECT_EQ(AnswerScript(MakePlan(20261230, index)), AnswerScript(MakePlan(20261230, index)));
  }
  // Guards against a plan that ignores its seed, which the equalities above would let pass.
  EXPECT_NE(Describe(MakePlan(1, 5)), Describe(MakePlan(2, 5)));
  // A silent register is cut short by a signal, but for the rare run that
  // waits out its window.
  int silent = 0;
  int waitedOut = 0;
  for (std::uint64_t index = 0; index < 4000; ++index) {
    const auto plan = MakePlan(3, index);
    if (!plan.silence) continue;
    ++silent;
    // Both events end the run early, so either spares it the 25 s window.
    const bool cut = plan.event == EventKind::kEndingSignal || plan.event == EventKind::kKill;
    if (!cut) ++waitedOut;
  }
  // Makes sure there are enough silent runs for the share below to mean something; with none, that
  // check would fail rather than pass unnoticed.
  EXPECT_GT(silent, 50);
  // Fewer than one silent run in ten may wait out its window: of 60, at most 5. More would slow
  // the soak, as each may hold a worker for the whole window.
  EXPECT_LT(waitedOut * 10, silent);
}

}  // namespace
}  // namespace velmorat::soak
