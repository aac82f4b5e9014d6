// The record laid down before the register can take the command, seen from
// outside: a run killed at any moment after its plan and before the record
// is taken back on the register's ESC leaves "KASA.ERR", one killed after
// the take-back leaves none; two runs in one directory never take each
// other's record; a record that cannot be removed after an ESC ends the
// run with status 1 and its one line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/fault_support.h"
#include "tests/e2e/json_reading.h"
#include "tests/e2e/register_peer.h"
#include "tests/support/child_process.h"
#include "tests/support/register_bytes.h"
#include "tests/support/run_outcome.h"
#include "tests/support/sanitized_build.h"

namespace velmorat {
namespace {

using testing::Child;
using testing::ChildOptions;
using testing::ChildResult;
using testing::ReadFile;
using testing::Stopwatch;
using testing::TemporaryDirectory;

// The statuses of the manual: the fault report's, and the one of a record
// that does not tell the outcome.
constexpr int kFaultReportStatus = 255;
constexpr int kRecordTellsNothingStatus = 1;

constexpr char kArticle[] = "1;2;1;133;22;Coca cola;5;2.25;10.5;3;1;1;2";

bool Exists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

bool NoCoreFile(const void*) noexcept {
  const rlimit none{0, 0};
  return ::setrlimit(RLIMIT_CORE, &none) == 0;
}

// The simulator serving the register behind a link in a directory of its
// own, where the driver runs and leaves its record and trace.
class Desk {
 public:
  explicit Desk(const std::string& answers)
      : simulator_(
            ChildOptions{VELMORAT_SIM_BINARY, {"--answer", answers, "--link", Link()}, {}, ""}) {
    const Stopwatch watch;
    while (!Exists(Link()) && watch.Seconds() < 10) ::poll(nullptr, 0, 5);
  }

  std::string Link() const { return directory_.File("com2"); }
  std::string Record() const { return directory_.File("KASA.ERR"); }
  std::string Trace() const { return directory_.File("trace.log"); }

  ChildOptions Driver() const {
    ChildOptions options;
    options.program = VELMORAT_BINARY;
    options.arguments = {kArticle};
    options.environment = {{"VELMORAT_COM2", Link()},
                           {"VELMORAT_COM1", "/nonexistent/velmorat-com1"},
                           {"VELMORAT_TRACE", Trace()}};
    options.workingDirectory = directory_.path();
    options.beforeExec = NoCoreFile;
    return options;
  }

  // As the caller does before each run.
  void Clear() const {
    std::filesystem::remove(Record());
    std::filesystem::remove(Trace());
  }

