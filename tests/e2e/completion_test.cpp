// The bash completion the package installs, run through bash itself: the
// options --help lists, device paths after -d, nothing once the command
// has begun.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/e2e/fault_support.h"

namespace velmorat::testing {
namespace {

const std::string kScript =
    std::string(VELMORAT_TEST_DATA) + "/../../packaging/velmorat.bash-completion";

// What the completion offers for `words`, the last one being completed.
std::vector<std::string> Completions(const std::vector<std::string>& words) {
  std::string script =
      "source '" + kScript + "' || exit 3; complete -p velmorat >/dev/null || exit 4; COMP_WORDS=(";
  for (const std::string& word : words) script += " '" + word + "'";
  script += "); COMP_CWORD=" + std::to_string(words.size() - 1) +
            "; _velmorat; for c in \"${COMPREPLY[@]}\"; do printf '%s\\n' \"$c\"; done";
  const ChildResult result =
      RunChild(ChildOptions{"/bin/bash", {"--norc", "-c", script}, {}, ""}, 10);
  EXPECT_EQ(result.exitStatus, 0) << result.standardError;
  return Lines(result.standardOutput);
}

TEST(Completion, OffersEveryOptionTheHelpTextLists) {
  const ChildResult help = RunChild(ChildOptions{VELMORAT_BINARY, {"--help"}, {}, ""}, 10);
  std::set<std::string> listed;
  const std::regex option("(^|[ ,])(--?[a-zA-Z][a-zA-Z-]*)");
  for (const std::string& line : Lines(help.standardOutput)) {
    // The option lines of the help text: blanks, then the names, then two
    // blanks and what the option does.
    const std::size_t start = line.find_first_not_of(' ');
    if (start == std::string::npos || start < 2 || line[start] != '-') continue;
    const std::string names = line.substr(0, line.find("  ", start));
    for (std::sregex_iterator it(names.begin(), names.end(), option), end; it != end; ++it) {
      listed.insert((*it)[2]);
    }
  }
  ASSERT_GE(listed.size(), 13u);
  const std::vector<std::string> offered = Completions({"velmorat", "-"});
  std::set<std::string> offeredSet(offered.begin(), offered.end());
  offeredSet.erase("--");
  EXPECT_EQ(offeredSet, listed);
  EXPECT_EQ(Completions({"velmorat", "--dr"}), std::vector<std::string>{"--dry-run"});
  EXPECT_EQ(Completions({"velmorat", "-n", "--li"}), std::vector<std::string>{"--list-ports"});
}

TEST(Completion, DevicePathsAfterDevice) {
  const TemporaryDirectory directory;
  WriteFile(directory.File("register-usb"), "");
  WriteFile(directory.File("other"), "");
  for (const char* option : {"-d", "--device"}) {
    EXPECT_EQ(Completions({"velmorat", option, directory.File("reg")}),
              std::vector<std::string>{directory.File("register-usb")})
        << option;
  }
  // The value of --device is no option, and what follows it is completed
  // as options again.
  EXPECT_EQ(Completions({"velmorat", "-d", "/dev/x", "--dry"}),
            std::vector<std::string>{"--dry-run"});
}

TEST(Completion, NothingOnceTheCommandHasBegun) {
  EXPECT_TRUE(Completions({"velmorat", "2;2;1;Sale", "-"}).empty());
  EXPECT_TRUE(Completions({"velmorat", "--", "-"}).empty());
  EXPECT_TRUE(Completions({"velmorat", "-n", "0;2;1", "--"}).empty());
}

}  // namespace
}  // namespace velmorat::testing
