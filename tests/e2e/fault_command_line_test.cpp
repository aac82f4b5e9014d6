// Command lines a point-of-sale program may put together: at and past the
// 126 bytes the register takes, with CR, high bytes, thousands of
// arguments, and values the register would read differently. A command is
// either sent exactly or refused with the failure record and one line on
// standard error; it is never cut or altered on the way.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/fault_support.h"

namespace velmorat {
namespace {

using namespace std::string_literals;
using testing::Accepted;
using testing::Child;
using testing::ChildResult;
using testing::FaultRun;
using testing::Framed;
using testing::HexText;
using testing::kEscAnswer;
using testing::kRecord;
using testing::Lines;
using testing::TextLineFrame;

// A text-line command of exactly `length` bytes.
std::string TextLineOfLength(std::size_t length) {
  std::string line = "2;2;1;";
  for (char c = 'a'; line.size() < length; c = c == 'z' ? 'a' : static_cast<char>(c + 1)) {
    line += c;
  }
  return line;
}

std::vector<std::string> Repeated(std::size_t count, const std::string& argument) {
  return std::vector<std::string>(count, argument);
}

class FaultCommandLine : public FaultRun {};

// Commands that go out: the frame is exactly what the command says.
TEST_F(FaultCommandLine, CommandsThatAreSent) {
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    std::string frame;  // empty: only `holds` is looked for
    std::string holds = {};
  };
  const std::vector<Case> cases = {
      {"126 bytes", {TextLineOfLength(126)}, TextLineFrame("ABCDEFGHIJKLMNOPQRSTUV")},
      {"126 bytes in three arguments joined by blanks",
       {"2;2;1;AB", "CD", std::string(112, 'e')},
       TextLineFrame("AB CD EEEEEEEEEEEEEEEEE")},
      {"a CR ends the command", {"2;2;1;abc\rdef;ghi"}, TextLineFrame("ABC")},
      {"a CR ends the command even past 22 characters",
       {TextLineOfLength(40) + "\r" + std::string(85, 'x')},
       TextLineFrame("ABCDEFGHIJKLMNOPQRSTUV")},
      {"bytes of 0x80 and above pass unchanged, only a to z become capitals",
       {"2;2;1;\xE9t\xE9 \xFF\x80\xA0z\xC3\xA4"},
       TextLineFrame("\xE9T\xE9 \xFF\x80\xA0Z\xC3\xA4")},
      {"leading blanks are skipped", {"     2;2;1;x"}, TextLineFrame("X")},
      {"an article line of the largest amounts that fit",
       {"1;2;1;133;99;Coca cola;9999999;99999999;99.99;1;1;1;1"},
       "",
       // price 99999999 and quantity 9999999000, ones digit first
       "99999999"
       "0009999999"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Child driver(Driver(c.arguments));
    const auto transmission = peer_.ReadTransmission(10);
    ASSERT_TRUE(transmission) << "the command was not sent";
    if (!c.frame.empty()) {
      EXPECT_EQ(HexText(*transmission), HexText(c.frame + "\r"));
    }
    EXPECT_NE(transmission->find(c.holds), std::string::npos) << HexText(*transmission);
    peer_.Send(kEscAnswer);
    const ChildResult result = driver.Wait(10);
    EXPECT_TRUE(Accepted(result, Record()));
  }
}

// Commands that are refused: nothing reaches the line, the record is
// written at once, and one line on standard error says why.
TEST_F(FaultCommandLine, CommandsThatAreRefused) {
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    const char* named;  // what the line on standard error must name
  };
  const std::vector<Case> cases = {
      {"127 bytes", {TextLineOfLength(127)}, "127 bytes"},
      {"127 bytes in two arguments", {"2;2;1;abc", std::string(117, 'd')}, "127 bytes"},
      {"127 bytes of which the tail behind a CR",
       {"2;2;1;abc\r" + std::string(117, 'd')},
       "127 bytes"},
      {"127 bytes of which 100 leading blanks",
       {std::string(100, ' ') + TextLineOfLength(27)},
       "127 bytes"},
      {"thousands of arguments", Repeated(3000, "x"), "5999 bytes"},
      {"a short command and thousands of empty arguments",
       [] {
         auto arguments = Repeated(2000, "");
         arguments.front() = "2;2;1;X";
         return arguments;
       }(),
       "2006 bytes"},
      {"one argument of 100,000 bytes", {"2;2;1;" + std::string(100000, 'y')}, "100006 bytes"},
      {"a department above 99", {"1;2;1;133;100;Coca cola;5;2.25;10.5;3;1;1;2"}, "dep"},
      {"a department below 0", {"1;2;1;133;-1;Coca cola;5;2.25;10.5;3;1;1;2"}, "dep"},
      {"a department past 16 bits", {"1;2;1;133;40000;Coca cola;5;2.25;10.5;3;1;1;2"}, "dep"},
      {"a price that does not fit its field",
       {"1;2;1;133;22;Coca cola;5;123456789;0;1;1;1;2"},
       "price"},
      {"a price past the register's arithmetic",
       {"1;2;1;133;22;Coca cola;5;1e300;0;1;1;1;2"},
       "price"},
      {"a quantity that does not fit its field",
       {"1;2;1;133;22;Coca cola;99999999;1;0;1;1;1;2"},
       "qty"},
      {"a discount that does not fit its field",
       {"1;2;1;133;22;Coca cola;1;1;1000;1;1;1;2"},
       "rabat"},
      {"a closing sum that does not fit its field", {"0;2;1;1;123456789012;1"}, "sum"},
      // Number fields that are not wholly numbers.
      {"a comma as decimal point",
       {"1;2;1;133;22;Coca cola;5;2,25;10.5;3;1;1;2"},
       "price \"2,25\""},
      {"a unit after the quantity",
       {"1;2;1;133;22;Coca cola;5 szt;2.25;10.5;3;1;1;2"},
       "qty \"5 szt\""},
      {"a port by its name", {"1;COM2;1;133;22;Coca cola;5;2.25;10.5;3;1;1;2"}, "port \"COM2\""},
      {"a code that is no number", {"1;2;1;A100;22;Coca cola;5;2.25;10.5;3;1;1;2"}, "cod \"A100\""},
      {"a cash number past 16 bits", {"2;2;40000;Hello"}, "cashNo \"40000\""},
      {"a \"?\" in a message", {"2;2;1;Any questions?"}, "\"?\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ChildResult result = testing::RunChild(Driver(c.arguments), 10);
    EXPECT_EQ(result.exitStatus, 0);
    if (std::string(c.named) != "\"?\"") {
      EXPECT_EQ(result.standardOutput, "");
    }
    EXPECT_EQ(Record(), kRecord);
    const auto lines = Lines(result.standardError);
    ASSERT_EQ(lines.size(), 1u) << result.standardError;
    EXPECT_EQ(lines[0].rfind("velmorat: nothing sent: ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(c.named), std::string::npos) << lines[0];
    EXPECT_LT(lines[0].size(), 300u) << "the line repeats the whole command";
    EXPECT_EQ(peer_.ReadFor(0.2), "") << "a refused command reached the line";
    std::remove(directory_.File("KASA.ERR").c_str());
  }
}

// A CR before anything else leaves an empty command: the usage screen, and
// nothing sent or recorded.
TEST_F(FaultCommandLine, CarriageReturnFirstShowsTheUsageScreen) {
  const ChildResult result = testing::RunChild(Driver("\r2;2;1;X"), 10);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.standardOutput.rfind("Syntax: VELMORAT", 0), 0u) << result.standardOutput;
  EXPECT_EQ(result.standardError, "");
  EXPECT_FALSE(Record());
  EXPECT_EQ(peer_.ReadFor(0.2), "");
}

// A person at a terminal asks the program itself; nothing goes near the
// line and nothing is recorded.
TEST_F(FaultCommandLine, HelpAndVersion) {
  const ChildResult help = testing::RunChild(Driver("--help"), 10);
  EXPECT_EQ(help.exitStatus, 0);
  EXPECT_EQ(help.standardOutput.rfind("Usage: velmorat [OPTION]... COMMAND\n", 0), 0u)
      << help.standardOutput;
  const ChildResult version = testing::RunChild(Driver("--version"), 10);
  EXPECT_EQ(version.exitStatus, 0);
  EXPECT_EQ(version.standardOutput,
            "velmorat " VELMORAT_VERSION_FOR_TESTS
            "\nCopyright (c) 2026 The velmorat developers"
            "\nReleased under the MIT licence: free to use, copy, change and share."
            "\nThere is NO WARRANTY, to the extent permitted by law.\n");
  EXPECT_EQ(help.standardError + version.standardError, "");
  EXPECT_FALSE(Record());
  EXPECT_EQ(peer_.ReadFor(0.2), "");
}

}  // namespace
}  // namespace velmorat
