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
  // A usage error ("unrecognized option '--x'", "option '--count' requires
  // an argument"); the run does not start.
  std::string error;
};

ParsedOptions ParseOptions(const std::vector<std::string_view>& arguments);

std::string HelpText();

// What --version prints, in the driver's form: the version line, the
// copyright line, the licence line and the warranty line, each ended
// with LF.
std::string VersionText();

// The line standard error has for a usage error, in the form people know
// from other commands: "velmorat-sim: unrecognized option '--x'; try
// 'velmorat-sim --help'" and a line end.
std::string OptionErrorLine(std::string_view error);

}  // namespace velmorat::sim
