// --charset: the register's code page, by a name the driver's tables know.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "frontend/options.h"

namespace velmorat {
namespace {

// Lower-case names and aliases end in one fixed spelling: "windows-1251" becomes CP1251. A
// repeated option replaces the earlier one, so the last row gives ISO-8859-5, not CP437.
TEST(ReadOptions, CharsetTakesTheCodePageByAnyOfItsNames) {
  const std::vector<std::pair<std::vector<std::string_view>, std::string>> cases = {
      {{"--charset", "CP852", "2;2;1;x"}, "CP852"},
      {{"--charset=cp1250", "2;2;1;x"}, "CP1250"},
      {{"--charset", "windows-1251", "-n", "2;2;1;x"}, "CP1251"},
      {{"--charset=latin2", "2;2;1;x"}, "ISO-8859-2"},
      {{"--charset=CP437", "--charset=iso-8859-5", "2;2;1;x"}, "ISO-8859-5"},
  };
  for (const auto& [arguments, name] : cases) {
    const OptionsReading reading = ReadOptions(arguments);
    ASSERT_TRUE(std::holds_alternative<Options>(reading)) << name;
    EXPECT_EQ(std::get<Options>(reading).charset, name);
    // The word after --charset must be consumed as its value, with the command still the last
    // word.
    EXPECT_EQ(std::get<Options>(reading).command.back(), "2;2;1;x");
  }
  const OptionsReading none = ReadOptions(std::vector<std::string_view>{"2;2;1;x"});
  // Without the option charset stays empty instead of holding a default name, so a caller can tell
  // the two apart.
  EXPECT_EQ(std::get<Options>(none).charset, std::nullopt);
}

// An error still reports commandGiven and dryRun: the "-n" before the bad --charset counts, and a
// row without a command says so. The rejected name is quoted with its escape character spelled out
// as \x1B, so the message carries no raw control byte.
TEST(ReadOptions, AnUnknownCharsetIsAnOptionsError) {
  struct Case {
    std::vector<std::string_view> arguments;
    std::string message;
    bool commandGiven;
    bool dryRun;
  };
  const std::vector<Case> cases = {
      {{"--charset", "KOI8-R", "2;2;1;x"},
       "option --charset names no code page this driver knows (\"KOI8-R\"); see velmorat --help",
       true,
       false},
      {{"-n", "--charset=utf-8", "2;2;1;x"},
       "option --charset names no code page this driver knows (\"utf-8\"); see velmorat --help",
       true,
       true},
      {{"--charset=\x1b[2J"},
       "option --charset names no code page this driver knows (\"\\x1B[2J\"); see velmorat --help",
       false,
       false},
      {{"--charset"}, "option --charset needs a value (NAME); see velmorat --help", false, false},
  };
  for (const Case& c : cases) {
    const OptionsReading reading = ReadOptions(c.arguments);
    ASSERT_TRUE(std::holds_alternative<OptionsError>(reading)) << c.message;
    const OptionsError& error = std::get<OptionsError>(reading);
    EXPECT_EQ(error.message, c.message);
    EXPECT_EQ(error.commandGiven, c.commandGiven) << c.message;
    EXPECT_EQ(error.dryRun, c.dryRun) << c.message;
  }
}

}  // namespace
}  // namespace velmorat
