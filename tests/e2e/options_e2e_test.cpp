// The options with the real binary: each option, combinations, errors with
// and without a command, "--", commands that begin with "-", options after
// the command; and the dry run held against what the simulator decodes
// from the same command sent for real.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/e2e/fault_support.h"

namespace velmorat::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr char kArticle[] = "1;2;1;133;22;Coca cola;5;2.25;10.5;3;1;1;2";
constexpr char kArticleBytes[] =
    "02 BF 31 30 30 30 33 33 31 20 20 20 20 20 20 20 20 20 20 30 30 30 30 32 32 20 20 20 20 20 "
    "20 20 20 20 20 20 20 20 20 20 41 4C 4F 43 20 41 43 4F 43 35 32 32 30 30 30 30 30 30 30 30 35 "
    "30 30 30 30 30 30 31 31 30 31 33 30 35 30 31 2D 32 35 3E 39 03 0D";

class CommandLineOptions : public FaultRun {
 protected:
  ChildResult Run(const std::vector<std::string>& arguments) const {
    return RunChild(Driver(arguments), 20);
  }
};

struct Case {
  const char* what;
  std::vector<std::string> arguments;
  int status;
  std::string output;  // what standard output starts with ("" : nothing at all)
  std::string error;   // what the one line on standard error holds ("": no line)
  bool recorded = false;
};

TEST_F(CommandLineOptions, EveryOptionAndErrorEndToEnd) {
  const std::string see = "; try 'velmorat --help'";
  const std::vector<Case> cases = {
      {"-h", {"-h"}, 0, "Usage: velmorat [OPTION]... COMMAND\n", ""},
      {"--help", {"--help"}, 0, "Usage: velmorat [OPTION]... COMMAND\n", ""},
      {"-V", {"-V"}, 0, "velmorat " VELMORAT_VERSION_FOR_TESTS "\n", ""},
      {"--version", {"--version"}, 0, "velmorat " VELMORAT_VERSION_FOR_TESTS "\n", ""},
      {"no argument", {}, 0, "Syntax: VELMORAT 1;port;", ""},
      {"?", {"?"}, 0, "Syntax: VELMORAT 1;port;", ""},
      {"-- ?", {"--", "?"}, 0, "Syntax: VELMORAT 1;port;", ""},
      {"-n", {"-n", kArticle}, 0, "COM2: ", ""},
      {"--dry-run", {"--dry-run", kArticle}, 0, "COM2: ", ""},
      {"-d", {"-n", "-d", "/dev/elsewhere", kArticle}, 0, "COM2: /dev/elsewhere\n", ""},
      {"--device=", {"-n", "--device=/dev/elsewhere", kArticle}, 0, "COM2: /dev/elsewhere\n", ""},
      {"--device on a port without its variable",
       {"-n", "--device", "/dev/seven", "2;7;1;x"},
       0,
       "COM7: /dev/seven\n",
       ""},
      {"--device on a port past 99",
       {"-n", "--device", "/dev/far", "2;150;1;x"},
       0,
       "COM150: /dev/far\n",
       ""},
      {"-nd clustered", {"-nd/dev/elsewhere", kArticle}, 0, "COM2: /dev/elsewhere\n", ""},
      {"-- before a command", {"-n", "--", kArticle}, 0, "COM2: ", ""},
      {"a word after the command that is no option is part of it",
       {"-n", "2;2;1;Sale", "-Extra", "-5%", "-"},
       0,
       "COM2: ",
       ""},
      {"--dry-run after the command is not taken",
       {kArticle, "--dry-run"},
       2,
       "",
       "'--dry-run' after the command: options come before the command" + see,
       true},
      {"-nv after the command", {kArticle, "-nv"}, 2, "", "'-nv' after the command", true},
      {"a device after the command", {kArticle, "-d/dev/x"}, 2, "", "'-d/dev/x' after", true},
      {"an option after the command in a dry run",
       {"-n", "2;2;1;Sale", "--verbose"},
       2,
       "",
       "'--verbose' after the command"},
      {"a command beginning with -1 is no option", {"-n", "-1;0;1;x"}, 0, "nothing to send\n", ""},
      {"unknown long option", {"--hel"}, 2, "", "velmorat: unrecognized option '--hel'" + see},
      {"unknown short option", {"-x"}, 2, "", "velmorat: invalid option -- 'x'" + see},
      {"unknown option with a command",
       {"--verbos", kArticle},
       2,
       "",
       "velmorat: unrecognized option '--verbos'" + see,
       true},
      {"unknown option with a command, dry run",
       {"-n", "--verbos", kArticle},
       2,
       "",
       "velmorat: unrecognized option '--verbos'" + see},
      {"a missing value", {"--device"}, 2, "", "option '--device' requires an argument (PATH)"},
      {"a missing value before the command",
       {"--trace=", kArticle},
       2,
       "",
       "option '--trace' requires an argument (FILE)",
       true},
      {"the command taken for the device",
       {"-d", "2;2;1;Hello"},
       2,
       "",
       "the value of --device holds a \";\"",
       true},
      {"the command taken for the device, dry run",
       {"-n", "-d", "2;2;1;Hello"},
       2,
       "",
       "the value of --device holds a \";\""},
      {"--help with a command", {"--help", kArticle}, 2, "", "--help takes no command", true},
      {"--version with a word", {"--version", "please"}, 2, "", "--version takes no command"},
      {"--list-ports with a command",
       {"--list-ports", kArticle},
       2,
       "",
       "--list-ports takes no command",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::remove(directory_.File("KASA.ERR").c_str());
    const ChildResult result = Run(c.arguments);
    EXPECT_EQ(result.exitStatus, c.status);
    if (c.output.empty()) {
      EXPECT_EQ(result.standardOutput, "");
    } else {
      EXPECT_THAT(result.standardOutput, StartsWith(c.output));
    }
    if (c.error.empty()) {
      EXPECT_EQ(result.standardError, "");
    } else {
      const std::vector<std::string> lines = Lines(result.standardError);
      ASSERT_EQ(lines.size(), 1u) << result.standardError;
      EXPECT_THAT(lines[0], StartsWith("velmorat: "));
      EXPECT_THAT(lines[0], HasSubstr(c.error));
    }
    EXPECT_EQ(Record().has_value(), c.recorded);
    if (c.recorded) {
      EXPECT_EQ(Record(), kRecord);
    }
  }
  EXPECT_EQ(peer_.ReadFor(0.2), "") << "something reached the line";
}

TEST_F(CommandLineOptions, DryRunOfTheArticleLine) {
  const ChildResult result = Run({"--dry-run", kArticle});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.standardOutput,
            "COM2: " + peer_.devicePath() + "\nbytes: " + kArticleBytes +
                "\narticle cash 1 code \"133\" dep 22 \"COCA COLA\" qty 5.000 price 2.25 tax 1 "
                "stock 1 surcharge 10.50 pay PY1\n");
  EXPECT_EQ(result.standardError, "");
  EXPECT_FALSE(Record());
  EXPECT_EQ(peer_.ReadFor(0.2), "") << "a dry run reached the line";
}

TEST_F(CommandLineOptions, DryRunRefusalIsOneLineOnStandardError) {
  const ChildResult result = Run({"-n", "1;2;1;133;x;Coca cola;5;2.25;10.5;3;1;1;2"});
  EXPECT_EQ(result.exitStatus, 65);
  EXPECT_EQ(result.standardOutput, "");
  EXPECT_EQ(result.standardError, "velmorat: would send nothing: dep \"x\" is not a number\n");
  EXPECT_FALSE(Record());
}

// The lines of the words after the command: "SALE -EXTRA" as always.
TEST_F(CommandLineOptions, ArgumentsAfterTheCommandAreJoinedIntoIt) {
  const ChildResult dry = Run({"-n", "2;2;1;Sale", "-Extra"});
  EXPECT_THAT(dry.standardOutput, HasSubstr("\ntext cash 1 \"SALE -EXTRA\"\n"));
  Child driver(Driver(std::vector<std::string>{"2;2;1;Sale", "-Extra"}));
  const auto transmission = peer_.ReadTransmission(10);
  ASSERT_TRUE(transmission);
  peer_.Send(kEscAnswer);
  EXPECT_EQ(driver.Wait(10).exitStatus, 0);
  EXPECT_EQ(*transmission, TextLineFrame("SALE -EXTRA") + "\r");
}

// --trace writes as VELMORAT_TRACE does; --verbose shows the same lines on
// standard error as they happen, each error line once.
TEST_F(CommandLineOptions, TraceAndVerboseTogether) {
  const std::string trace = directory_.File("run.trace");
  Child driver(Driver({"-v", "--trace", trace, "--exit-status", kCommand}));
  ASSERT_TRUE(peer_.ReadTransmission(10));
  peer_.Send(kEscAnswer);
  const ChildResult result = driver.Wait(10);
  EXPECT_EQ(result.exitStatus, 0);
  const std::vector<std::string> lines = Lines(result.standardError);
  ASSERT_GE(lines.size(), 4u) << result.standardError;
  EXPECT_EQ(lines.front(), "velmorat: version " VELMORAT_VERSION_FOR_TESTS);
  EXPECT_THAT(result.standardError, HasSubstr("velmorat: sent: "));
  EXPECT_THAT(result.standardError, HasSubstr("velmorat: received: 1B (ESC)\n"));
  EXPECT_EQ(lines.back(), "velmorat: exit status 0");
  const auto traced = ReadFile(trace);
  ASSERT_TRUE(traced);
  EXPECT_EQ(Lines(*traced).size(), lines.size()) << *traced;
  EXPECT_THAT(*traced, HasSubstr("exit status 0"));
  EXPECT_THAT(*traced, HasSubstr(" velmorat " VELMORAT_VERSION_FOR_TESTS "\n"));
}

