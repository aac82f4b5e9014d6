// The wiring check's plan from the options, the lines of what its open
// found, and its ending: its own status in both columns, 128 + N for a
// signal, and never a record.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/app.h"

namespace velmorat {
namespace {

// Options with only the port text of --check set; each case adds what else it needs.
Options CheckOptions(std::string port) {
  Options options;
  options.checkPort = std::move(port);
  return options;
}

// The port is text that is parsed like a number field: surrounding blanks and a fraction are
// accepted, and "2.4" becomes 2.
TEST(PlanWiringCheck, TakesThePortAsACommandsPortField) {
  struct Case {
    const char* what;
    Options options;
    int port;
  };
  // Without a device 150 would be refused, as "100" is in the next test: the limit of 99 holds
  // only where the port number has to find the device.
  Options withDevice = CheckOptions("150");
  withDevice.device = "/dev/ttyUSB0";
  const std::vector<Case> cases = {
      {"COM2", CheckOptions("2"), 2},
      {"blanks and a decimal point", CheckOptions(" 2.0 "), 2},
      {"rounded as the field is", CheckOptions("2.4"), 2},
      {"the highest port", CheckOptions("99"), 99},
      {"past 99 with a device", withDevice, 150},
  };
  for (const Case& c : cases) {
    const auto planned = PlanWiringCheck(c.options);
    ASSERT_TRUE(std::holds_alternative<WiringCheck>(planned)) << c.what;
    EXPECT_EQ(std::get<WiringCheck>(planned).port, c.port) << c.what;
    // The plan remembers whether the device came from the option and not from the port's own
    // setting.
    EXPECT_EQ(std::get<WiringCheck>(planned).portFromDevice, c.options.device.has_value());
  }
}

TEST(PlanWiringCheck, OptionsThatMakeNoCheck) {
  struct Case {
    const char* what;
    Options options;
    std::string message;
    // These two flags travel with the error beside its message, so a case that expects one has to
    // set it; the comparison below covers all three fields.
    bool commandGiven = false;
    bool dryRun = false;
  };
  const std::string see = "; try 'velmorat --help'";
  Options withCommand = CheckOptions("2");
  withCommand.command = {"2;2;1;Hello"};
  // The message quotes the first word after the option, even where a later word is the one that
  // looks like a command.
  Options withWord = CheckOptions("2");
  withWord.command = {"now", "2;2;1;x"};
  Options withDryRun = CheckOptions("2");
  withDryRun.dryRun = true;
  // The refusals of the port differ by how far the text gets: "two" is no number, "0" and "?" are
  // no port, "100" is a port only with a device, and "1E9" is a number too large for the field.
  const std::vector<Case> cases = {
      {"a command after it", withCommand,
       "--check takes no command, yet \"2;2;1;Hello\" follows it" + see, true},
      {"a word, then a command", withWord, "--check takes no command, yet \"now\" follows it" + see,
       true},
      {"with --dry-run", withDryRun,
       "--check and --dry-run do not go together: the check sends nothing and the dry run opens "
       "no device" +
           see,
       false, true},
      {"not a number", CheckOptions("two"), "--check PORT \"two\" is not a number" + see},
      {"a control byte shown escaped", CheckOptions("2\x1b"),
       "--check PORT \"2\\x1B\" is not a number" + see},
      {"port 0", CheckOptions("0"), "--check PORT \"0\" is no port: ports count from 1" + see},
      {"a \"?\"", CheckOptions("?"), "--check PORT \"?\" is no port: ports count from 1" + see},
      {"past 99", CheckOptions("100"),
       "--check PORT \"100\" is none of the ports 1 to 99 (any from 1 with --device)" + see},
      {"past a small integer", CheckOptions("1E9"),
       "--check PORT \"1E9\" is out of range for its field" + see},
  };
  for (const Case& c : cases) {
    const auto planned = PlanWiringCheck(c.options);
    ASSERT_TRUE(std::holds_alternative<OptionsError>(planned)) << c.what;
    EXPECT_EQ(std::get<OptionsError>(planned), (OptionsError{c.message, c.commandGiven, c.dryRun}))
        << c.what;
  }
}

// Each fact known about the line adds its own text after "opened", in a fixed order: a wait for
// the port, then the settings or the connection, then the modem lines or what the server did.
TEST(OpenedLines, OneStepALine) {
  struct Case {
    const char* what;
    LineFacts facts;
    std::vector<std::string> lines;
  };
  // The fact sets build on one another by copying, so a change to an earlier one reaches those
  // made from it: pty, then uart, then wrongLines and held.
  LineFacts pty;
  pty.settingsReadBack = true;
  pty.modemLines = false;
  LineFacts uart = pty;
  uart.modemLines = true;
  uart.dtrOn = true;
  uart.rtsOn = false;
  LineFacts wrongLines = uart;
  wrongLines.dtrOn = false;
  wrongLines.rtsOn = true;
  LineFacts held = uart;
  // Waits are shown with one decimal: 1.26 becomes "1.3 s" and, further down, 2.04 becomes "2.0
  // s".
  held.exclusiveUseWaitSeconds = 1.26;
  LineFacts rawTcp;
  // The settle time of 0.1 s appears as "100 ms". The RFC 2217 facts below have 0.0 there, and
  // their lines do not mention settling.
  rawTcp.network = NetworkLineFacts{"127.0.0.1:3333", false, 0.1, {}, false};
  LineFacts rfc2217;
  // The confirmed settings are joined with commas in the order given, and the last field brings
  // the line about the purged buffers.
  rfc2217.network = NetworkLineFacts{
      "[::1]:3333", true, 0.0, {"9600 baud", "8 data bits", "no flow control"}, true};
  LineFacts heldRfc2217 = rfc2217;
  heldRfc2217.exclusiveUseWaitSeconds = 2.04;
  const std::string opened = "COM2: /dev/ttyS1: opened";
  const std::string readBack = "COM2: 9600 8N1, no flow control: read back";
  // Empty facts yield the opening line alone: what is not known is left out and not reported as
  // off or missing. DTR and RTS are reported as read back, even when they are the reverse of the
  // usual case.
  const std::vector<Case> cases = {
      {"a line that tells nothing", LineFacts{}, {opened}},
      {"a pseudo-terminal",
       pty,
       {opened, readBack, "COM2: no modem-control lines: a pseudo-terminal or a bridge"}},
      {"a UART", uart, {opened, readBack, "COM2: DTR on, RTS off"}},
      {"modem lines read back otherwise", wrongLines, {opened, readBack, "COM2: DTR off, RTS on"}},
      {"a port another program held",
       held,
       {opened, "COM2: the port was held by another program for 1.3 s", readBack,
        "COM2: DTR on, RTS off"}},
  };
  // Shared by both RFC 2217 cases: an earlier wait for the port adds a line before the connection
  // and changes nothing after it.
  const std::vector<std::string> rfc2217Lines = {
      "COM2: the server confirmed 9600 baud, 8 data bits, no flow control",
      "COM2: DTR on and RTS off asked (the server does not confirm those)",
      "COM2: the server purged both buffers: the line is ready"};
  const std::vector<Case> networkCases = {
      {"raw TCP",
       rawTcp,
       {opened, "COM2: connected to 127.0.0.1:3333 (raw TCP)",
        "COM2: the connection stayed open through the 100 ms settle time: no other client has "
        "the port",
        "COM2: raw TCP: the server sets the serial line; DTR and RTS stay as it sets them"}},
      {"RFC 2217",
       rfc2217,
       {opened, "COM2: connected to [::1]:3333 (RFC 2217)", rfc2217Lines[0], rfc2217Lines[1],
        rfc2217Lines[2]}},
      {"RFC 2217 after another client let go",
       heldRfc2217,
       {opened, "COM2: the port was held by another program for 2.0 s",
        "COM2: connected to [::1]:3333 (RFC 2217)", rfc2217Lines[0], rfc2217Lines[1],
        rfc2217Lines[2]}},
  };
  for (const Case& c : networkCases) {
    EXPECT_EQ(OpenedLines(2, "/dev/ttyS1", c.facts), c.lines) << c.what;
  }
  for (const Case& c : cases) {
    EXPECT_EQ(OpenedLines(2, "/dev/ttyS1", c.facts), c.lines) << c.what;
  }
}

TEST(WiringCheckEnding, ItsOwnStatusInBothColumnsAndNoRecord) {
  struct Case {
    const char* what;
    // In order: whether the port has a device, whether it was opened, and the signal that asked
    // the run to end, if there was one.
    CheckFindings findings;
    Outcome outcome;
    std::string line;
    int status;
    // Only the case without a device overrides this, to show that the number reaches both the COM
    // label and the variable's name in the message.
    int port = 2;
  };
  // A signal outranks what the open found: the last case did open the device, yet it ends as not
  // finished and not as passed. Its status is the base plus the signal's number, so signal 15
  // gives 128 + 15 = 143.
  const std::vector<Case> cases = {
      {"passed",
       {true, true, std::nullopt},
       Outcome::kCarriedOut,
       "COM2: check passed: a run can use /dev/ttyS1",
       0},
      {"never opened",
       {true, false, std::nullopt},
       Outcome::kDeviceUnusable,
       "COM2: check failed: a run could not use /dev/ttyS1",
       kExitDeviceUnusable},
      {"no device for the port",
       {false, false, std::nullopt},
       Outcome::kDeviceUnusable,
       "COM5: check failed: port 5 has no device; set VELMORAT_COM5 to the device of COM5",
       kExitDeviceUnusable,
       5},
      {"a signal in the wait",
       {true, false, 15},
       Outcome::kDeviceUnusable,
       "COM2: check not finished: a signal asked the run to end",
       kExitSignalBase + 15},
      {"a signal once opened",
       {true, true, 1},
       Outcome::kDeviceUnusable,
       "COM2: check not finished: a signal asked the run to end",
       kExitSignalBase + 1},
  };
  for (const Case& c : cases) {
    // The check goes through the same RecordOwed, DecideEnding and ExitStatus calls as any Course,
    // so these expectations also guard changes made there for other courses.
    const Course course = WiringCheck{c.port, "/dev/ttyS1", false, c.findings};
    EXPECT_FALSE(RecordOwed(course, std::nullopt)) << c.what;
    // The ending has to be the same whether or not the run tells its outcome, so both values are
    // held against one expectation.
    for (const bool tellsOutcome : {false, true}) {
      const Ending ending = DecideEnding(course, std::nullopt, std::nullopt, tellsOutcome);
      EXPECT_EQ(ending.outcome, c.outcome) << c.what;
      EXPECT_EQ(ending.lines, (std::vector<EndingLine>{EndingLine{c.line, true}})) << c.what;
      EXPECT_EQ(ending.show, ConsoleShow::kNothing) << c.what;
      EXPECT_EQ(ExitStatus(ending, c.findings.endSignal), c.status) << c.what;
    }
  }
}

}  // namespace
}  // namespace velmorat
