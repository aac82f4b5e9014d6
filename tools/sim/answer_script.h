// How the simulated register answers successive transmissions.
//
// A script is a comma-separated list of steps, used in order; the last step
// repeats for as long as transmissions keep coming:
//   esc       ESC to one transmission
//   nak:N     NAK to N transmissions, then ESC to the next one (N + 1 in all)
//   bad       to one transmission: NAK if it does not check out, else ESC
//   silent    no answer to one transmission
//   delay:MS  ESC to one transmission, MS milliseconds after it arrived
//   burst:HEX the bytes HEX (two hex digits a byte) to one transmission,
//             written in one go, so that they reach the driver together
//   break     a break on the line to one transmission, and no byte
//   break:HEX a break, then the bytes HEX, to one transmission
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

enum class StepKind { kEsc, kNak, kBad, kSilent, kDelay, kBurst, kBreak };

struct ScriptStep {
  StepKind kind = StepKind::kEsc;
  int count = 0;           // the N of nak:N, the MS of delay:MS
  std::string bytes = {};  // the HEX of burst:HEX and break:HEX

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

// What the register sends back to one transmission: one answer byte, or a
// burst of bytes, each perhaps behind a break; nothing at all means silence.
struct Answer {
  std::optional<unsigned char> byte;
  int delayMs = 0;
  std::string burst = {};  // bytes written in one go, instead of `byte`
  bool lineBreak = false;  // a break on the line before the bytes

  bool Silent() const { return !byte && burst.empty() && !lineBreak; }
  // The bytes as they go out, the break aside.
  std::string Bytes() const { return byte ? std::string(1, static_cast<char>(*byte)) : burst; }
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

// True when the answer is ESC as the driver reads it: the first ESC or NAK
// byte it holds is ESC, whatever other bytes come before it. NAK and ESC in
// one burst is a NAK, whose ESC answers nothing.
bool AnswersEsc(const Answer& answer);

// "ESC", "NAK", "silent", "ESC after 500 ms", "burst 15 1B", "break",
// "break, then 1B".
std::string DescribeAnswer(const Answer& answer);

}  // namespace velmorat::sim