TEST_F(CommandLineOptions, VerboseShowsAnErrorLineOnce) {
  const ChildResult result = Run({"--verbose", "1;2;1;133;x;Coca cola;5;2.25;10.5;3;1;1;2"});
  EXPECT_EQ(result.exitStatus, 0);
  const std::string refusal = "velmorat: nothing sent: dep \"x\" is not a number\n";
  const auto first = result.standardError.find(refusal);
  ASSERT_NE(first, std::string::npos) << result.standardError;
  EXPECT_EQ(result.standardError.find(refusal, first + 1), std::string::npos)
      << result.standardError;
  EXPECT_EQ(Record(), kRecord);
}

// A caller whose standard error is the register's own line: --verbose must
// not put a byte there, or the register would read it amid the frames. The
// run refuses such a line as the register's (it is one of its own
// terminals), so nothing at all reaches it, neither a frame nor a line.
TEST_F(CommandLineOptions, VerboseNeverWritesOnTheRegistersLine) {
  const std::string trace = directory_.File("run.trace");
  ChildOptions options = Driver(std::vector<std::string>{});
  options.program = "/bin/sh";
  options.arguments = {"-c",
                       "exec \"$0\" -v --trace \"$3\" \"$1\" 2>\"$2\"",
                       VELMORAT_BINARY,
                       kCommand,
                       peer_.devicePath(),
                       trace};
  Child driver(options);
  // The run has refused its own standard error as the register's line, and
  // ends at once on it: waiting could not make it another terminal.
  ASSERT_TRUE(
      testing::WaitForText(trace, "is this run's standard error", 10 * testing::TimeScale()));
  EXPECT_EQ(peer_.ReadFor(0.5), "") << "something reached the register's line";
  EXPECT_EQ(driver.Wait(10).exitStatus, 0);
  EXPECT_EQ(Record(), kRecord);
  EXPECT_EQ(peer_.ReadFor(0.3), "") << "something reached the register's line";
}

// The dry run reads the frame back from the driver's own checked command;
// the simulator decodes the bytes it receives with its own decoder. For
// every command of the golden scenarios the two must say the same, and the
// dry run's bytes must be the bytes the register received.
TEST(DryRunAgainstTheSimulator, SaysWhatTheRegisterReceives) {
  const std::vector<std::string> commands = {
      kArticle,
      "3;2;12;4711;5;Ekmek \xC7"
      "avdar;2.5;1.75;-0.5;3;2;1;3",
      "2;2;1;Thank you; come again",
      "0;2;1;2;12.5;3",
      "0;2;1;1;20;3",
      "0;2;1;",
      "7;2;1;",
      "2;2;1;Quorvelantis",
  };
  TemporaryDirectory directory;
  const std::string link = directory.File("com2");
  Child simulator(ChildOptions{
      VELMORAT_SIM_BINARY,
      {"--answer", "esc", "--hex", "--count", std::to_string(commands.size()), "--link", link},
      {},
      ""});
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  struct stat info {};
  while (::lstat(link.c_str(), &info) != 0 && std::chrono::steady_clock::now() < deadline) {
    ::poll(nullptr, 0, 10);
  }
  std::vector<std::vector<std::string>> dryRuns;
  for (const std::string& command : commands) {
    ChildOptions options{
        VELMORAT_BINARY, {"--dry-run", command}, {{"VELMORAT_COM2", link}}, directory.path()};
    const ChildResult dry = RunChild(options, 10);
    EXPECT_EQ(dry.exitStatus, 0) << command;
    dryRuns.push_back(Lines(dry.standardOutput));
    options.arguments = {command};
    const ChildResult sent = RunChild(options, 30);
    EXPECT_EQ(sent.exitStatus, 0) << command << sent.standardError;
  }
  const ChildResult served = simulator.Wait(30);
  const std::vector<std::string> journal = Lines(served.standardOutput);
  ASSERT_EQ(journal.size(), commands.size() + 2) << served.standardOutput;
  for (std::size_t i = 0; i < commands.size(); ++i) {
    SCOPED_TRACE(commands[i]);
    ASSERT_EQ(dryRuns[i].size(), 3u);
    EXPECT_EQ(dryRuns[i][0], "COM2: " + link);
    // "#3 text cash 1 ... -> ESC | 02 FE ...": the decoded command up to
    // its answer (an article's product is the simulator's own sum), and
    // the bytes without the CR.
    const std::string& line = journal[i + 1];
    const std::string number = "#" + std::to_string(i + 1) + " ";
    ASSERT_THAT(line, StartsWith(number));
    std::string decoded = line.substr(number.size(), line.find(" -> ") - number.size());
    decoded = decoded.substr(0, decoded.find(", qty x price "));
    EXPECT_EQ(dryRuns[i][2], decoded);
    EXPECT_EQ(dryRuns[i][1], "bytes: " + line.substr(line.find(" | ") + 3) + " 0D");
  }
}

}  // namespace
}  // namespace velmorat::testing
