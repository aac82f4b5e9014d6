// "KASA.ERR" in every state a caller's directory may leave it in. A failed
// run replaces the name with a new file holding the record, never writing
// through a link or into a pipe or device; where it cannot, it says so on
// standard error and exits with status 1. An accepted run never touches it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "tests/e2e/fault_support.h"

namespace velmorat {
namespace {

using testing::Child;
using testing::ChildOptions;
using testing::ChildResult;
using testing::CommandFrame;
using testing::FaultRun;
using testing::kCommand;
using testing::kEsc;
using testing::kNak;
using testing::kNakAnswer;
using testing::kRecord;
using testing::Lines;
using testing::ReadFile;
using testing::RunChild;
using testing::TemporaryDirectory;
using testing::WriteFile;

// A department the register has no field for: refused at once, no frame.
constexpr char kRefusedCommand[] = "1;2;1;133;100;Coca cola;5;2.25;0;3;1;1;2";

enum class Way { kRefused, kSeventhNak, kAccepted };

const char* WayName(Way way) {
  switch (way) {
    case Way::kRefused:
      return "refused command";
    case Way::kSeventhNak:
      return "NAK to the seventh transmission";
    case Way::kAccepted:
      return "accepted";
  }
  return "";
}

// What a path is, in a form a test can compare before and after a run.
std::string Describe(const std::string& path) {
  std::error_code error;
  const auto status = std::filesystem::symlink_status(path, error);
  if (error || !std::filesystem::exists(status)) return "absent";
  if (std::filesystem::is_symlink(status)) {
    return "link to " + std::filesystem::read_symlink(path).string();
  }
  if (std::filesystem::is_directory(status)) return "directory";
  if (std::filesystem::is_fifo(status)) return "fifo";
  return "file holding \"" + ReadFile(path).value_or("?") + "\"";
}

mode_t CurrentUmask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

class FaultRecord : public FaultRun {
 protected:
  std::string RecordPath() const { return directory_.File("KASA.ERR"); }

  // Runs the driver to the end in the given way; `options` may wrap it.
  ChildResult RunTo(Way way, const ChildOptions& options) {
    Child driver(options);
    if (way != Way::kRefused) {
      const int answers = way == Way::kAccepted ? 1 : 7;
      for (int i = 0; i < answers; ++i) {
        const auto transmission = peer_.ReadTransmission(20);
        if (!transmission) {
          ADD_FAILURE() << "no transmission " << i + 1;
          break;
        }
        peer_.Send(std::string(1, way == Way::kAccepted ? kEsc : kNak));
      }
    }
    const ChildResult result = driver.Wait(20);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(peer_.ReadFor(0.1), "") << "a refused or ended run sent more";
    return result;
  }

  ChildOptions CommandFor(Way way) const {
    return Driver(way == Way::kRefused ? kRefusedCommand : kCommand);
  }

