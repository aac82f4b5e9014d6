// Device paths that are no serial line: nothing is written into whatever
// the path names, and the run ends with the failure record. A path that is
// there and no serial line ends it at once; one that is not there counts as
// an absent register, tried again until the answer window has passed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "tests/e2e/fault_support.h"

namespace velmorat {
namespace {

using testing::ChildOptions;
using testing::ChildResult;
using testing::FaultRun;
using testing::kCommand;
using testing::kRecord;
using testing::ReadFile;
using testing::RunChild;
using testing::Stopwatch;
using testing::TemporaryDirectory;
using testing::WriteFile;

const std::string kUntouched = "what was in the file before the run\n";

struct DeviceKind {
  const char* name;
  // Makes the path in `place`; returns it, or a reason to skip the case
  // prefixed with "skip: ".
  std::function<std::string(const TemporaryDirectory& place, const std::string& ptySlave)> make;
  // What the path must still hold after the run; nothing: not looked at.
  std::optional<std::string> contentAfter;
  // Nothing is there: the open is tried again while the window lasts.
  bool absent = false;

  friend void PrintTo(const DeviceKind& kind, std::ostream* out) { *out << kind.name; }
};

const DeviceKind kKinds[] = {
    {"RegularFile",
     [](const TemporaryDirectory& place, const std::string&) {
       WriteFile(place.File("ttyS1"), kUntouched);
       return place.File("ttyS1");
     },
     kUntouched},
    {"Directory",
     [](const TemporaryDirectory& place, const std::string&) {
       std::filesystem::create_directory(place.File("ttyS1"));
       return place.File("ttyS1");
     },
     std::nullopt},
    {"DevNull",
     [](const TemporaryDirectory&, const std::string&) { return std::string("/dev/null"); },
     std::nullopt},
    {"Fifo",
     [](const TemporaryDirectory& place, const std::string&) {
       ::mkfifo(place.File("ttyS1").c_str(), 0600);
       return place.File("ttyS1");
     },
     std::nullopt},
    {"SerialDeviceWithoutPermission",
     [](const TemporaryDirectory&, const std::string& ptySlave) {
       if (::geteuid() == 0) {
         return std::string(
             "skip: running as root, and root opens a device whatever its "
             "permissions say");
       }
       ::chmod(ptySlave.c_str(), 0);
       // Permissions that have stood for two seconds are not being set up.
       ::sleep(3);
       return ptySlave;
     },
     std::nullopt},
};

const DeviceKind kAbsentKinds[] = {
    {"UnderAMissingDirectory",
     [](const TemporaryDirectory& place, const std::string&) {
       return place.File("no-such-directory/ttyS1");
     },
     std::nullopt, true},
};

class FaultDevice : public FaultRun, public ::testing::WithParamInterface<DeviceKind> {
 protected:
  void RunOn(const DeviceKind& kind) {
    const TemporaryDirectory place;
    const std::string device = kind.make(place, peer_.devicePath());
    if (device.rfind("skip: ", 0) == 0) GTEST_SKIP() << device.substr(6);
    ChildOptions options = Driver(kCommand);
    options.environment = {{"VELMORAT_COM2", device}, {"VELMORAT_COM1", device}};
    const Stopwatch watch;
    const ChildResult result = RunChild(options, 60);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.standardOutput, "");
    // Told at once, naming the port, the device and the reason. A device
    // that is there ends the run on that line; one that is not there is
    // tried again until the window ends, and the run ends telling that
    // nothing was sent.
    const auto lines = testing::Lines(result.standardError);
    ASSERT_EQ(lines.size(), kind.absent ? 2u : 1u) << result.standardError;
    EXPECT_EQ(lines[0].rfind("velmorat: COM2: cannot use " + device + ": ", 0), 0u) << lines[0];
    const std::string retrying = "; trying again until the window ends";
    EXPECT_EQ(
        lines[0].size() > retrying.size() &&
            lines[0].compare(lines[0].size() - retrying.size(), retrying.size(), retrying) == 0,
        kind.absent)
        << lines[0];
    if (kind.absent) {
      EXPECT_EQ(lines[1],
                "velmorat: COM2: not accepted: the device was never opened, nothing was sent; "
                "KASA.ERR left");
    }
    if (std::string(kind.name) == "SerialDeviceWithoutPermission") {
      // The hint names the device's own group, whichever it is.
      EXPECT_NE(lines[0].find("; the device belongs to group "), std::string::npos) << lines[0];
    }
    EXPECT_EQ(Record(), kRecord);
    if (kind.absent) {
      EXPECT_GE(watch.Seconds(), 25.0);
      EXPECT_LT(watch.Seconds(), 40.0);
    } else {
      // Well inside the window: waiting could not have helped.
      EXPECT_LT(watch.Seconds(), 5.0 * testing::TimeScale());
    }
    EXPECT_LT(result.cpuSeconds, 2.0 * testing::TimeScale());
    if (kind.contentAfter) {
      EXPECT_EQ(ReadFile(device), *kind.contentAfter);
    }
    EXPECT_EQ(peer_.ReadFor(0.1), "");
  }
};

TEST_P(FaultDevice, ThereAndUnusableEndsTheRunAtOnce) { RunOn(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Kinds, FaultDevice, ::testing::ValuesIn(kKinds),
                         [](const auto& info) { return std::string(info.param.name); });

class SlowFaultDevice : public FaultDevice {};

TEST_P(SlowFaultDevice, CountsAsAnAbsentRegister) { RunOn(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Kinds, SlowFaultDevice, ::testing::ValuesIn(kAbsentKinds),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmorat
