// The program's options, read from the front of its arguments; the rest is
// the command, joined with blanks into the command tail as it always was.
//
// An argument is an option when it begins with "--" and a letter, or with
// "-" and a letter. The options end at "--" or at the first argument that
// is not one. A command's first field is a number, so no command a
// point-of-sale program writes is ever read as an option. Options are
// taken by their exact names only, so that a script keeps its meaning
// when an option is added. A word after the command that reads as an
// option (see ReadOptions) is an error, never part of the command.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace velmorat {

// What a person asks of the program itself instead of a command.
enum class ProgramQuestion {
  kNone,
  kHelp,       // "-h", "--help": the help text
  kVersion,    // "-V", "--version": the version line
  kListPorts,  // "--list-ports": the serial devices of this machine
};

struct Options {
  ProgramQuestion question = ProgramQuestion::kNone;
  std::optional<std::string> device;     // "-d", "--device": for this run's port
  std::optional<std::string> traceFile;  // "--trace": as VELMORAT_TRACE
  bool dryRun = false;                   // "-n", "--dry-run"
  bool exitStatusTellsOutcome = false;   // "--exit-status"
  bool verbose = false;                  // "-v", "--verbose"
  // "--charset": the register's code page, by its own name ("CP852"); the
  // command line is UTF-8 then.
  std::optional<std::string> charset;
  std::optional<std::string> checkPort;   // "--check": the port whose wiring is checked
  std::vector<std::string_view> command;  // the arguments after the options

  friend bool operator==(const Options&, const Options&) = default;
};

// The arguments could not be read as options and a command. Nothing is
// sent; when an argument holds a ";" the caller gave a command and, unless
// it asked for a dry run, finds the failure record as for a refusal.
struct OptionsError {
  std::string message;  // one line, naming what was wrong and pointing to --help
  bool commandGiven = false;
  bool dryRun = false;  // "-n" or "--dry-run" was among the options all the same

  friend bool operator==(const OptionsError&, const OptionsError&) = default;
};

using OptionsReading = std::variant<Options, OptionsError>;

// The views in the result point into `arguments`. After the command, a
// word that holds ";" is the command's; "--" and a letter, "-" and only
// the short options' letters, or "-d" with or without a device attached
// is an OptionsError; any other word is joined into the command.
OptionsReading ReadOptions(std::span<const std::string_view> arguments);

// The long names of every option, without their "--", in the order the help
// text lists them.
std::vector<std::string_view> LongOptionNames();

}  // namespace velmorat
