/*
 * Turns a seed and an index into one reproducible soak run, then words that plan for the simulator
 * and for people. MakePlan draws from a single random engine: the command and the answers come
 * first, FollowTheCourse works out how far those answers let the run go, and the event is then
 * placed against that course. AnswerScript and HangUpAfter translate the finished plan into
 * simulator arguments, and Describe renders it as text. The order of the draws is part of the
 * result, so moving one changes what a seed and index replay.
 */
#include "tests/soak/soak_plan.h"

#include <signal.h>

#include <cstdio>
#include <random>

#include "tests/support/register_bytes.h"

namespace velmorat::soak {

namespace {

constexpr int kMaxTransmissions = 7;
// How rarely a run whose register falls silent is left to wait out its
// 25-second window rather than cut short by a signal.
constexpr double kWindowWaitedOut = 0.02;
// Mixed answers refuse with weight 26 + 12 = 38 out of 95, or 0.4 a time, so seven refusals in a
// row would otherwise turn up in 0.4^7, about 0.16 % of the plans.
constexpr double kRefusesEverything = 0.1;
// Now and then a stop long enough for a register that hangs up after its
// ESC to have gone before the run looks at the line.
constexpr double kLongStop = 0.1;

// Relies on unsigned arithmetic wrapping modulo 2^64. Neighbouring inputs come out far apart, so
// consecutive indexes do not seed similar engines.
std::uint64_t SplitMix(std::uint64_t value) {
  value += 0x9E3779B97F4A7C15ULL;
  value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9ULL;
  value = (value ^ (value >> 27)) * 0x94D049BB133111EBULL;
  return value ^ (value >> 31);
}

// Distributions are built anew for each draw, so the engine holds the whole state. The standard
// fixes the engine's sequence but not how distributions use it: another standard library may give
// another plan for the same seed.
struct Random {
  std::mt19937_64 engine;
  double Uniform(double low, double high) {
    return std::uniform_real_distribution<double>(low, high)(engine);
  }
  // Both ends are included, so callers pick from an array with its size minus one as `high`.
  int Between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(engine); }
  bool Chance(double p) { return Uniform(0, 1) < p; }
  template <std::size_t N>
  int Weighted(const int (&weights)[N]) {
    // Returns an index, drawn with probability weight / sum of weights. Callers cast it to an
    // enum, so the weights have to stand in the order of the enumerators.
    return std::discrete_distribution<int>(std::begin(weights), std::end(weights))(engine);
  }
};

PlannedAnswer MakeAnswer(Random& random) {
  // ESC at once, late, NAK, NAK+ESC, noise then ESC, ESC then hang-up, silence.
  static constexpr int kWeights[kAnswerKinds] = {34, 3, 26, 12, 12, 5, 3};
  PlannedAnswer answer;
  answer.kind = static_cast<AnswerKind>(random.Weighted(kWeights));
  if (answer.kind == AnswerKind::kLateEsc) answer.delayMs = random.Between(30, 1500);
  if (answer.kind == AnswerKind::kNoiseThenEsc) {
    // No byte here may be ESC or NAK: FollowTheCourse counts a noisy answer as taken, and only the
    // ESC that AnswerScript appends may decide it.
    static constexpr unsigned char kNoise[] = {0x00, 0xFF, 0x11, 0x13, 0x1A, 0x06,
                                               0x41, 0x0D, 0x03, 0x02, 0x80, 0x7F};
    const int count = random.Between(1, 12);
    for (int i = 0; i < count; ++i) {
      answer.noise +=
          static_cast<char>(kNoise[random.Between(0, static_cast<int>(sizeof kNoise) - 1)]);
    }
  }
  return answer;
}

// Walks the answers until one settles the run. NAK, NAK+ESC, late ESC gives transmissions = 3 and
// taken; NAK, silence gives 2 and silence. When all the answers refuse, transmissions is their
// full number and both flags stay false.
void FollowTheCourse(Plan& plan) {
  plan.transmissions = 0;
  for (const auto& answer : plan.answers) {
    ++plan.transmissions;
    switch (answer.kind) {
      case AnswerKind::kNak:
      case AnswerKind::kNakAndEsc:
        continue;
      case AnswerKind::kSilence:
        plan.silence = true;
        return;
      // Every kind not named above counts as taken, so a new kind of refusal needs a case of its
      // own.
      default:
        plan.taken = true;
        return;
    }
  }
}

std::string Hex(const std::string& bytes) {
  std::string text;
  char two[3];
  for (const char c : bytes) {
    // Without the cast a signed char of 0x80 would widen to FFFFFF80, and the three-byte buffer
    // would keep "FF" of it.
    std::snprintf(two, sizeof two, "%02X", static_cast<unsigned char>(c));
    text += two;
  }
  return text;
}

}  // namespace

