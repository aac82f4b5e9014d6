// The real binary against a register played on a pseudo-terminal.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/e2e/fault_support.h"
#include "tests/e2e/register_peer.h"
#include "tests/support/child_process.h"
#include "tests/support/hex_text.h"
#include "tests/support/register_bytes.h"

namespace velmorat {
namespace {

using namespace std::string_literals;
using testing::Accepted;
using testing::Child;
using testing::ChildOptions;
using testing::ChildResult;
using testing::Framed;
using testing::HexText;
using testing::kEsc;
using testing::kEscAnswer;
using testing::kNak;
using testing::kNakAnswer;
using testing::kRecord;
using testing::kTextLineFrame;
using testing::ReadFile;
using testing::RegisterPeer;
using testing::Stopwatch;
using testing::TemporaryDirectory;
using testing::WriteFile;

// Starts the built program in a temporary directory, with COM2 leading to a register that the test
// plays itself. A typical test starts the driver, reads each transmission, sends an answer byte,
// waits for the exit, and then looks at the record and at the silence on the line. The order
// matters: the driver blocks until it is answered, so the answers have to be given before Wait.
// Since the exit status is 0 for failed exchanges too, the record is what tells success from
// failure here. AnswerWindow reuses the same parts for runs that are left without a usable answer.
class Exchange : public ::testing::Test {
 protected:
  // COM1 is set but names a path that does not exist, which gives a port that is known and yet
  // cannot be opened. A port other than 1 and 2 gets no variable here.
  ChildOptions Driver(const std::string& commandLine) const {
    ChildOptions options;
    options.program = VELMORAT_BINARY;
    options.arguments = {commandLine};
    options.environment = {{"VELMORAT_COM2", peer_.devicePath()},
                           {"VELMORAT_COM1", "/nonexistent/velmorat-com1"}};
    options.workingDirectory = directory_.path();
    return options;
  }

  // An empty optional stands for no record, so EXPECT_FALSE(Record()) checks that the file is
  // absent, not that it is empty.
  std::optional<std::string> Record() const { return ReadFile(directory_.File("KASA.ERR")); }

  // Answers each transmission in turn; checks every one is the frame + CR.
  void Answer(const std::string& frame, const std::string& answers) {
    // One transmission is read per answer, so the length of the answers is also the number of
    // transmissions demanded. A failed ASSERT leaves only this helper; the calling test goes on to
    // its own Wait.
    for (const char answer : answers) {
      const auto transmission = peer_.ReadTransmission(10);
      ASSERT_TRUE(transmission) << "no transmission before answer "
                                << HexText(std::string(1, answer));
      // Both sides are compared as hex text so that a mismatch in control bytes can be read in the
      // failure message.
      EXPECT_EQ(HexText(*transmission), HexText(frame + "\r"));
      peer_.Send(std::string(1, answer));
    }
  }

