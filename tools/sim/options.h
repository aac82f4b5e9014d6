// Command line of velmorat-sim.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/sim/answer_script.h"

namespace velmorat::sim {

struct SimOptions {
  AnswerScript script{{ScriptStep{StepKind::kEsc, 0}}};
  bool json = false;
  bool hex = false;
  std::optional<long> count;  // end after this many transmissions
  std::string link;           // symbolic link to the served line, if any
  std::string device;         // a real serial device instead of a pseudo-terminal
  std::string telnet;         // a virtual machine's telnet socket instead of either
  std::optional<long> baud;   // the pace of the wire, when the simulator keeps one
  std::string log;            // where each event on the line goes as a JSON line, if anywhere
};

inline constexpr long kPaceBaud = 9600;  // the register's own line

struct ParsedOptions {
  SimOptions options;
  bool help = false;
  bool version = false;
  std::string error;  // a usage error; the run does not start
};

ParsedOptions ParseOptions(const std::vector<std::string_view>& arguments);

std::string HelpText();

// "velmorat-sim 0.1.0" and a line end.
std::string VersionText();

}  // namespace velmorat::sim