// Plan::command is an index into this list, so reordering or extending it changes the command a
// given seed and index replay.
const std::vector<SoakCommand>& Commands() {
  static const std::vector<SoakCommand> commands = {
      {testing::kTextLineCommand, testing::kTextLineFrame},
      {testing::kArticleCommand, testing::kArticleFrame},
      {testing::kPaidClosingCommand, testing::kPaidClosingFrame},
  };
  return commands;
}

Plan MakePlan(std::uint64_t seed, std::uint64_t index) {
  Plan plan;
  plan.seed = seed;
  plan.index = index;
  // The seed is mixed before the index is folded in. A plain XOR would give seed 1, index 2 and
  // seed 2, index 1 the same value, 3, and so the same plan.
  Random random{std::mt19937_64(SplitMix(SplitMix(seed) ^ index))};
  plan.command = random.Between(0, static_cast<int>(Commands().size()) - 1);
  for (int i = 0; i < kMaxTransmissions; ++i) plan.answers.push_back(MakeAnswer(random));
  // Now and then a register that refuses every transmission, which mixed
  // answers alone would hardly ever give.
  if (random.Chance(kRefusesEverything)) {
    for (auto& answer : plan.answers) {
      answer = PlannedAnswer{random.Chance(0.7) ? AnswerKind::kNak : AnswerKind::kNakAndEsc, 0, ""};
    }
  }
  // Has to follow the rewrite above, which changes the course, and precede the anchor below, which
  // is drawn from 1 to plan.transmissions.
  FollowTheCourse(plan);

  static constexpr int kEventWeights[kEventKinds] = {30, 28, 12, 14, 8, 8};
  plan.event = static_cast<EventKind>(random.Weighted(kEventWeights));
  plan.verbose = random.Chance(0.15);
  plan.exitStatus = random.Chance(0.5);
  const int anchors[] = {2, 4, 4};
  plan.anchor = static_cast<Anchor>(random.Weighted(anchors));
  plan.anchorTransmission = random.Between(1, plan.transmissions);
  // Most moments fall close to their anchor, where the races are.
  const double spread = random.Uniform(0, 1);
  // Squaring pulls the moments towards zero: a spread of 0.5 gives 0.25 * 0.008 = 0.002 s after
  // the start, so half of those moments fall in the first quarter of the range.
  plan.offsetSeconds = spread * spread *
                       (plan.anchor == Anchor::kStart    ? 0.008
                        : plan.anchor == Anchor::kAnswer ? 0.001
                                                         : 0.002);
  const bool silentAnchor = plan.silence && plan.anchorTransmission == plan.transmissions;
  // A silent transmission has no answer to count from, and RunPlan would wait for that anchor in
  // vain; the transmission itself stands in for it.
  if (plan.anchor == Anchor::kAnswer && silentAnchor) plan.anchor = Anchor::kTransmission;
  plan.holdSeconds = plan.event == EventKind::kHeldStandardError ? random.Uniform(0, 1.0)
                     : random.Chance(kLongStop)                  ? random.Uniform(2.0, 4.0)
                                                                 : random.Uniform(0.005, 1.5);
  // SIGRTMIN and SIGRTMAX are run-time values in glibc, so this table cannot be constexpr. One
  // ending in four is a real-time signal, from the whole range with both ends included.
  const int ending[] = {SIGTERM, SIGHUP, SIGUSR1,
                        SIGRTMIN + random.Between(0, SIGRTMAX - SIGRTMIN)};
  // Drawn whatever the event is, because the cut below may still turn the event into an ending
  // signal.
  plan.signal = ending[random.Between(0, 3)];

  const bool cuts = plan.event == EventKind::kEndingSignal || plan.event == EventKind::kKill;
  // Applies to silent plans whose own event would not end the driver. The new event is anchored to
  // the last transmission, the one left unanswered, and comes 20 to 600 ms after it.
  if (plan.silence && !cuts && !random.Chance(kWindowWaitedOut)) {
    plan.silenceCut = true;
    plan.event = random.Chance(0.7) ? EventKind::kEndingSignal : EventKind::kKill;
    plan.anchor = Anchor::kTransmission;
    plan.anchorTransmission = plan.transmissions;
    plan.offsetSeconds = random.Uniform(0.02, 0.6);
  }
  return plan;
}

