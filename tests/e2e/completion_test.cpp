// The bash completion the package installs, run through bash itself: the
// options --help lists, device paths and network schemes after -d, the
// values of --trace, --check and --charset, the "--name=value" and grouped
// short forms, and nothing once the command has begun.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/fault_support.h"

namespace velmorat::testing {
namespace {

const std::string kScript =
    std::string(VELMORAT_TEST_DATA) + "/../../packaging/velmorat.bash-completion";

struct Completed {
  std::vector<std::string> replies;
  // What the completion asked of readline through compopt, "" for nothing.
  std::string readlineOptions;
};

// What the completion offers for `words`, the last one being completed, in
// an environment with `environment` added.
Completed Complete(const std::vector<std::string>& words,
                   const std::vector<std::pair<std::string, std::string>>& environment = {}) {
  // compopt works only under readline; a function of that name stands in
  // for it and tells what was asked.
  std::string script = "source '" + kScript +
                       "' || exit 3; complete -p velmorat >/dev/null || exit 4; asked=''; "
                       "compopt() { local IFS=' '; asked+=\"$* \"; "
                       "}; COMP_WORDS=(";
  for (const std::string& word : words) script += " '" + word + "'";
  script += "); COMP_CWORD=" + std::to_string(words.size() - 1) +
            "; _velmorat; for c in \"${COMPREPLY[@]}\"; do printf '%s\\n' \"$c\"; done; printf "
            "'compopt:%s\\n' \"$asked\"";
  const ChildResult result =
      RunChild(ChildOptions{"/bin/bash", {"--norc", "-c", script}, environment, ""}, 10);
  EXPECT_EQ(result.exitStatus, 0) << result.standardError;
  Completed completed;
  completed.replies = Lines(result.standardOutput);
  if (!completed.replies.empty() && completed.replies.back().starts_with("compopt:")) {
    completed.readlineOptions = completed.replies.back().substr(8);
    completed.replies.pop_back();
  }
  return completed;
}

std::vector<std::string> Completions(const std::vector<std::string>& words) {
  return Complete(words).replies;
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
  // The options that join this release together are offered whether or
  // not this build's help lists them yet.
  for (const char* joining : {"--json", "--check", "--charset"}) listed.insert(joining);
  const std::vector<std::string> offered = Completions({"velmorat", "-"});
  std::set<std::string> offeredSet(offered.begin(), offered.end());
  offeredSet.erase("--");
  EXPECT_EQ(offeredSet, listed);
  EXPECT_EQ(Completions({"velmorat", "--js"}), std::vector<std::string>{"--json"});
  EXPECT_EQ(Completions({"velmorat", "--ch"}), (std::vector<std::string>{"--check", "--charset"}));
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

TEST(Completion, ValuesAfterTheEqualsSign) {
  const TemporaryDirectory directory;
  WriteFile(directory.File("register-usb"), "");
  const std::string typed = directory.File("reg");
  const std::string file = directory.File("register-usb");
  // bash hands "--device=PATH" over as three words and replaces only what
  // follows the "="; a word that comes whole is replaced whole.
  for (const char* option : {"--device", "--trace"}) {
    EXPECT_EQ(Completions({"velmorat", option, "=", typed}), std::vector<std::string>{file})
        << option;
    EXPECT_EQ(Completions({"velmorat", std::string(option) + "=" + typed}),
              std::vector<std::string>{std::string(option) + "=" + file})
        << option;
  }
  const std::vector<std::string> devices = Completions({"velmorat", "--device", "="});
  EXPECT_NE(std::find(devices.begin(), devices.end(), "socket://"), devices.end());
  // The value in either form is no option, and options follow it.
  EXPECT_EQ(Completions({"velmorat", "--device", "=", "/dev/x", "--dry"}),
            std::vector<std::string>{"--dry-run"});
  EXPECT_EQ(Completions({"velmorat", "--trace=/tmp/t.log", "-n", "--ver"}),
            (std::vector<std::string>{"--verbose", "--version"}));
  EXPECT_EQ(Completions({"velmorat", "--trace=/tmp/t.log", "2;2;1;Sale", "-"}),
            std::vector<std::string>{});
}

TEST(Completion, DeviceAfterGroupedShortOptions) {
  const TemporaryDirectory directory;
  WriteFile(directory.File("register-usb"), "");
  const std::string file = directory.File("register-usb");
  EXPECT_EQ(Completions({"velmorat", "-nd", directory.File("reg")}),
            std::vector<std::string>{file});
  EXPECT_EQ(Completions({"velmorat", "-vnd" + directory.File("reg")}),
            std::vector<std::string>{"-vnd" + file});
  // The group's device is its value, not the command.
  EXPECT_EQ(Completions({"velmorat", "-nd", "/dev/x", "--ex"}),
            std::vector<std::string>{"--exit-status"});
  EXPECT_EQ(Completions({"velmorat", "-nd/dev/x", "--ex"}),
            std::vector<std::string>{"--exit-status"});
  // "-dn" is a device named "n": what follows is completed as options.
  EXPECT_EQ(Completions({"velmorat", "-dn", "--ex"}), std::vector<std::string>{"--exit-status"});
}

TEST(Completion, FoldersAndSchemesLeaveTheWordOpen) {
  const TemporaryDirectory directory;
  WriteFile(directory.File("trace.log"), "");
  std::filesystem::create_directory(directory.File("folder"));
  struct Case {
    std::vector<std::string> words;
    std::vector<std::string> replies;
    std::string readlineOptions;
  };
  const Case cases[] = {
      {{"velmorat", "--trace", directory.File("fo")},
       {directory.File("folder") + "/"},
       "-o nospace "},
      {{"velmorat", "-d", directory.File("fo")}, {directory.File("folder") + "/"}, "-o nospace "},
      {{"velmorat", "--trace", directory.File("tr")}, {directory.File("trace.log")}, ""},
      {{"velmorat", "-d", "so"}, {"socket://"}, "-o nospace "},
      {{"velmorat", "--device=rfc"}, {"--device=rfc2217://"}, "-o nospace "},
  };
  for (const Case& c : cases) {
    const Completed completed = Complete(c.words);
    EXPECT_EQ(completed.replies, c.replies) << c.words.back();
    EXPECT_EQ(completed.readlineOptions, c.readlineOptions) << c.words.back();
  }
  const std::vector<std::string> devices = Completions({"velmorat", "-d", ""});
  for (const char* scheme : {"socket://", "rfc2217://"}) {
    EXPECT_NE(std::find(devices.begin(), devices.end(), scheme), devices.end()) << scheme;
  }
}

TEST(Completion, CheckOffersTheNamedPorts) {
  const std::vector<std::pair<std::string, std::string>> environment = {
      {"VELMORAT_COM12", "/dev/ttyUSB0"},
      {"VELMORAT_COM7", "/dev/ttyS3"},
      {"VELMORAT_COMX", "/dev/x"}};
  const std::vector<std::string> all = {"1", "2", "7", "12"};
  EXPECT_EQ(Complete({"velmorat", "--check", ""}, environment).replies, all);
  EXPECT_EQ(Complete({"velmorat", "--check", "=", ""}, environment).replies, all);
  EXPECT_EQ(Complete({"velmorat", "--check=1"}, environment).replies,
            (std::vector<std::string>{"--check=1", "--check=12"}));
  EXPECT_EQ(Complete({"velmorat", "--check", "7", "--js"}, environment).replies,
            std::vector<std::string>{"--json"});
}

TEST(Completion, CharsetOffersTheCodePages) {
  const std::vector<std::string> all = {"CP437",      "CP850",     "CP852",  "CP866",
                                        "CP1250",     "CP1251",    "CP1252", "ISO-8859-1",
                                        "ISO-8859-2", "ISO-8859-5"};
  EXPECT_EQ(Completions({"velmorat", "--charset", ""}), all);
  EXPECT_EQ(Completions({"velmorat", "--charset", "cp125"}),
            (std::vector<std::string>{"CP1250", "CP1251", "CP1252"}));
  EXPECT_EQ(Completions({"velmorat", "--charset=ISO"}),
            (std::vector<std::string>{"--charset=ISO-8859-1", "--charset=ISO-8859-2",
                                      "--charset=ISO-8859-5"}));
  EXPECT_EQ(Completions({"velmorat", "--charset", "=", "CP8"}),
            (std::vector<std::string>{"CP850", "CP852", "CP866"}));
  EXPECT_EQ(Completions({"velmorat", "--charset", "CP850", "--dr"}),
            std::vector<std::string>{"--dry-run"});
}

TEST(Completion, NothingOnceTheCommandHasBegun) {
  EXPECT_TRUE(Completions({"velmorat", "2;2;1;Sale", "-"}).empty());
  EXPECT_TRUE(Completions({"velmorat", "--", "-"}).empty());
  EXPECT_TRUE(Completions({"velmorat", "-n", "0;2;1", "--"}).empty());
}

}  // namespace
}  // namespace velmorat::testing
