/*
 * Checks how the program's arguments are split into options and a command, and what the help text
 * must hold. ReadOptions gives either Options or an OptionsError, and each table runs its argument
 * lists through it and then looks into the alternative it expects. An error also carries whether a
 * command was given and whether a dry run or JSON was asked for, so these are compared beside the
 * message. The help test ties HelpText to LongOptionNames, so that an option cannot lack its
 * description.
 */
#include "frontend/options.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/program_texts.h"

namespace velmorat {
namespace {

using ::testing::HasSubstr;

// The defaults describe a reading without options, so a row names only what differs. Designated
// initializers must follow the order of these members: a row that sets dryRun before device does
// not compile.
struct Expected {
  ProgramQuestion question = ProgramQuestion::kNone;
  std::optional<std::string> device = {};
  std::optional<std::string> traceFile = {};
  bool dryRun = false;
  // Compared with Options::exitStatusTellsOutcome.
  bool exitStatus = false;
  bool verbose = false;
  std::vector<std::string> command = {};
};

struct Case {
  std::vector<std::string_view> arguments;
  Expected expected;
};

TEST(ReadOptions, OptionsComeFirstAndTheRestIsTheCommand) {
  const std::string_view article = "1;2;1;133;22;Coca cola;5;2.25;10.5;3;1;1;2";
  // A repeated --device keeps the last value ("b"), while of two questions the first stands:
  // "--version", "--help" asks for the version. In "-vnd" the letters are separate options, and
  // the closing d takes the next word, "x", as its value. A dash before a digit, a "?" or nothing
  // starts a command, not an option. After the command, words such as "-diet" stay separate
  // entries of command and are not joined here.
  const std::vector<Case> cases = {
      {{}, {}},
      {{"?"}, {.command = {"?"}}},
      {{article}, {.command = {std::string(article)}}},
      // A command's first field is a number: nothing written today is an option.
      {{"-1;2;1;x"}, {.command = {"-1;2;1;x"}}},
      {{"-"}, {.command = {"-"}}},
      {{"-?"}, {.command = {"-?"}}},
      {{"--1"}, {.command = {"--1"}}},
      {{"\r2;2;1;X"}, {.command = {"\r2;2;1;X"}}},
      // A word after the command that cannot be meant as an option is
      // part of it.
      {{"2;2;1;Sale", "-Extra"}, {.command = {"2;2;1;Sale", "-Extra"}}},
      {{"2;2;1;Sale", "-5%"}, {.command = {"2;2;1;Sale", "-5%"}}},
      {{"1;2;1;133;22;Low", "-diet"}, {.command = {"1;2;1;133;22;Low", "-diet"}}},
      // A Windows command line split at a blank inside the text.
      {{"1;2;1;133;22;Low", "-diet;5;2.25;0;3;1;1;1"},
       {.command = {"1;2;1;133;22;Low", "-diet;5;2.25;0;3;1;1;1"}}},
      {{"2;2;1;Hello", "--;x"}, {.command = {"2;2;1;Hello", "--;x"}}},
      {{"2;2;1;Hello", "--"}, {.command = {"2;2;1;Hello", "--"}}},
      {{"2;2;1;Hello", "-"}, {.command = {"2;2;1;Hello", "-"}}},
      {{"2;2;1;Hello", "-d:"}, {.command = {"2;2;1;Hello", "-d:"}}},
      // "--" ends the options, even before something that looks like one.
      {{"--", "-n"}, {.command = {"-n"}}},
      {{"-n", "--", "--help"}, {.dryRun = true, .command = {"--help"}}},
      {{"--"}, {}},
      {{"-h"}, {.question = ProgramQuestion::kHelp}},
      {{"--help"}, {.question = ProgramQuestion::kHelp}},
      {{"-V"}, {.question = ProgramQuestion::kVersion}},
      {{"--version"}, {.question = ProgramQuestion::kVersion}},
      {{"--list-ports"}, {.question = ProgramQuestion::kListPorts}},
      {{"--version", "--help"}, {.question = ProgramQuestion::kVersion}},
      {{"--help", "--"}, {.question = ProgramQuestion::kHelp}},
      {{"-d", "/dev/ttyUSB0", article},
       {.device = "/dev/ttyUSB0", .command = {std::string(article)}}},
      {{"--device", "COM7", article}, {.device = "COM7", .command = {std::string(article)}}},
      {{"--device=/dev/ttyS3", article},
       {.device = "/dev/ttyS3", .command = {std::string(article)}}},
      {{"-d/dev/ttyS3", article}, {.device = "/dev/ttyS3", .command = {std::string(article)}}},
      {{"-d", "a", "-d", "b", "0;2;1"}, {.device = "b", .command = {"0;2;1"}}},
      {{"-n", article}, {.dryRun = true, .command = {std::string(article)}}},
      {{"--dry-run", article}, {.dryRun = true, .command = {std::string(article)}}},
      {{"--exit-status", article}, {.exitStatus = true, .command = {std::string(article)}}},
      {{"--trace", "t.log", article}, {.traceFile = "t.log", .command = {std::string(article)}}},
      {{"--trace=t.log"}, {.traceFile = "t.log"}},
      {{"-v", article}, {.verbose = true, .command = {std::string(article)}}},
      {{"--verbose", article}, {.verbose = true, .command = {std::string(article)}}},
      {{"-nv", "-d", "x", article},
       {.device = "x", .dryRun = true, .verbose = true, .command = {std::string(article)}}},
      {{"-vnd", "x", article},
       {.device = "x", .dryRun = true, .verbose = true, .command = {std::string(article)}}},
      {{"-n", "--exit-status", "-v", "--trace", "f", "--device", "d", "2;2;1;a", "b"},
       {.device = "d",
        .traceFile = "f",
        .dryRun = true,
        .exitStatus = true,
        .verbose = true,
        .command = {"2;2;1;a", "b"}}},
  };
  for (const Case& c : cases) {
    const OptionsReading reading = ReadOptions(c.arguments);
    const std::string shown = ::testing::PrintToString(c.arguments);
    // std::get<OptionsError> in the message would throw if the reading held Options; it is
    // evaluated only after the check has failed, when it holds the error.
    ASSERT_TRUE(std::holds_alternative<Options>(reading))
        << shown << ": " << std::get<OptionsError>(reading).message;
    const Options& options = std::get<Options>(reading);
    EXPECT_EQ(options.question, c.expected.question) << shown;
    EXPECT_EQ(options.device, c.expected.device) << shown;
    EXPECT_EQ(options.traceFile, c.expected.traceFile) << shown;
    EXPECT_EQ(options.dryRun, c.expected.dryRun) << shown;
    EXPECT_EQ(options.exitStatusTellsOutcome, c.expected.exitStatus) << shown;
    EXPECT_EQ(options.verbose, c.expected.verbose) << shown;
    // Copied into strings so that the words compare with the expected ones by content, one by one
    // and in order.
    EXPECT_EQ(std::vector<std::string>(options.command.begin(), options.command.end()),
              c.expected.command)
        << shown;
  }
}

// An option after the command is never joined into it: the command is not
// taken, and a --dry-run there does not count as one, so the record is
// owed all the same.
TEST(ReadOptions, AnOptionAfterTheCommandIsAnError) {
  const std::string_view article = "1;2;1;133;22;Cola;5;2.25;0;3;1;1;1";
  // The last word of each row is the one the error must name: "-Extra" passes as text, and the
  // "--help" behind it is refused. Misspelt and wrongly capitalized long options are refused too,
  // since the caller plainly meant an option. "-d/dev/x" and "-d./port" look like a device path,
  // whereas "-diet" in the test above remains text.
  const std::vector<std::vector<std::string_view>> misplaced = {
      {"--dry-run"}, {"--dry-rn"},
      {"--dryrun"},  {"--dry-run=1"},
      {"--json"},    {"--DRY-RUN"},
      {"--verbose"}, {"-n"},
      {"-nv"},       {"-v"},
      {"-h"},        {"-V"},
      {"-d"},        {"-d/dev/x"},
      {"-d./port"},  {"-d\\\\.\\COM3"},
      {"-dn"},       {"-Extra", "--help"},
      {"x", "-n"},
  };
  for (const std::vector<std::string_view>& words : misplaced) {
    std::vector<std::string_view> arguments = {article};
    arguments.insert(arguments.end(), words.begin(), words.end());
    const std::string shown = ::testing::PrintToString(arguments);
    const OptionsReading reading = ReadOptions(arguments);
    ASSERT_TRUE(std::holds_alternative<OptionsError>(reading)) << shown;
    const OptionsError& error = std::get<OptionsError>(reading);
    // This string hides the table of the same name for the rest of the loop body; words still
    // refers to the table's row.
    std::string misplaced(1, '\'');
    misplaced += words.back();
    misplaced += "' after the command: options come before the command";
    EXPECT_THAT(error.message, HasSubstr(misplaced)) << shown;
    EXPECT_THAT(error.message, ::testing::EndsWith("; try 'velmorat --help'")) << shown;
    EXPECT_TRUE(error.commandGiven) << shown;
    EXPECT_FALSE(error.dryRun) << shown;
  }
  // A dry run asked for before the command is still one.
  const OptionsReading dry = ReadOptions(std::vector<std::string_view>{"-n", article, "-v"});
  ASSERT_TRUE(std::holds_alternative<OptionsError>(dry));
  EXPECT_TRUE(std::get<OptionsError>(dry).dryRun);
}

struct ErrorCase {
  std::vector<std::string_view> arguments;
  std::string names;  // the message holds this
  // True when a word looks like a command, even if it was taken for something else: in "-d",
  // "2;2;1;Hello" the command became the value of --device, yet it counts as given. The plain "x"
  // after "-V" does not.
  bool commandGiven;
  // Also true when the option comes after the faulty one, as in "--bogus", "-n"; reading for this
  // flag does not end at the first error.
  bool dryRun;
};

TEST(ReadOptions, ErrorsNameWhatIsWrongAndPointToHelp) {
  const std::vector<ErrorCase> cases = {
      {{"--hel"}, "unrecognized option '--hel'", false, false},
      {{"--verbos", "2;2;1;x"}, "unrecognized option '--verbos'", true, false},
      {{"-x"}, "invalid option -- 'x'", false, false},
      {{"-nx", "2;2;1;x"}, "invalid option -- 'x'", true, true},
      {{"--bogus", "-n", "2;2;1;x"}, "unrecognized option '--bogus'", true, true},
      {{"-d"}, "option '--device' requires an argument (PATH)", false, false},
      {{"--device="}, "option '--device' requires an argument (PATH)", false, false},
      {{"--trace"}, "option '--trace' requires an argument (FILE)", false, false},
      {{"-d", "2;2;1;Hello"}, "the value of --device holds a \";\"", true, false},
      {{"--trace=0;2;1", "x"}, "the value of --trace holds a \";\"", true, false},
      {{"--help=x"}, "option '--help' doesn't allow an argument", false, false},
      {{"--help", "2;2;1;x"}, "--help takes no command", true, false},
      {{"-V", "x"}, "--version takes no command", false, false},
      {{"--list-ports", "2;2;1;x"}, "--list-ports takes no command", true, false},
      {{"-n", "--list-ports", "2;2;1;x"}, "--list-ports takes no command", true, true},
      {{"--h\x1b[2J"}, "unrecognized option '--h\\x1B[2J'", false, false},
      // Exact names only: an abbreviation or another case is no option.
      {{"--dry", "2;2;1;x"}, "unrecognized option '--dry'", true, false},
      {{"--DRY-RUN", "2;2;1;x"}, "unrecognized option '--DRY-RUN'", true, false},
  };
  for (const ErrorCase& c : cases) {
    const OptionsReading reading = ReadOptions(c.arguments);
    const std::string shown = ::testing::PrintToString(c.arguments);
    ASSERT_TRUE(std::holds_alternative<OptionsError>(reading)) << shown;
    const OptionsError& error = std::get<OptionsError>(reading);
    EXPECT_THAT(error.message, HasSubstr(c.names)) << shown;
    EXPECT_THAT(error.message, ::testing::EndsWith("; try 'velmorat --help'")) << shown;
    // The message must stay on one line, whatever the arguments contain.
    EXPECT_EQ(error.message.find('\n'), std::string::npos) << shown;
    EXPECT_EQ(error.commandGiven, c.commandGiven) << shown;
    EXPECT_EQ(error.dryRun, c.dryRun) << shown;
  }
}

// Read left to right: an error is told in JSON only when --json came
// before it, and a --json after the command is part of the command.
TEST(ReadOptions, JsonCountsForAnErrorOnlyWhenReadBeforeIt) {
  struct Case {
    std::vector<std::string_view> arguments;
    bool error;
    bool json;
  };
  // Unlike -n, a --json behind the faulty option has no effect: "--bogus", "--json" gives false.
  // "--json=yes" is itself the error and does not switch JSON on. After "--" the word is the
  // command, so that row succeeds with json false.
  const std::vector<Case> cases = {
      {{"--json", "2;2;1;x"}, false, true},
      {{"-n", "--json", "2;2;1;x"}, false, true},
      // After the command --json is an error that asks for no JSON.
      {{"2;2;1;x", "--json"}, true, false},
      {{"--", "--json"}, false, false},
      {{"--json", "--bogus", "2;2;1;x"}, true, true},
      {{"--json", "--hel"}, true, true},
      {{"--json", "--help", "2;2;1;x"}, true, true},
      {{"--bogus", "--json", "2;2;1;x"}, true, false},
      {{"--json=yes", "2;2;1;x"}, true, false},
  };
  for (const Case& c : cases) {
    const OptionsReading reading = ReadOptions(c.arguments);
    const std::string shown = ::testing::PrintToString(c.arguments);
    // Must be an ASSERT: std::get below throws when the reading holds the other alternative.
    ASSERT_EQ(std::holds_alternative<OptionsError>(reading), c.error) << shown;
    if (c.error) {
      EXPECT_EQ(std::get<OptionsError>(reading).json, c.json) << shown;
    } else {
      EXPECT_EQ(std::get<Options>(reading).json, c.json) << shown;
    }
  }
}

TEST(HelpText, IsAPlainTextForATerminalOrAPipe) {
  for (const std::string_view lineEnd : {std::string_view("\n"), std::string_view("\r\n")}) {
    const Text help = HelpText(lineEnd);
    // rfind with position 0 can match only at the very start, so this tests for a prefix.
    EXPECT_EQ(help.rfind("Usage: velmorat [OPTION]... COMMAND" + std::string(lineEnd), 0), 0u);
    // Guards the substr below: with a shorter text the unsigned subtraction would wrap to a huge
    // position.
    ASSERT_GE(help.size(), lineEnd.size());
    EXPECT_EQ(help.substr(help.size() - lineEnd.size()), lineEnd);
    EXPECT_EQ(help.find('\x1b'), std::string::npos) << "no screen clearing";
    std::size_t start = 0;
    // Takes one line per round and steps over its end, so start reaches help.size() exactly when
    // the last line is terminated too. A last line without its end makes find return npos and
    // stops the test.
    while (start < help.size()) {
      const std::size_t end = help.find(lineEnd, start);
      ASSERT_NE(end, std::string::npos);
      const std::string line = help.substr(start, end - start);
      EXPECT_LE(line.size(), 79u) << line;
      // With "\r\n" as the line end, a lone "\n" does not split the text and so remains inside
      // line, where this finds it.
      EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << "a stray line end: " << line;
      start = end + lineEnd.size();
    }
  }
  const Text help = HelpText("\n");
  // The names come from the option table's own list, so a new long option fails here until the
  // help mentions it.
  for (const std::string_view name : LongOptionNames()) {
    EXPECT_THAT(help, HasSubstr("--" + std::string(name))) << name;
  }
  // The blank before 65, 69 and 74 keeps them from matching inside a longer number.
  for (const char* item :
       {"VELMORAT_COMn", "VELMORAT_TRACE", "VELMORAT_EXIT_STATUS", "KASA.ERR", "Exit status",
        "--dry-run '1;2;1;", "velmorat-sim", " 65", " 69", " 74", "128+N", "255", "1;port;cashNo",
        "2;port;cashNo;message", "0;port;cashNo", "socket://HOST:PORT", "rfc2217://HOST:PORT"}) {
    EXPECT_THAT(help, HasSubstr(item));
  }
}

}  // namespace
}  // namespace velmorat