// Writes all the planned answers, also those after the course has ended, in the order of the
// transmissions. NAK, then noise 41 0D, then ESC becomes "burst:15,burst:410D1B,esc".
std::string AnswerScript(const Plan& plan) {
  std::string script;
  for (const auto& answer : plan.answers) {
    if (!script.empty()) script += ',';
    switch (answer.kind) {
      // The hang-up does not show in the script; RunPlan passes it separately, as the count from
      // HangUpAfter.
      case AnswerKind::kEsc:
      case AnswerKind::kEscThenHangUp:
        script += "esc";
        break;
      case AnswerKind::kLateEsc:
        script += "delay:" + std::to_string(answer.delayMs);
        break;
      case AnswerKind::kNak:
        script += "burst:15";
        break;
      case AnswerKind::kNakAndEsc:
        script += "burst:151B";
        break;
      case AnswerKind::kNoiseThenEsc:
        script += "burst:" + Hex(answer.noise) + "1B";
        break;
      case AnswerKind::kSilence:
        script += "silent";
        break;
    }
  }
  return script;
}

// Looks only at the answer that ended the course, since a hang-up planned for a later transmission
// is never reached. NAK, then ESC with hang-up gives 2. `taken` is tested first and implies at
// least one transmission, which keeps the index valid.
int HangUpAfter(const Plan& plan) {
  const bool hangsUp =
      plan.taken && plan.answers[static_cast<std::size_t>(plan.transmissions - 1)].kind ==
                        AnswerKind::kEscThenHangUp;
  return hangsUp ? plan.transmissions : 0;
}

std::string AnswerName(AnswerKind kind) {
  switch (kind) {
    case AnswerKind::kEsc:
      return "ESC at once";
    case AnswerKind::kLateEsc:
      return "ESC late";
    case AnswerKind::kNak:
      return "NAK";
    case AnswerKind::kNakAndEsc:
      return "NAK and ESC in one burst";
    case AnswerKind::kNoiseThenEsc:
      return "noise then ESC";
    case AnswerKind::kEscThenHangUp:
      return "ESC then hang-up";
    case AnswerKind::kSilence:
      return "silence";
  }
  return "?";
}

std::string EventKindName(EventKind kind) {
  switch (kind) {
    case EventKind::kNone:
      return "none";
    case EventKind::kEndingSignal:
      return "ending signal";
    case EventKind::kKill:
      return "SIGKILL";
    case EventKind::kStopAndContinue:
      return "stop and continue";
    case EventKind::kFullStandardError:
      return "full standard error";
    case EventKind::kHeldStandardError:
      return "held standard error";
  }
  return "?";
}

std::string EventName(const Plan& plan) {
  if (plan.event != EventKind::kEndingSignal) return EventKindName(plan.event);
  // Named relative to SIGRTMIN because the absolute number depends on the C library.
  if (plan.signal >= SIGRTMIN && plan.signal <= SIGRTMAX) {
    return "SIGRTMIN+" + std::to_string(plan.signal - SIGRTMIN);
  }
  return plan.signal == SIGTERM ? "SIGTERM" : plan.signal == SIGHUP ? "SIGHUP" : "SIGUSR1";
}

std::string Describe(const Plan& plan) {
  std::string text =
      "command \"" + Commands()[static_cast<std::size_t>(plan.command)].commandLine + "\"; answers";
  // Stops at the end of the course: answers that no transmission would reach are left out of the
  // description.
  for (int i = 0; i < plan.transmissions; ++i) {
    const auto& answer = plan.answers[static_cast<std::size_t>(i)];
    text += i == 0 ? " " : ", ";
    text += AnswerName(answer.kind);
    if (answer.kind == AnswerKind::kLateEsc) {
      text += ' ';
      text += std::to_string(answer.delayMs);
      text += " ms";
    }
  }
  char moment[160];
  // The temporary string behind c_str() lives until the end of this full expression, so the
  // pointer is still valid while snprintf reads it.
  std::snprintf(moment, sizeof moment, "; event %s %.6f s after %s", EventName(plan).c_str(),
                plan.offsetSeconds,
                plan.anchor == Anchor::kStart
                    ? "the start"
                    : (std::string(plan.anchor == Anchor::kAnswer ? "the answer to transmission "
                                                                  : "transmission ") +
                       std::to_string(plan.anchorTransmission))
                          .c_str());
  text += plan.event == EventKind::kNone ? std::string("; no event") : std::string(moment);
  if (plan.event == EventKind::kStopAndContinue || plan.event == EventKind::kHeldStandardError) {
    char hold[48];
    std::snprintf(hold, sizeof hold, ", held %.3f s", plan.holdSeconds);
    text += hold;
  }
  if (plan.verbose) text += "; -v";
  if (plan.exitStatus) text += "; --exit-status";
  if (plan.silenceCut) text += "; cut short for the silence";
  return text;
}

}  // namespace velmorat::soak