 private:
  TemporaryDirectory directory_;  // first: the simulator's link lives in it
  Child simulator_;
};

// Where in its run the trace says a killed run was.
enum class Reached { kBeforeThePlan, kDelivering, kEscRead, kTakenBack, kEnded };

Reached ReachedBy(const std::string& trace) {
  if (trace.find("KASA.ERR taken back") != std::string::npos) return Reached::kTakenBack;
  if (trace.find("received: 1B (ESC)") != std::string::npos) return Reached::kEscRead;
  if (trace.find("KASA.ERR laid down") != std::string::npos) return Reached::kDelivering;
  return Reached::kBeforeThePlan;
}

// The SIGKILLs per answer: VELMORAT_KILL_MOMENTS, or CI's short table.
int KillMoments() {
  const char* asked = std::getenv("VELMORAT_KILL_MOMENTS");
  return asked ? std::max(1, std::atoi(asked)) : 16;
}

// SIGKILL, and each fault signal, at moments spread over whole runs from the
// exec to the exit, against a register that answers at once, after NAKs,
// late, or never. CI runs a short table; VELMORAT_KILL_MOMENTS sets the
// SIGKILLs per answer, and each fault signal gets an eighth of them.
TEST(RecordLaidDown, KilledAtAnyMomentLeavesTheRecordUntilItIsTakenBack) {
  struct Answer {
    const char* script;
    double span;  // seconds from the exec over which the moments spread; 0: a run's own length
  };
  const std::vector<Answer> answers = {{"esc", 0}, {"nak:2", 0}, {"delay:150", 0}, {"silent", 0.6}};
  struct Signal {
    int number;
    int moments;
  };
  const int kills = KillMoments();
  const int faults = std::max(2, kills / 8);
  const std::vector<Signal> signals = {{SIGKILL, kills},  {SIGSEGV, faults}, {SIGABRT, faults},
                                       {SIGBUS, faults},  {SIGILL, faults},  {SIGFPE, faults},
                                       {SIGTRAP, faults}, {SIGSYS, faults}};
  int counts[5] = {};
  for (const Answer& answer : answers) {
    Desk desk(answer.script);
    double span = answer.span;
    if (span == 0) {
      // The length of a whole run that nothing cuts.
      desk.Clear();
      const Stopwatch watch;
      const ChildResult whole = testing::RunChild(desk.Driver(), 20);
      ASSERT_TRUE(testing::Accepted(whole, ReadFile(desk.Record())));
      span = watch.Seconds();
    }
    for (const Signal& signal : signals) {
      // A sanitized driver's sanitizer takes these first and ends the run
      // with a report and a status of its own.
      if (testing::kSanitizedBuild &&
          (signal.number == SIGSEGV || signal.number == SIGBUS || signal.number == SIGFPE)) {
        continue;
      }
      const int moments = signal.moments;
      for (int i = 0; i < moments; ++i) {
        const double at = span * i / moments;
        SCOPED_TRACE(std::string(answer.script) + ", " + strsignal(signal.number) + " at " +
                     std::to_string(at * 1000) + " ms");
        desk.Clear();
        Child driver(desk.Driver());
        std::this_thread::sleep_for(std::chrono::duration<double>(at));
        ::kill(driver.pid(), signal.number);
        const ChildResult result = driver.Wait(30);
        const auto record = ReadFile(desk.Record());
        const bool killed = result.signal != 0 || result.exitStatus == kFaultReportStatus;
        if (!killed) {
          // It ended before the signal: as a run that nothing cut.
          ++counts[static_cast<int>(Reached::kEnded)];
          EXPECT_TRUE(testing::Accepted(result, record));
          continue;
        }
        const Reached reached = ReachedBy(ReadFile(desk.Trace()).value_or(""));
        ++counts[static_cast<int>(reached)];
        if (reached == Reached::kDelivering) {
          EXPECT_EQ(record, testing::kRecord) << "a run killed before its ESC left no record";
        } else if (reached == Reached::kTakenBack) {
          EXPECT_FALSE(record) << "a run killed after the take-back left the record";
        }
      }
    }
  }
  std::cout << "killed before the plan " << counts[0] << ", delivering " << counts[1]
            << ", between the ESC and the take-back " << counts[2] << ", after the take-back "
            << counts[3] << "; ended before the signal " << counts[4] << "\n";
  RecordProperty("killed_delivering", counts[1]);
  RecordProperty("killed_between_esc_and_take_back", counts[2]);
  RecordProperty("killed_after_take_back", counts[3]);
  EXPECT_GT(counts[1], 0);
}

// A driver on `peer` as COM2 (or COM1), in `directory`.
ChildOptions DriverOn(const testing::RegisterPeer& peer, int port, const std::string& directory) {
  ChildOptions options;
  options.program = VELMORAT_BINARY;
  options.arguments = {port == 2 ? kArticle : "1;1;1;133;22;Coca cola;5;2.25;10.5;3;1;1;2"};
  options.environment = {{"VELMORAT_COM" + std::to_string(port), peer.devicePath()},
                         {port == 2 ? "VELMORAT_COM1" : "VELMORAT_COM2", "/nonexistent/com"}};
  options.workingDirectory = directory;
  return options;
}

// Seven NAKs to the run on `peer`: it fails. The first transmission may
// have been read already.
void RefuseEveryTime(testing::RegisterPeer& peer, bool firstRead = false) {
  for (int i = 0; i < 7; ++i) {
    if (i > 0 || !firstRead) {
      ASSERT_TRUE(peer.ReadTransmission(10));
    }
    peer.Send(testing::kNakAnswer);
  }
}

// Two runs on two ports in one directory, one accepted and one failing, in
// either order of their starts: the failing run's record stays.
TEST(RecordLaidDown, TwoRunsInOneDirectoryKeepTheFailingOnesRecord) {
  for (const bool failingFirst : {true, false}) {
    SCOPED_TRACE(failingFirst ? "the failing run laid the record down" : "the accepted run did");
    const TemporaryDirectory directory;
    testing::RegisterPeer accepting;
    testing::RegisterPeer refusing;
    std::optional<Child> failing;
    std::optional<Child> accepted;
    std::optional<ChildResult> failed;
    if (failingFirst) {
      failing.emplace(DriverOn(refusing, 1, directory.path()));
      ASSERT_TRUE(refusing.ReadTransmission(10));
      accepted.emplace(DriverOn(accepting, 2, directory.path()));
      ASSERT_TRUE(accepting.ReadTransmission(10));
      // The accepted run ends first, and leaves the record it found alone.
      accepting.Send(testing::kEscAnswer);
      EXPECT_EQ(accepted->Wait(10).exitStatus, 0);
      RefuseEveryTime(refusing, true);
    } else {
      accepted.emplace(DriverOn(accepting, 2, directory.path()));
      ASSERT_TRUE(accepting.ReadTransmission(10));
      failing.emplace(DriverOn(refusing, 1, directory.path()));
      // The failing run ends first, and keeps the record the other laid down.
      RefuseEveryTime(refusing);
      failed = failing->Wait(10);
      accepting.Send(testing::kEscAnswer);
    }
    if (!failed) failed = failing->Wait(10);
    EXPECT_EQ(failed->exitStatus, 0);
    EXPECT_NE(failed->standardError.find("KASA.ERR left"), std::string::npos);
    const ChildResult result = accepted->Wait(10);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.standardError, "");
    EXPECT_EQ(ReadFile(directory.File("KASA.ERR")), testing::kRecord);
  }
}

// The unprivileged user that the next tests run the driver as: root, which
// CI runs as, ignores the permissions they take away.
constexpr char kNobody[] = "65534";

ChildOptions AsNobody(ChildOptions options) {
  std::vector<std::string> arguments = {"--reuid=" + std::string(kNobody),
                                        "--regid=" + std::string(kNobody), "--clear-groups",
                                        options.program};
  arguments.insert(arguments.end(), options.arguments.begin(), options.arguments.end());
  options.arguments = arguments;
  options.program = "/usr/bin/setpriv";
  return options;
}

// A directory and a line that the unprivileged user may use.
void OpenToNobody(const std::string& directory, const testing::RegisterPeer& peer) {
  ::chown(directory.c_str(), 65534, 65534);
  ::chmod(directory.c_str(), 0755);
  ::chmod(peer.devicePath().c_str(), 0666);
}

std::optional<std::string> NobodyUnavailable() {
  if (::geteuid() != 0) return "changing to another user needs root";
  if (!Exists("/usr/bin/setpriv")) return "no setpriv";
  return std::nullopt;
}

// The directory takes no removal while the run waits for the answer: the
// register accepted, the record stays, and the run says so with status 1,
// whichever column its status tells.
TEST(RecordLaidDown, ARecordThatCannotBeRemovedEndsOneWithItsLine) {
  if (const auto why = NobodyUnavailable()) GTEST_SKIP() << *why;
  for (const bool tellsOutcome : {false, true}) {
    SCOPED_TRACE(tellsOutcome ? "--exit-status" : "default column");
    const TemporaryDirectory directory;
    testing::RegisterPeer peer;
    OpenToNobody(directory.path(), peer);
    ChildOptions options = DriverOn(peer, 2, directory.path());
    if (tellsOutcome) options.arguments.insert(options.arguments.begin(), "--exit-status");
    Child driver(AsNobody(options));
    ASSERT_TRUE(peer.ReadTransmission(10));
    ASSERT_EQ(ReadFile(directory.File("KASA.ERR")), testing::kRecord);
    ::chmod(directory.path().c_str(), 0555);
    peer.Send(testing::kEscAnswer);
    const ChildResult result = driver.Wait(10);
    ::chmod(directory.path().c_str(), 0755);
    EXPECT_EQ(result.exitStatus, kRecordTellsNothingStatus);
    EXPECT_EQ(result.standardError,
              "velmorat: accepted; KASA.ERR could not be removed: Permission denied\n");
    EXPECT_EQ(ReadFile(directory.File("KASA.ERR")), testing::kRecord);
  }
}

// Under --json the same run says "record not removed": the register took
// the command, and the record there says it did not.
TEST(RecordLaidDown, ARecordThatCannotBeRemovedIsToldInJson) {
  if (const auto why = NobodyUnavailable()) GTEST_SKIP() << *why;
  const TemporaryDirectory directory;
  testing::RegisterPeer peer;
  OpenToNobody(directory.path(), peer);
  ChildOptions options = DriverOn(peer, 2, directory.path());
  options.arguments.insert(options.arguments.begin(), "--json");
  Child driver(AsNobody(options));
  ASSERT_TRUE(peer.ReadTransmission(10));
  ::chmod(directory.path().c_str(), 0555);
  peer.Send(testing::kEscAnswer);
  const ChildResult result = driver.Wait(10);
  ::chmod(directory.path().c_str(), 0755);
  EXPECT_EQ(result.exitStatus, kRecordTellsNothingStatus);
  testing::Report report;
  ASSERT_TRUE(testing::ReadReport(result.standardOutput, report)) << result.standardOutput;
  testing::ExpectSchema(report, false);
  EXPECT_EQ(report["outcome"].json, "\"record not removed\"");
  EXPECT_EQ(report["status"].json, std::to_string(kRecordTellsNothingStatus));
  EXPECT_EQ(report["record"].json, "false");
  EXPECT_EQ(report["transmissions"].json, "1");
  EXPECT_EQ(report["reason"].json,
            "\"accepted; KASA.ERR could not be removed: Permission denied\"");
  EXPECT_EQ(ReadFile(directory.File("KASA.ERR")), testing::kRecord);
}

// The failing run rewrites the record in place (its directory takes no new
// file) while the accepted run that laid it down waits: the rewritten record
// is not the one laid down any more, and stays.
TEST(RecordLaidDown, ARecordRewrittenInPlaceByAFailingRunStays) {
  if (const auto why = NobodyUnavailable()) GTEST_SKIP() << *why;
  const TemporaryDirectory directory;
  testing::RegisterPeer accepting;
  testing::RegisterPeer refusing;
  OpenToNobody(directory.path(), accepting);
  OpenToNobody(directory.path(), refusing);
  Child accepted(AsNobody(DriverOn(accepting, 2, directory.path())));
  ASSERT_TRUE(accepting.ReadTransmission(10));
  Child failing(AsNobody(DriverOn(refusing, 1, directory.path())));
  ASSERT_TRUE(refusing.ReadTransmission(10));
  ::chmod(directory.path().c_str(), 0555);
  RefuseEveryTime(refusing, true);
  const ChildResult failed = failing.Wait(10);
  EXPECT_EQ(failed.exitStatus, 0);
  EXPECT_NE(failed.standardError.find("KASA.ERR left"), std::string::npos);
  accepting.Send(testing::kEscAnswer);
  const ChildResult result = accepted.Wait(10);
  ::chmod(directory.path().c_str(), 0755);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.standardError, "");
  EXPECT_EQ(ReadFile(directory.File("KASA.ERR")), testing::kRecord);
}

}  // namespace
}  // namespace velmorat
