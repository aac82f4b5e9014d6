#include "tools/sim/answer_script.h"

#include <charconv>

#include "tools/sim/frame_decoder.h"

namespace velmorat::sim {

namespace {

constexpr int kMaxNaks = 10000;
constexpr int kMaxDelayMs = 3600 * 1000;

std::optional<int> Number(std::string_view text, int limit) {
  int value = 0;
  const auto* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || stop != end || value < 0 || value > limit) {
    return std::nullopt;
  }
  return value;
}

std::optional<ScriptStep> ParseStep(std::string_view text, std::string& error) {
  if (text == "esc") return ScriptStep{StepKind::kEsc, 0};
  if (text == "bad") return ScriptStep{StepKind::kBad, 0};
  if (text == "silent") return ScriptStep{StepKind::kSilent, 0};
  const auto colon = text.find(':');
  const auto name = text.substr(0, colon);
  if (colon != std::string_view::npos && (name == "nak" || name == "delay")) {
    const bool nak = name == "nak";
    if (const auto value = Number(text.substr(colon + 1), nak ? kMaxNaks : kMaxDelayMs)) {
      return ScriptStep{nak ? StepKind::kNak : StepKind::kDelay, *value};
    }
    error = '"' + std::string(text) + "\": " + std::string(name) +
            " wants a whole number from 0 to " + std::to_string(nak ? kMaxNaks : kMaxDelayMs);
    return std::nullopt;
  }
  error = '"' + std::string(text) + "\" is not one of esc, nak:N, bad, silent, delay:MS";
  return std::nullopt;
}

// Transmissions one step answers before the script moves on.
int StepLength(const ScriptStep& step) { return step.kind == StepKind::kNak ? step.count + 1 : 1; }

}  // namespace

ParsedScript ParseAnswerScript(std::string_view text) {
  AnswerScript script;
  std::string error;
  std::size_t start = 0;
  while (true) {
    const auto comma = text.find(',', start);
    const auto item =
        text.substr(start, comma == std::string_view::npos ? text.npos : comma - start);
    const auto step = ParseStep(item, error);
    if (!step) return ParsedScript{std::nullopt, error};
    script.steps.push_back(*step);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return ParsedScript{script, ""};
}

ScriptTurn NextAnswer(const AnswerScript& script, ScriptPosition position, bool frameChecksOut) {
  if (script.steps.empty()) return ScriptTurn{Answer{kEsc, 0}, position};
  const auto& step = script.steps[position.step];
  Answer answer;
  switch (step.kind) {
    case StepKind::kEsc:
      answer.byte = kEsc;
      break;
    case StepKind::kNak:
      answer.byte = position.used < step.count ? kNak : kEsc;
      break;
    case StepKind::kBad:
      answer.byte = frameChecksOut ? kEsc : kNak;
      break;
    case StepKind::kSilent:
      break;
    case StepKind::kDelay:
      answer.byte = kEsc;
      answer.delayMs = step.count;
      break;
  }
  ScriptPosition next{position.step, position.used + 1};
  if (next.used >= StepLength(step)) {
    next.used = 0;
    if (next.step + 1 < script.steps.size()) ++next.step;
  }
  return ScriptTurn{answer, next};
}

std::string DescribeAnswer(const Answer& answer) {
  if (!answer.byte) return "silent";
  std::string text = *answer.byte == kEsc ? "ESC" : *answer.byte == kNak ? "NAK" : "byte";
  if (answer.delayMs > 0) text += " after " + std::to_string(answer.delayMs) + " ms";
  return text;
}

}  // namespace velmorat::sim