  // Standard error of a failed run: one line that tells both why nothing
  // was sent or taken and why the record could not be written.
  static void ExpectRecordLost(const ChildResult& result, Way way, const std::string& reason) {
    EXPECT_EQ(result.exitStatus, 1) << "a lost record must not look like success";
    const auto lines = Lines(result.standardError);
    ASSERT_EQ(lines.size(), 1u) << result.standardError;
    const std::string start =
        way == Way::kRefused ? "velmorat: nothing sent: "
                             : "velmorat: COM2: not accepted: the register refused the frame 7 "
                               "times; KASA.ERR could not be written: ";
    EXPECT_EQ(lines.back().rfind(start, 0), 0u) << lines.back();
    EXPECT_NE(lines.back().find("; KASA.ERR could not be written: "), std::string::npos)
        << lines.back();
    EXPECT_NE(lines.back().find(reason), std::string::npos) << lines.back();
  }
};

// Names in the run's directory that a run left besides the record and the
// other file of a case: an unfinished record, say.
std::vector<std::string> Strays(const std::string& directory) {
  std::vector<std::string> strays;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    const std::string name = entry.path().filename().string();
    if (name != "KASA.ERR" && name != "other") strays.push_back(name);
  }
  return strays;
}

// A pipe that a reader holds open and never reads, filled to the brim: a
// writer that opens it is let in, and then waits forever.
int FullFifo(const std::string& path) {
  ::mkfifo(path.c_str(), 0600);
  const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  const std::string chunk(4096, 'f');
  while (::write(fd, chunk.data(), chunk.size()) > 0) {
  }
  return fd;
}

TEST_F(FaultRecord, EveryStateOfAnExistingRecord) {
  // The file that links lead to: a run must never write through them.
  const std::string other = directory_.File("other");
  constexpr char kOthersOwn[] = "the other file's own bytes\n";
  std::vector<int> heldOpen;
  struct Case {
    const char* what;
    std::function<void(const std::string& path)> make;
    // Empty: the record replaces whatever was there.
    std::string reasonItIsLost;
  };
  const std::vector<Case> cases = {
      {"absent", [](const std::string&) {}, ""},
      {"a file of 100 bytes",
       [](const std::string& path) { WriteFile(path, std::string(100, 'x')); }, ""},
      {"a read-only file",
       [](const std::string& path) {
         WriteFile(path, "read-only\r\n");
         ::chmod(path.c_str(), 0444);
       },
       ""},
      {"a directory",
       [](const std::string& path) {
         std::filesystem::create_directory(path);
         WriteFile(path + "/inside", "kept");
       },
       "a directory of that name is never replaced: Is a directory"},
      {"a fifo nobody reads", [](const std::string& path) { ::mkfifo(path.c_str(), 0600); }, ""},
      {"a fifo whose pipe is full",
       [&heldOpen](const std::string& path) { heldOpen.push_back(FullFifo(path)); }, ""},
      {"a link to another file",
       [&other](const std::string& path) { std::filesystem::create_symlink(other, path); }, ""},
      {"a hard link of another file",
       [&other](const std::string& path) { std::filesystem::create_hard_link(other, path); }, ""},
      {"a link to a device that is always full",
       [](const std::string& path) { std::filesystem::create_symlink("/dev/full", path); }, ""},
      {"a dangling link",
       [](const std::string& path) { std::filesystem::create_symlink("missing/KASA.ERR", path); },
       ""},
  };
  for (const Case& c : cases) {
    for (const Way way : {Way::kRefused, Way::kSeventhNak, Way::kAccepted}) {
      SCOPED_TRACE(std::string(c.what) + ", " + WayName(way));
      std::filesystem::remove_all(RecordPath());
      WriteFile(other, kOthersOwn);
      c.make(RecordPath());
      const std::string before = Describe(RecordPath());
      const ChildResult result = RunTo(way, CommandFor(way));
      for (const int fd : heldOpen) ::close(fd);
      heldOpen.clear();
      EXPECT_EQ(ReadFile(other), kOthersOwn) << "the run wrote through the name";
      EXPECT_EQ(Strays(directory_.path()), std::vector<std::string>{});
      if (way == Way::kAccepted) {
        EXPECT_EQ(result.exitStatus, 0);
        EXPECT_EQ(result.standardError, "");
        EXPECT_EQ(Describe(RecordPath()), before) << "an accepted run touched the record";
      } else if (c.reasonItIsLost.empty()) {
        EXPECT_EQ(result.exitStatus, 0);
        const auto lines = Lines(result.standardError);
        EXPECT_EQ(lines.size(), 1u) << result.standardError;
        if (way == Way::kSeventhNak) {
          EXPECT_EQ(lines, std::vector<std::string>{"velmorat: COM2: not accepted: the register "
                                                    "refused the frame 7 times; KASA.ERR left"});
        }
        EXPECT_EQ(Describe(RecordPath()), std::string("file holding \"") + kRecord + "\"");
        struct stat status {};
        ASSERT_EQ(::lstat(RecordPath().c_str(), &status), 0);
        EXPECT_EQ(status.st_nlink, 1u);
        EXPECT_EQ(status.st_mode & 07777, 0666u & ~CurrentUmask());
      } else {
        ExpectRecordLost(result, way, c.reasonItIsLost);
        EXPECT_EQ(Describe(RecordPath()), before);
      }
    }
  }
}

// What killed runs left of their unfinished records goes with the next
// record; a file of a run that still writes its own stays.
TEST_F(FaultRecord, NextRecordRemovesWhatKilledRunsLeft) {
  // Beyond the largest process id Linux hands out: that process is gone.
  const std::string gone = directory_.File("velmorat-unfinished-KASA.ERR.4194305.0123456789abcdef");
  const std::string running = directory_.File("velmorat-unfinished-KASA.ERR." +
                                              std::to_string(::getpid()) + ".0123456789abcdef");
  const std::string lookalike = directory_.File("velmorat-unfinished-KASA.ERR.notanid");
  for (const std::string& path : {gone, running, lookalike}) WriteFile(path, " 20 ");
  const ChildResult accepted = RunTo(Way::kAccepted, CommandFor(Way::kAccepted));
  EXPECT_EQ(accepted.exitStatus, 0);
  EXPECT_TRUE(ReadFile(gone)) << "a run without a record removed files";
  const ChildResult failed = RunTo(Way::kSeventhNak, CommandFor(Way::kSeventhNak));
  EXPECT_EQ(failed.exitStatus, 0);
  EXPECT_EQ(Record(), kRecord);
  EXPECT_FALSE(ReadFile(gone)) << "a killed run's leftover stayed";
  EXPECT_TRUE(ReadFile(running)) << "a running process's file went";
  EXPECT_TRUE(ReadFile(lookalike));
}

// The directory the caller runs the driver in is removed while it waits:
// there is nowhere left to put the record, and the caller is told.
TEST_F(FaultRecord, CurrentDirectoryRemovedDuringTheRun) {
  const std::string gone = directory_.File("gone");
  std::filesystem::create_directory(gone);
  ChildOptions options = Driver(kCommand);
  options.workingDirectory = gone;
  Child driver(options);
  ASSERT_TRUE(peer_.ReadTransmission(10));
  // With the record laid down in it, which goes with it.
  std::filesystem::remove_all(gone);
  for (int i = 0; i < 6; ++i) {
    peer_.Send(kNakAnswer);
    ASSERT_TRUE(peer_.ReadTransmission(10));
  }
  peer_.Send(kNakAnswer);  // to the seventh: the run fails at once
  const ChildResult result = driver.Wait(10);
  ExpectRecordLost(result, Way::kSeventhNak, "No such file or directory");
}

// Runs the driver in a mount namespace of its own, after `prepare` (shell
// commands run there) has set up its working directory.
ChildOptions InMountNamespace(const ChildOptions& driver, const std::string& prepare) {
  ChildOptions wrapped = driver;
  wrapped.program = "/usr/bin/unshare";
  wrapped.arguments = {"--mount", "--propagation", "private"};
  // Without root, a user namespace of its own makes the test root there.
  if (::geteuid() != 0) wrapped.arguments.push_back("--map-root-user");
  const std::vector<std::string> shell = {"/bin/sh", "-c", prepare + " && exec \"$0\" \"$@\"",
                                          driver.program};
  wrapped.arguments.insert(wrapped.arguments.end(), shell.begin(), shell.end());
  wrapped.arguments.insert(wrapped.arguments.end(), driver.arguments.begin(),
                           driver.arguments.end());
  return wrapped;
}

// Why this machine cannot give a test a mount of its own, if it cannot.
std::optional<std::string> MountsUnavailable() {
  const TemporaryDirectory probe;
  ChildOptions tryIt;
  tryIt.program = "/bin/true";
  const ChildResult result = RunChild(
      InMountNamespace(tryIt, "mount -t tmpfs -o size=4k tmpfs '" + probe.path() + "'"), 20);
  if (result.exitStatus == 0) return std::nullopt;
  return "no mount namespace with a tmpfs of its own here (unshare --mount: " +
         result.standardError + ")";
}

class FaultRecordMounts : public FaultRecord {
 protected:
  void SetUp() override {
    if (const auto why = MountsUnavailable()) GTEST_SKIP() << *why;
  }
};

// A directory that takes no new file: the record may only go into an old
// plain file of that name with no other link, rewritten where it stands.
// The writable file is one mounted over the name from elsewhere, since root
// (which these tests are, in their namespace) writes any directory it may.
TEST_F(FaultRecordMounts, ReadOnlyCurrentDirectory) {
  const TemporaryDirectory elsewhere;
  const std::string writable = elsewhere.File("writable");
  const std::string secondName = elsewhere.File("second-name");
  const std::string dir = "'" + directory_.path() + "'";
  const std::string readOnly =
      "mount --bind " + dir + " " + dir + " && mount -o remount,bind,ro " + dir;
  const std::string overTheName = " && mount --bind '" + writable + "' " + dir + "/KASA.ERR";
  struct Case {
    const char* what;
    std::function<void()> make;
    std::string mounts;
    std::string reasonItIsLost;  // empty: written in place
  };
  const std::vector<Case> cases = {
      {"nothing of that name", [] {}, readOnly,
       "the directory takes no new file: Read-only file system"},
      {"a file on the read-only file system", [this] { WriteFile(RecordPath(), "old"); }, readOnly,
       "the old one cannot be rewritten: Read-only file system"},
      {"a writable file",
       [&] {
         WriteFile(RecordPath(), "");
         WriteFile(writable, std::string(100, 'x'));
       },
       readOnly + overTheName, ""},
      {"a writable file with a second name",
       [&] {
         WriteFile(RecordPath(), "");
         WriteFile(writable, "old");
         std::filesystem::create_hard_link(writable, secondName);
       },
       readOnly + overTheName, "the old one is no plain file of one link: Read-only file system"},
      {"a link to a writable file",
       [&] {
         WriteFile(writable, "old");
         std::filesystem::create_symlink(writable, RecordPath());
       },
       readOnly, "the old one is no plain file of one link: Read-only file system"},
  };
  for (const Case& c : cases) {
    for (const Way way : {Way::kRefused, Way::kSeventhNak}) {
      SCOPED_TRACE(std::string(c.what) + ", " + WayName(way));
      for (const std::string& path : {RecordPath(), writable, secondName}) {
        std::filesystem::remove(path);
      }
      c.make();
      const std::string before = Describe(RecordPath());
      const std::optional<std::string> writableBefore = ReadFile(writable);
      const ChildResult result =
          RunTo(way, InMountNamespace(CommandFor(way), c.mounts + " && cd " + dir));
      EXPECT_EQ(Strays(directory_.path()), std::vector<std::string>{});
      if (c.reasonItIsLost.empty()) {
        EXPECT_EQ(result.exitStatus, 0) << result.standardError;
        EXPECT_EQ(ReadFile(writable), kRecord);
      } else {
        ExpectRecordLost(result, way, c.reasonItIsLost);
        EXPECT_EQ(Describe(RecordPath()), before);
        EXPECT_EQ(ReadFile(writable), writableBefore) << "written through another name";
      }
    }
  }
}

TEST_F(FaultRecordMounts, FullFileSystem) {
  const std::string dir = "'" + directory_.path() + "'";
  for (const Way way : {Way::kRefused, Way::kSeventhNak}) {
    SCOPED_TRACE(WayName(way));
    const ChildResult result =
        RunTo(way, InMountNamespace(CommandFor(way),
                                    "mount -t tmpfs -o size=4k tmpfs " + dir + " && cd " + dir +
                                        " && { head -c 1048576 /dev/zero > fill 2>/dev/null; "
                                        "test -s fill; }"));
    ExpectRecordLost(result, way, "No space left on device");
  }
}

}  // namespace
}  // namespace velmorat