  TemporaryDirectory directory_;
  RegisterPeer peer_;
};

TEST_F(Exchange, EscAcceptsTheFrame) {
  Child driver(Driver("2;2;1;Quorvelantis"));
  Answer(kTextLineFrame, kEscAnswer);
  const ChildResult result = driver.Wait(10);
  EXPECT_TRUE(Accepted(result, Record()));
  EXPECT_EQ(result.standardOutput, "");
  EXPECT_EQ(peer_.ReadFor(0.2), "") << "nothing may follow an accepted frame";
}

TEST_F(Exchange, ControlBytesAndHighBytesTravelUnchanged) {
  // The bytes include XON, XOFF and a line feed, which a terminal line left in its usual mode
  // could swallow or change. The semicolon shows that the last field runs to the end of the
  // command and is not split again.
  const std::string message = "\t\n\x1A\x11\x13\xFF\x80\xE9;X";
  // The message has 10 bytes, so 12 spaces fill it to 22. The frame carries the text backwards,
  // which puts those spaces first and the tab last.
  std::string padded = message + std::string(22 - message.size(), ' ');
  // The literal is split after \xFE because a hex escape takes in every hex digit that follows;
  // joined up, the digits of 1000 would become part of it.
  const std::string frame = Framed(
      "\x02\xFE"
      "1000" +
      std::string(padded.rbegin(), padded.rend()));
  Child driver(Driver("2;2;1;" + message));
  Answer(frame, kEscAnswer);
  EXPECT_EQ(driver.Wait(10).exitStatus, 0);
  EXPECT_FALSE(Record());
}

// Every transmission is waited for, the seventh too: six NAKs and an ESC
// are accepted, and a NAK to the seventh fails the run at once, with no
// eighth transmission. (Six NAKs and silence wait out the window: see
// tests/e2e/answer_per_transmission_test.cpp.)
TEST_F(Exchange, NakSequences) {
  struct Case {
    int naks;
    bool accepted;
  };
  for (const Case c : {Case{1, true}, Case{5, true}, Case{6, true}, Case{7, false}}) {
    SCOPED_TRACE(c.naks);
    // With 6 NAKs the ESC answers the seventh transmission. With 7 there is no ESC, and the last
    // NAK itself ends the run.
    std::string answers(static_cast<std::size_t>(c.naks), kNak);
    if (c.accepted) answers += kEsc;
    Child driver(Driver("2;2;1;Quorvelantis"));
    Answer(kTextLineFrame, answers);
    // Started after the last answer, so it times only the driver's ending. The limit of 5 seconds
    // lies far below the 25 second window, so a run that waited the window out would fail here.
    const Stopwatch sinceLast;
    const ChildResult result = driver.Wait(10);
    EXPECT_LT(sinceLast.Seconds(), 5.0);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_FALSE(result.timedOut);
    if (c.accepted) {
      EXPECT_FALSE(Record());
    } else {
      EXPECT_EQ(Record(), kRecord);
    }
    EXPECT_EQ(peer_.ReadFor(0.1), "") << "a transmission past the seventh";
    // Without this, the record of a failed case would be taken for the next case's own.
    std::remove(directory_.File("KASA.ERR").c_str());
  }
}

TEST_F(Exchange, ExistingRecordIsLeftAloneOnSuccessAndReplacedOnFailure) {
  // The old text is 124 bytes long. If a shorter new record were written over its start without
  // cutting the file, the old tail would remain and the last comparison would fail.
  WriteFile(directory_.File("KASA.ERR"), "left by an earlier run\r\n" + std::string(100, 'x'));
  {
    Child driver(Driver("2;2;1;Quorvelantis"));
    Answer(kTextLineFrame, kEscAnswer);
    EXPECT_EQ(driver.Wait(10).exitStatus, 0);
  }
  EXPECT_EQ(Record(), "left by an earlier run\r\n" + std::string(100, 'x'));
  {
    Child driver(Driver("2;2;1;Quorvelantis"));
    Answer(kTextLineFrame, std::string(7, kNak));
    EXPECT_EQ(driver.Wait(10).exitStatus, 0);
  }
  EXPECT_EQ(Record(), kRecord);
}

TEST_F(Exchange, AnswerSentBeforeTheOpenIsNeverSeen) {
  // This NAK is already waiting on the line when the driver opens it, so the driver has to drop
  // what came in before its own frame.
  peer_.Send(kNakAnswer);
  Child driver(Driver("2;2;1;Quorvelantis"));
  Answer(kTextLineFrame, "");
  const auto first = peer_.ReadTransmission(10);
  ASSERT_TRUE(first);
  // The register has not answered this frame yet, so a second transmission within the half second
  // could only be caused by the earlier NAK.
  EXPECT_EQ(peer_.ReadFor(0.5), "") << "a stale NAK made the driver send again";
  peer_.Send(kEscAnswer);
  EXPECT_EQ(driver.Wait(10).exitStatus, 0);
  EXPECT_FALSE(Record());
}

// A port without a device is refused with the record; port 0 and cash
// register 0 end quietly. None of them touches the line.
TEST_F(Exchange, OtherPortsOpenNothingAndWriteNothing) {
  struct Case {
    const char* line;
    bool record;
  };
  // Port 3 has no variable and -1 is no port, so both are refusals. The last line names the
  // working COM2, so it is register 0 alone that keeps it quiet.
  for (const Case& c : {Case{"2;3;1;X", true}, Case{"2;-1;1;X", true}, Case{"2;0;1;X", false},
                        Case{"2;2;0;X", false}}) {
    std::remove(directory_.File("KASA.ERR").c_str());
    const ChildResult result = testing::RunChild(Driver(c.line), 10);
    EXPECT_EQ(result.exitStatus, 0) << c.line;
    EXPECT_EQ(result.standardOutput, "") << c.line;
    EXPECT_EQ(Record().has_value(), c.record) << c.line;
  }
  EXPECT_EQ(peer_.ReadFor(0.2), "");
}

TEST_F(Exchange, TwoRunsOnOnePortSendOneAfterTheOther) {
  // Text is padded to 22 bytes and reversed: FIRST gets 17 spaces and SECOND gets 16.
  const std::string first = Framed(
      "\x02\xFE"
      "1000" +
      std::string(17, ' ') + "TSRIF");
  const std::string second = Framed(
      "\x02\xFE"
      "1000" +
      std::string(16, ' ') + "DNOCES");
  Child one(Driver("2;2;1;FIRST"));
  Child two(Driver("2;2;1;SECOND"));
  std::vector<std::string> seen;
  for (int i = 0; i < 2; ++i) {
    // The limit is long because the second run cannot send until the first has been answered and
    // has let go of the port.
    const auto transmission = peer_.ReadTransmission(30);
    ASSERT_TRUE(transmission) << "transmission " << i;
    seen.push_back(*transmission);
    // The other run must wait for the line while this one is answered.
    EXPECT_EQ(peer_.ReadFor(0.3), "");
    peer_.Send(kEscAnswer);
  }
  EXPECT_EQ(one.Wait(30).exitStatus, 0);
  EXPECT_EQ(two.Wait(30).exitStatus, 0);
  // Either process may reach the port first, so both orders pass; a mixed, repeated or lost frame
  // does not.
  EXPECT_TRUE((seen == std::vector<std::string>{first + "\r", second + "\r"}) ||
              (seen == std::vector<std::string>{second + "\r", first + "\r"}))
      << HexText(seen[0]) << "\n"
      << HexText(seen[1]);
  EXPECT_FALSE(Record());
}

TEST_F(Exchange, TraceFileTellsTheWholeRun) {
  const std::string trace = directory_.File("trace.log");
  ChildOptions options = Driver("2;2;1;Quorvelantis");
  options.environment.emplace_back("VELMORAT_TRACE", trace);
  for (int run = 0; run < 2; ++run) {
    Child driver(options);
    // NAK and then ESC give one resend, which is why the trace below has a single resend line
    // before the acceptance.
    Answer(kTextLineFrame, kNakAnswer + kEsc);
    EXPECT_EQ(driver.Wait(10).exitStatus, 0);
  }
  const auto log = ReadFile(trace);
  ASSERT_TRUE(log);
  // Each entry is only a part of a line, so times and long frames may vary around it. With two
  // digits and a space per byte, 3 * 34 - 1 = 101 characters cover the first 34 bytes without the
  // last space.
  const std::vector<std::string> expected = {
      "velmorat " VELMORAT_VERSION_FOR_TESTS,
      "command tail \"2;2;1;Quorvelantis\"",
      "opened " + peer_.devicePath(),
      "line settings: 9600 baud 8N1, no flow control, no modem lines (a pseudo-terminal)",
      "the port was free after 0.0",
      "sent: " + HexText(kTextLineFrame + "\r").substr(0, 3 * 34 - 1),
      "received: 15 (NAK)",
      "resend 1: 02 FE",
      "received: 1B (ESC)",
      "accepted",
      "exit status 0",
  };
  // The position carries over from the first run to the second. The second set of lines must
  // therefore stand after the first, which fails if a run empties the file or writes its lines out
  // of order.
  std::size_t from = 0;
  for (int run = 0; run < 2; ++run) {
    for (const auto& line : expected) {
      const std::size_t at = log->find(line, from);
      ASSERT_NE(at, std::string::npos) << "missing \"" << line << "\" in\n" << *log;
      from = at + line.size();
    }
  }
  EXPECT_FALSE(Record());
}

TEST_F(Exchange, TraceFileThatCannotBeOpenedChangesNothing) {
  ChildOptions options = Driver("2;2;1;Quorvelantis");
  // The folder is never created, so opening the trace fails while the exchange itself can still go
  // through.
  options.environment.emplace_back("VELMORAT_TRACE", directory_.File("missing/trace.log"));
  Child driver(options);
  Answer(kTextLineFrame, kEscAnswer);
  const ChildResult result = driver.Wait(10);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_NE(result.standardError.find("trace file"), std::string::npos) << result.standardError;
  EXPECT_FALSE(Record());
}

// The register's answer window: these runs take 25 seconds each and run in
// parallel with the rest.
class AnswerWindow : public Exchange {
 protected:
  // The start must be taken before the driver is launched. The measured time then includes the
  // whole window, and the lower bound of 25 seconds cannot fail through a late start of the clock.
  void ExpectFailedAfterTheWindow(Child& driver, std::chrono::steady_clock::time_point start) {
    const ChildResult result = driver.Wait(60);
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(Record(), kRecord);
    EXPECT_GE(elapsed, 25.0);
    EXPECT_LT(elapsed, 40.0);
    // Waiting for the register must leave the processor idle.
    EXPECT_LT(result.cpuSeconds, 2.0 * testing::TimeScale());
  }
};

TEST_F(AnswerWindow, SilentRegister) {
  const auto start = std::chrono::steady_clock::now();
  Child driver(Driver("2;2;1;Quorvelantis"));
  ASSERT_TRUE(peer_.ReadTransmission(10));
  ExpectFailedAfterTheWindow(driver, start);
}

TEST_F(AnswerWindow, OtherBytesDoNotRestartTheWindow) {
  const auto start = std::chrono::steady_clock::now();
  Child driver(Driver("2;2;1;Quorvelantis"));
  const auto transmission = peer_.ReadTransmission(10);
  ASSERT_TRUE(transmission);
  // The s suffix keeps the zero byte inside the string; a plain literal would end after \x06. None
  // of the bytes added to the echo is ESC (1B) or NAK (15), so they answer nothing.
  peer_.Send(*transmission + "\x06\x00\x11\x13\x1A\xFF"s);  // an echo, and other bytes
  ExpectFailedAfterTheWindow(driver, start);
}

TEST_F(AnswerWindow, AbsentPort) {
  const auto start = std::chrono::steady_clock::now();
  // COM1 leads to the missing path, so no transmission is awaited: the run has to spend the window
  // without ever having a line.
  ChildOptions options = Driver("2;1;1;Quorvelantis");
  Child driver(options);
  ExpectFailedAfterTheWindow(driver, start);
}

}  // namespace
}  // namespace velmorat
