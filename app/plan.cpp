/*
 * Turns a command tail into one CommandPlan. The two-argument PlanCommand first has
 * TailForTheRegister turn the tail into the register's bytes, then hands them to the one-argument
 * form, which parses, checks and encodes them. A stage that ends early returns its own
 * alternative, so a frame is built only from a checked command.
 */
#include "app/plan.h"

#include "app/trace.h"
#include "frames/commands.h"
#include "frontend/command_tail.h"

namespace velmorat {

CommandPlan PlanCommand(const Text& tail) {
  const ParsedLine parsed = ParseCommandLine(tail);
  if (const auto* usage = std::get_if<ShowUsage>(&parsed)) return *usage;
  // ShowUsage has to be returned before this line: std::get throws when the variant holds another
  // alternative.
  const CheckOutcome checked = CheckCommand(std::get<CommandRecord>(parsed));
  if (const auto* refusal = std::get_if<Refusal>(&checked)) return *refusal;
  if (std::holds_alternative<QuietEnd>(checked)) return QuietEnd{};
  const auto& command = std::get<CheckedCommand>(checked);
  return Transmission{command.port, CommandFrame(command), command};
}

CodePageChoice ChooseCodePage(const std::optional<std::string>& option,
                              const std::string& variable) {
  if (option) return {FindCodePage(*option), {}};
  if (variable.empty()) return {};
  // An unknown name is carried along instead of dropped, because a choice with neither page nor
  // name lets TailForTheRegister pass the tail unconverted.
  if (std::optional<CodePage> page = FindCodePage(variable)) return {page, {}};
  return {std::nullopt, variable};
}

std::variant<Text, Refusal> TailForTheRegister(const Text& tail, const CodePageChoice& choice) {
  if (!choice.unknownVariable.empty()) {
    // No command at all still shows the usage screen.
    if (tail.find_first_not_of(' ') == Text::npos) return tail;
    return Refusal{{},
                   {},
                   "VELMORAT_CHARSET names no code page this driver knows (" +
                       QuotedText(choice.unknownVariable) + ")"};
  }
  if (!choice.page) return tail;
  CodePageTail converted = TailInCodePage(tail, *choice.page);
  if (auto* bytes = std::get_if<Text>(&converted)) return std::move(*bytes);
  auto& field = std::get<UnconvertibleField>(converted);
  return Refusal{std::move(field.field), std::move(field.text), std::move(field.reason)};
}

CommandPlan PlanCommand(const Text& tail, const CodePageChoice& choice) {
  std::variant<Text, Refusal> forTheRegister = TailForTheRegister(tail, choice);
  if (auto* refusal = std::get_if<Refusal>(&forTheRegister)) return std::move(*refusal);
  return PlanCommand(std::get<Text>(forTheRegister));
}

}  // namespace velmorat
