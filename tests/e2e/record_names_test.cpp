// The failure record's new file under names that another user of a shared
// directory planted, and what runs killed while writing it left: the real
// binary, with a refused command (the record at once) and a failed
// exchange (the record after the seventh NAK).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/e2e/fault_support.h"
#include "tests/support/register_bytes.h"

namespace velmorat {
namespace {

namespace fs = std::filesystem;

using testing::Child;
using testing::ChildOptions;
using testing::ChildResult;
using testing::FaultRun;
using testing::kCommand;
using testing::kNak;
using testing::kRecord;
using testing::Lines;
using testing::ReadFile;
using testing::TemporaryDirectory;
using testing::WriteFile;

// A department the register has no field for: refused at once, no frame.
constexpr char kRefusedCommand[] = "1;2;1;133;100;Coca cola;5;2.25;0;3;1;1;2";
constexpr char kPrefix[] = "velmorat-unfinished-KASA.ERR.";
// Above the largest process id Linux hands out: that process never runs.
constexpr long kNeverRuns = 4'194'305;
constexpr char kRandom[] = "0123456789abcdef";

// What a path is, in a form a test can compare before and after a run.
std::string Describe(const std::string& path) {
  std::error_code error;
  const auto status = fs::symlink_status(path, error);
  if (error || !fs::exists(status)) return "absent";
  if (fs::is_symlink(status)) return "link to " + fs::read_symlink(path).string();
  if (fs::is_directory(status)) {
    return "directory holding \"" + ReadFile(path + "/inside").value_or("?") + "\"";
  }
  if (fs::is_fifo(status)) return "fifo";
  return "file holding \"" + ReadFile(path).value_or("?") + "\"";
}

std::vector<std::string> Names(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class RecordNames : public FaultRun {
 protected:
  // The driver, held by a shell until `plant` has had the run's process id
  // (the shell's, which the driver keeps when the shell makes way for it).
  ChildResult RunPlanting(const std::string& commandLine,
                          const std::function<void(long pid)>& plant) {
    const TemporaryDirectory signals;
    const std::string go = signals.File("go");
    ChildOptions options = Driver(commandLine);
    options.arguments.insert(options.arguments.begin(),
                             {"-c",
                              "go=$1; shift; while [ ! -e \"$go\" ]; do sleep 0.01; done; "
                              "exec \"$@\"",
                              "sh", go, options.program});
    options.program = "/bin/sh";
    Child driver(options);
    plant(static_cast<long>(driver.pid()));
    WriteFile(go, "");
    if (commandLine == kCommand) {
      for (int i = 0; i < 7; ++i) {
        if (!peer_.ReadTransmission(20)) {
          ADD_FAILURE() << "no transmission " << i + 1;
          break;
        }
        peer_.Send(std::string(1, kNak));
      }
    }
    const ChildResult result = driver.Wait(30);
    EXPECT_FALSE(result.timedOut);
    return result;
  }
};

TEST_F(RecordNames, NamesPlantedForTheNextRunCannotStopItsRecord) {
  struct Case {
    const char* what;
    std::function<void(const std::string& path)> plant;
  };
  const std::vector<Case> cases = {
      {"a directory",
       [](const std::string& path) {
         fs::create_directory(path);
         WriteFile(path + "/inside", "planted");
       }},
      {"a pipe", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
      {"a file", [](const std::string& path) { WriteFile(path, "planted"); }},
      {"a link to another file",
       [this](const std::string& path) {
         WriteFile(directory_.File("other"), "the other file's own");
         fs::create_symlink("other", path);
       }},
  };
  for (const char* commandLine : {kRefusedCommand, kCommand}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + ", " + commandLine);
      for (const auto& entry : fs::directory_iterator(directory_.path())) {
        fs::remove_all(entry.path());
      }
      std::vector<std::string> planted;
      const ChildResult result = RunPlanting(commandLine, [&](long pid) {
        // The name an earlier version gave the new file, and a guesser's
        // hundred names of the writer's own form.
        planted.push_back(kPrefix + std::to_string(pid));
        for (int guess = 0; guess < 100; ++guess) {
          char random[17];
          std::snprintf(random, sizeof random, "%016x", guess);
          planted.push_back(kPrefix + std::to_string(pid) + "." + random);
        }
        for (const std::string& name : planted) c.plant(directory_.File(name));
      });
      EXPECT_EQ(result.exitStatus, 0) << result.standardError;
      EXPECT_EQ(Record(), kRecord) << result.standardError;
      EXPECT_EQ(Lines(result.standardError).size(), 1u) << result.standardError;
      for (const std::string& name : planted) {
        const std::string now = Describe(directory_.File(name));
        EXPECT_NE(now, "absent") << name;
        EXPECT_EQ(now, Describe(directory_.File(planted.front()))) << name;
      }
      std::vector<std::string> expected = planted;
      expected.push_back("KASA.ERR");
      if (fs::exists(directory_.File("other"))) {
        EXPECT_EQ(ReadFile(directory_.File("other")), "the other file's own");
        expected.push_back("other");
      }
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(Names(directory_.path()), expected) << "the run left a file of its own";
    }
  }
}

TEST_F(RecordNames, OnlyLeftoversOfTheWritersOwnFormWhoseProcessIsGoneGo) {
  // A process that has ended: its id is free.
  const pid_t ended = ::fork();
  ASSERT_GE(ended, 0);
  if (ended == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
  const std::string neverRuns = std::to_string(kNeverRuns);
  const std::string running = std::to_string(::getpid());
  const std::vector<std::string> removed = {
      kPrefix + neverRuns + "." + kRandom,
      kPrefix + std::to_string(ended) + ".fedcba9876543210",
  };
  const std::vector<std::string> kept = {
      kPrefix + running + "." + kRandom,  // a run still writing its own
      kPrefix + neverRuns,                // the form of an earlier version
      kPrefix + ("0" + neverRuns),
      kPrefix + ("000" + neverRuns),
      kPrefix + ("0" + neverRuns) + "." + kRandom,
      kPrefix + ("000" + neverRuns) + "." + kRandom,
      kPrefix + neverRuns + ".0123456789ABCDEF",
      kPrefix + neverRuns + ".0123456789abcde",
      kPrefix + neverRuns + "." + kRandom + "0",
      kPrefix + neverRuns + "." + kRandom + ".old",
      kPrefix + neverRuns + ".." + kRandom,
      kPrefix + std::string("notanid"),
      "velmorat-unfinished-OTHER." + neverRuns + "." + kRandom,
  };
  for (const std::string& name : removed) WriteFile(directory_.File(name), kRecord);
  for (const std::string& name : kept) WriteFile(directory_.File(name), kRecord);
  // The exact form of a gone process, but no plain file: it stays.
  const std::string pipe = kPrefix + neverRuns + ".aaaaaaaaaaaaaaaa";
  const std::string directory = kPrefix + neverRuns + ".bbbbbbbbbbbbbbbb";
  ASSERT_EQ(::mkfifo(directory_.File(pipe).c_str(), 0600), 0);
  fs::create_directory(directory_.File(directory));

  Child driver(Driver(kRefusedCommand));
  const ChildResult result = driver.Wait(20);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(Record(), kRecord);
  for (const std::string& name : removed) {
    EXPECT_FALSE(fs::exists(fs::symlink_status(directory_.File(name)))) << name;
  }
  for (const std::string& name : kept) EXPECT_EQ(ReadFile(directory_.File(name)), kRecord) << name;
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(directory_.File(pipe))));
  EXPECT_TRUE(fs::is_directory(fs::symlink_status(directory_.File(directory))));
}

}  // namespace
}  // namespace velmorat
