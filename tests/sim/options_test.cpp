/*
 * Checks the simulator's command line: which words ParseOptions takes, what it fills in when they
 * are absent and how it words a refusal. Nothing is opened or served here; a result is a plain
 * record with options, flags for help and version, and an error text that is empty when the words
 * were accepted. The texts a user reads are tested as well, the help down to its line width.
 */
#include "tools/sim/options.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "protocol/bounds.h"

namespace velmorat::sim {
namespace {

using ::testing::HasSubstr;

// The views point into words, which is often a temporary that is gone by the time a test reads the
// result. ParsedOptions therefore has to own its text and must not keep a view.
ParsedOptions Parse(const std::vector<std::string>& words) {
  const std::vector<std::string_view> arguments(words.begin(), words.end());
  return ParseOptions(arguments);
}

TEST(OptionsTest, DefaultsServeAPseudoTerminalAndAcceptEverything) {
  const auto parsed = Parse({});
  EXPECT_EQ(parsed.error, "");
  EXPECT_FALSE(parsed.help);
  // The same script as --answer esc, whose one step repeats, so frames that do not check out are
  // accepted too.
  EXPECT_EQ(parsed.options.script.steps, (std::vector<ScriptStep>{{StepKind::kEsc, 0}}));
  EXPECT_FALSE(parsed.options.json);
  EXPECT_FALSE(parsed.options.count.has_value());
  EXPECT_EQ(parsed.options.device, "");
  EXPECT_EQ(parsed.options.link, "");
  EXPECT_FALSE(parsed.options.baud.has_value());
  EXPECT_EQ(parsed.options.log, "");
}

// --pace keeps the register's own 9600 baud unless --baud names another
// pace, in either order; --baud alone paces too.
TEST(OptionsTest, PaceAndBaud) {
  struct Case {
    std::vector<std::string> words;
    std::optional<long> baud;
  };
  // The last two rows swap the order: --pace sets 9600 only where no --baud is given, so it must
  // not overwrite a 19200 read before it.
  const std::vector<Case> cases = {
      {{"--pace"}, 9600},
      {{"--baud", "4800"}, 4800},
      {{"--pace", "--baud=19200"}, 19200},
      {{"--baud", "19200", "--pace"}, 19200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words.front());
    const auto parsed = Parse(c.words);
    EXPECT_EQ(parsed.error, "");
    EXPECT_EQ(parsed.options.baud, c.baud);
  }
}

// A break needs a line that can hold one: a pseudo-terminal has none. A
// --telnet line is one of its own, not a device as well.
TEST(OptionsTest, TelnetAndBreaks) {
  struct Case {
    std::vector<std::string> words;
    std::string error;  // empty: accepted
  };
  // The break is looked for in the whole script: in "esc,break" it is the second step and still
  // refused. A burst is plain bytes and passes without a device. "--telnet=" and "--telnet" differ
  // in that the first gives an empty path and the second no argument at all.
  const std::vector<Case> cases = {
      {{"--telnet", "/tmp/ttyS1.sock", "--answer", "break:1B"}, ""},
      {{"--device", "/dev/ttyS0", "--answer=break"}, ""},
      {{"--answer", "burst:151B"}, ""},
      {{"--answer", "esc,break"}, "--answer break needs --device or --telnet"},
      {{"--telnet", "/tmp/a", "--device", "/dev/ttyS0"}, "give one of them"},
      {{"--telnet="}, "--telnet wants a socket path"},
      {{"--telnet"}, "option '--telnet' requires an argument"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words.front());
    const auto parsed = Parse(c.words);
    if (c.error.empty()) {
      EXPECT_EQ(parsed.error, "");
    } else {
      EXPECT_THAT(parsed.error, HasSubstr(c.error));
    }
  }
  EXPECT_EQ(Parse({"--telnet", "/tmp/ttyS1.sock"}).options.telnet, "/tmp/ttyS1.sock");
}

TEST(OptionsTest, VersionInBothSpellings) {
  EXPECT_TRUE(Parse({"--version"}).version);
  EXPECT_TRUE(Parse({"-V"}).version);
  EXPECT_FALSE(Parse({}).version);
  // The version macro must expand to a string literal, since it is joined to its neighbours at
  // compile time.
  EXPECT_EQ(VersionText(), "velmorat-sim " VELMORAT_VERSION_FOR_TESTS
                           "\nCopyright (c) 2026 The velmorat developers"
                           "\nReleased under the MIT licence: free to use, copy, change and share."
                           "\nThere is NO WARRANTY, to the extent permitted by law.\n");
}

TEST(OptionsTest, ReadsEveryOptionInBothSpellings) {
  // Mixes "--name value" and "--name=value" in one call, so a word taken as a value must not be
  // read again as an option. --link and --device are accepted together, unlike --telnet and
  // --device.
  const auto parsed = Parse({"--json", "--hex", "--answer=nak:1,esc", "--count", "2", "--link",
                             "/tmp/com2", "--device=/dev/ttyUSB0", "--log", "/tmp/sim.log"});
  ASSERT_EQ(parsed.error, "");
  const auto& options = parsed.options;
  EXPECT_TRUE(options.json);
  EXPECT_TRUE(options.hex);
  EXPECT_EQ(options.script.steps,
            (std::vector<ScriptStep>{{StepKind::kNak, 1}, {StepKind::kEsc, 0}}));
  EXPECT_EQ(options.count, 2);
  EXPECT_EQ(options.link, "/tmp/com2");
  EXPECT_EQ(options.device, "/dev/ttyUSB0");
  EXPECT_EQ(options.log, "/tmp/sim.log");
  EXPECT_EQ(Parse({"--log=/tmp/other.log"}).options.log, "/tmp/other.log");
  EXPECT_TRUE(Parse({"--help"}).help);
}

TEST(OptionsTest, RefusesUsageErrors) {
  struct Case {
    std::vector<std::string> words;
    std::string error;
  };
  // In the second row -3 is taken as the value of --count and refused as a number, not read as an
  // unknown option. Zero, a negative number and trailing letters share one message. Flags such as
  // --pace and --json refuse a value, while a path option refuses an empty one, and a word without
  // dashes is an extra operand.
  const std::vector<Case> cases = {
      {{"--count", "0"}, "--count wants a whole number of 1 or more"},
      {{"--count", "-3"}, "--count wants"},
      {{"--count=2x"}, "--count wants"},
      {{"--count"}, "option '--count' requires an argument"},
      {{"--baud", "0"}, "--baud wants a whole number of 1 or more, not \"0\""},
      {{"--baud=fast"}, "--baud wants a whole number"},
      {{"--pace=9600"}, "option '--pace' doesn't allow an argument"},
      {{"--answer", "nak:x"}, "--answer \"nak:x\""},
      {{"--link="}, "--link wants a path"},
      {{"--log="}, "--log wants a path"},
      {{"--log"}, "option '--log' requires an argument"},
      {{"--json=1"}, "option '--json' doesn't allow an argument"},
      {{"--verbose"}, "unrecognized option '--verbose'"},
      {{"-x"}, "unrecognized option '-x'"},
      {{"com2"}, "extra operand 'com2'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words.front());
    EXPECT_THAT(Parse(c.words).error, HasSubstr(c.error));
  }
}

// The count in the last check comes from the protocol's kMaxTransmissions and not from a literal,
// so the help has to follow when that limit changes.
TEST(OptionsTest, HelpTellsHowNakCountsResends) {
  EXPECT_THAT(HelpText(), HasSubstr("\"nak:2\" NAKs the first and the second transmission"));
  EXPECT_THAT(HelpText(), HasSubstr("velmorat-sim: serving /dev/pts/N"));
  // The driver waits for every one of its transmissions: only a NAK to the
  // last of them makes it give up.
  EXPECT_THAT(HelpText(),
              HasSubstr("\"nak:" + std::to_string(kMaxTransmissions) + "\" makes a driver"));
}

// The error line has the form people know from other commands, and ends
// pointing to the help.
TEST(OptionsTest, AnOptionErrorIsOneLineThatPointsToTheHelp) {
  // The error from parsing carries neither program name nor newline; OptionErrorLine adds both,
  // along with the pointer to the help.
  EXPECT_EQ(OptionErrorLine(Parse({"--x"}).error),
            "velmorat-sim: unrecognized option '--x'; try 'velmorat-sim --help'\n");
}

// Read at a terminal of 80 columns: no line wraps there, none ends in a
// blank.
TEST(OptionsTest, HelpFitsEightyColumns) {
  const std::string help = HelpText();
  ASSERT_FALSE(help.empty());
  EXPECT_EQ(help.back(), '\n');
  std::size_t start = 0;
  while (start < help.size()) {
    const std::size_t end = help.find('\n', start);
    const std::string line = help.substr(start, end - start);
    // 79 characters leave the last of the 80 columns free.
    EXPECT_LE(line.size(), 79u) << line;
    EXPECT_TRUE(line.empty() || line.back() != ' ') << line;
    // A tab is one character but can fill up to eight columns, so it would defeat the count above.
    EXPECT_EQ(line.find('\t'), std::string::npos) << line;
    start = end + 1;
  }
  // Searching backwards from position 0 can match at the very start only, which makes this a test
  // for the prefix.
  EXPECT_EQ(help.rfind("Usage: velmorat-sim [OPTION]...\n", 0), 0u);
}

TEST(OptionsTest, HelpListsBothSpellingsOfWhatItParses) {
  for (const auto* spellings : {"-h, --help", "-V, --version"}) {
    // Looks for the pair as one string, so the short and the long spelling must stand side by side
    // in the help.
    EXPECT_THAT(HelpText(), HasSubstr(spellings));
  }
  EXPECT_TRUE(Parse({"-h"}).help);
  EXPECT_TRUE(Parse({"-V"}).version);
}

}  // namespace
}  // namespace velmorat::sim
