/*
 * Parses a comma-separated script of register answers and plays it back one transmission at a
 * time. ParseAnswerScript builds the steps or reports the first item it cannot read. NextAnswer
 * keeps no state: it returns the answer together with the position the caller must pass in for the
 * next transmission. The last step repeats for as long as transmissions come.
 */
#include "tools/sim/answer_script.h"

#include <charconv>

#include "tools/sim/frame_decoder.h"
#include "tools/sim/shown_bytes.h"

namespace velmorat::sim {

namespace {

constexpr int kMaxNaks = 10000;
constexpr int kMaxDelayMs = 3600 * 1000;
constexpr std::size_t kMaxBurstBytes = 64;

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "151B" to the bytes 0x15 0x1B; nothing for an odd count or a non-digit.
std::optional<std::string> HexBytes(std::string_view text) {
  // An even length keeps text[i + 1] in range below. Empty text passes and gives no bytes, so
  // ParseStep checks for that itself.
  if (text.size() % 2 != 0) return std::nullopt;
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int high = HexDigit(text[i]);
    const int low = HexDigit(text[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes += static_cast<char>(high * 16 + low);
  }
  return bytes;
}

std::optional<int> Number(std::string_view text, int limit) {
  int value = 0;
  const auto* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  // The whole text must be the number: "5x" stops before the end, "-1" parses but is below 0, and
  // a value too large for int sets error.
  if (text.empty() || error != std::errc() || stop != end || value < 0 || value > limit) {
    return std::nullopt;
  }
  return value;
}

// Sets error only when it returns nothing.
std::optional<ScriptStep> ParseStep(std::string_view text, std::string& error) {
  if (text == "esc") return ScriptStep{StepKind::kEsc, 0};
  if (text == "bad") return ScriptStep{StepKind::kBad, 0};
  if (text == "silent") return ScriptStep{StepKind::kSilent, 0};
  if (text == "break") return ScriptStep{StepKind::kBreak, 0};
  const auto colon = text.find(':');
  const auto name = text.substr(0, colon);
  // Without a colon, name is the whole text, so the colon test sends a bare "burst" to the general
  // message at the end. A bare "break" has already returned above.
  if (colon != std::string_view::npos && (name == "burst" || name == "break")) {
    const auto bytes = HexBytes(text.substr(colon + 1));
    if (bytes && !bytes->empty() && bytes->size() <= kMaxBurstBytes) {
      return ScriptStep{name == "burst" ? StepKind::kBurst : StepKind::kBreak, 0, *bytes};
    }
    error = '"' + std::string(text) + "\": " + std::string(name) + " wants 1 to " +
            std::to_string(kMaxBurstBytes) + " bytes as pairs of hex digits, such as 151B";
    return std::nullopt;
  }
  if (colon != std::string_view::npos && (name == "nak" || name == "delay")) {
    const bool nak = name == "nak";
    if (const auto value = Number(text.substr(colon + 1), nak ? kMaxNaks : kMaxDelayMs)) {
      return ScriptStep{nak ? StepKind::kNak : StepKind::kDelay, *value};
    }
    error = '"' + std::string(text) + "\": " + std::string(name) +
            " wants a whole number from 0 to " + std::to_string(nak ? kMaxNaks : kMaxDelayMs);
    return std::nullopt;
  }
  error = '"' + std::string(text) +
          "\" is not one of esc, nak:N, bad, silent, delay:MS, burst:HEX, break, break:HEX";
  return std::nullopt;
}

// Transmissions one step answers before the script moves on.
int StepLength(const ScriptStep& step) { return step.kind == StepKind::kNak ? step.count + 1 : 1; }

}  // namespace

// Empty text, or a trailing comma as in "esc,", yields an empty item, which ParseStep refuses; a
// parsed script therefore has at least one step.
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

// For "nak:2,silent" the answers are NAK, NAK, ESC, then silence from there on. The position's
// step is used as an index unchecked, so it must belong to the same script.
ScriptTurn NextAnswer(const AnswerScript& script, ScriptPosition position, bool frameChecksOut) {
  if (script.steps.empty()) return ScriptTurn{Answer{kEsc, 0}, position};
  const auto& step = script.steps[position.step];
  Answer answer;
  switch (step.kind) {
    case StepKind::kEsc:
      answer.byte = kEsc;
      break;
    case StepKind::kNak:
      // The ESC after the last NAK belongs to this step, which is why StepLength adds one; "nak:0"
      // is a plain ESC.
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
    case StepKind::kBurst:
      answer.burst = step.bytes;
      break;
    case StepKind::kBreak:
      answer.lineBreak = true;
      answer.burst = step.bytes;
      break;
  }
  ScriptPosition next{position.step, position.used + 1};
  if (next.used >= StepLength(step)) {
    // Resetting used even on the last step makes it start over: "nak:1" alone alternates NAK and
    // ESC.
    next.used = 0;
    if (next.step + 1 < script.steps.size()) ++next.step;
  }
  return ScriptTurn{answer, next};
}

// The first ESC or NAK decides and other bytes are passed over: FF 00 1B is true, 15 1B is false,
// and silence is false.
bool AnswersEsc(const Answer& answer) {
  for (const char c : answer.Bytes()) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == kEsc) return true;
    if (byte == kNak) return false;
  }
  return false;
}

std::string DescribeAnswer(const Answer& answer) {
  // Must come before the test of byte: burst and break steps leave byte unset and would otherwise
  // be described as silent.
  if (answer.lineBreak || !answer.burst.empty()) {
    std::string text = answer.lineBreak ? "break" : "burst";
    if (answer.lineBreak && !answer.burst.empty()) text += ", then";
    for (const char c : answer.burst) text += ' ' + HexByte(static_cast<unsigned char>(c));
    return text;
  }
  if (!answer.byte) return "silent";
  std::string text = *answer.byte == kEsc ? "ESC" : *answer.byte == kNak ? "NAK" : "byte";
  if (answer.delayMs > 0) text += " after " + std::to_string(answer.delayMs) + " ms";
  return text;
}

}  // namespace velmorat::sim
