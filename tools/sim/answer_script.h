// How the simulated register answers successive transmissions.
//
// A script is a comma-separated list of steps, used in order; the last step
// repeats for as long as transmissions keep coming:
//   esc       ESC to one transmission
//   nak:N     NAK to N transmissions, then ESC to the next one (N + 1 in all)
//   bad       to one transmission: NAK if it does not check out, else ESC
//   silent    no answer to one transmission
//   delay:MS  ESC to one transmission, MS milliseconds after it arrived
// The driver resends its frame after each NAK, and each resend is a
// transmission of its own: "nak:2" makes the driver send three times.
// When "nak:N" is the last step it repeats as a whole, so every command the
// driver brings is refused N times before it is accepted.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmorat::sim {

enum class StepKind { kEsc, kNak, kBad, kSilent, kDelay };

struct ScriptStep {
  StepKind kind = StepKind::kEsc;
  int count = 0;  // the N of nak:N, the MS of delay:MS

  friend bool operator==(const ScriptStep&, const ScriptStep&) = default;
};

struct AnswerScript {
  std::vector<ScriptStep> steps;
};

struct ParsedScript {
  std::optional<AnswerScript> script;
  std::string error;  // set when `script` is empty
};

ParsedScript ParseAnswerScript(std::string_view text);

// What the register sends back to one transmission; no byte means silence.
struct Answer {
  std::optional<unsigned char> byte;
  int delayMs = 0;
};

// Where in the script the next transmission lands: the step, and how many
// transmissions that step has answered so far.
struct ScriptPosition {
  std::size_t step = 0;
  int used = 0;
};

struct ScriptTurn {
  Answer answer;
  ScriptPosition next;
};

ScriptTurn NextAnswer(const AnswerScript& script, ScriptPosition position, bool frameChecksOut);

// "ESC", "NAK", "silent", "ESC after 500 ms".
std::string DescribeAnswer(const Answer& answer);

}  // namespace velmorat::sim
