// --charset with the real binary on a pseudo-terminal: Polish text reaches
// the register in its code page, and what the code page cannot hold is
// refused with the record, nothing sent.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/e2e/fault_support.h"

namespace velmorat::testing {
namespace {

using ::testing::HasSubstr;

class CodePageRun : public FaultRun {};

// "Żubr żytni": upper-cased from a to z only, right-aligned in the name's
// 24 characters and reversed, in the register's bytes.
constexpr char kPolishArticle[] = "1;2;1;133;22;Żubr żytni;5;2.25;0;3;1;1;2";

// An empty frame means that no transmission came in time.
struct Delivered {
  std::string frame;
  ChildResult result;
};

// The driver waits for an answer to its transmission, so the peer has to read and reply before
// Wait is called. With no transmission within 10 seconds no ESC is sent, and the empty frame makes
// the caller's comparison fail.
Delivered SentAndAccepted(ChildOptions options, RegisterPeer& peer) {
  Child driver(std::move(options));
  const auto transmission = peer.ReadTransmission(10);
  if (transmission) peer.Send(kEscAnswer);
  return {transmission.value_or(""), driver.Wait(10)};
}

TEST_F(CodePageRun, PolishTextReachesTheRegisterInItsCodePage) {
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    std::vector<std::pair<std::string, std::string>> environment;
    std::string name;  // the name field as the frame holds it, reversed
  };
  // BD is Ż and BE is ż: the second letter keeps its lower case because it lies outside a to z.
  // The CP1250 pair below, AF and BF, shows the same.
  const std::string cp852 =
      "\xBD"
      "UBR \xBEYTNI";
  const std::string cp1250 =
      "\xAF"
      "UBR \xBFYTNI";
  // The last case sets both sources to different code pages, so its CP852 bytes prove which one
  // was used. The spellings also vary on purpose: cp852 in lower case and windows-1250 for CP1250.
  const std::vector<Case> cases = {
      {"--charset", {"--charset", "CP852", kPolishArticle}, {}, cp852},
      {"VELMORAT_CHARSET", {kPolishArticle}, {{"VELMORAT_CHARSET", "windows-1250"}}, cp1250},
      {"the option wins",
       {"--charset=cp852", kPolishArticle},
       {{"VELMORAT_CHARSET", "CP1250"}},
       cp852},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ChildOptions options = Driver(c.arguments);
    for (const auto& variable : c.environment) options.environment.push_back(variable);
    const auto [frame, result] = SentAndAccepted(options, peer_);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.standardError, "");
    EXPECT_FALSE(Record());
    // The table spells the name in reading order; the frame carries it back to front.
    const std::string name(c.name.rbegin(), c.name.rend());
    // Padding counts code page bytes, not UTF-8 bytes: this name is 10 bytes here and 12 in UTF-8,
    // so 14 blanks come before it. The digits on both sides pin the field's ends, so a wrong width
    // or a shifted name does not match.
    EXPECT_THAT(frame, HasSubstr("000022" + std::string(24 - name.size(), ' ') + name + "522"))
        << HexText(frame);
  }
}

TEST_F(CodePageRun, WhatTheCodePageCannotHoldIsRefusedWithTheRecord) {
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    std::vector<std::pair<std::string, std::string>> environment;
    // A refused command still exits with 0 unless --exit-status or -n is given, which turn it into
    // 65; the record is then the sign of failure. An unknown --charset exits with 2 either way.
    int status;
    std::string error;
    bool recorded;
  };
  // Byte positions in the messages count from 1: "2;2;1;" takes bytes 1 to 6, so the stray C0 is
  // byte 7. The two dry runs leave no record, even where the same mistake in a real run does.
  const std::vector<Case> cases = {
      {"a character CP852 lacks",
       {"--charset", "CP852", "1;2;1;133;22;Piwo 5€;5;2.25;0;3;1;1;2"},
       {},
       0,
       "velmorat: nothing sent: name \"Piwo 5\\xE2\\x82\\xAC\" holds U+20AC \"€\", which code page "
       "CP852 does not hold",
       true},
      {"a combining mark",
       {"--exit-status", "--charset", "CP1250", "2;2;1;z\xCC\x87olw"},
       {},
       65,
       "velmorat: nothing sent: message \"z\\xCC\\x87olw\" holds the combining mark U+0307: write "
       "the letter with its mark as one character",
       true},
      {"bytes that are not UTF-8",
       {"2;2;1;\xC0\xAF"},
       {{"VELMORAT_CHARSET", "CP852"}},
       0,
       "velmorat: nothing sent: message \"\\xC0\\xAF\" holds bytes that are not UTF-8 (C0 AF at "
       "byte 7 of the command tail)",
       true},
      {"an unknown VELMORAT_CHARSET",
       {"2;2;1;Hello"},
       {{"VELMORAT_CHARSET", "KOI8-R"}},
       0,
       "velmorat: nothing sent: VELMORAT_CHARSET names no code page this driver knows (\"KOI8-R\")",
       true},
      {"an unknown --charset",
       {"--charset", "KOI8-R", "2;2;1;Hello"},
       {},
       2,
       "velmorat: option --charset names no code page this driver knows (\"KOI8-R\"); see "
       "velmorat --help",
       true},
      {"an unknown --charset, dry run",
       {"-n", "--charset", "KOI8-R", "2;2;1;Hello"},
       {},
       2,
       "velmorat: option --charset names no code page this driver knows (\"KOI8-R\"); see "
       "velmorat --help",
       false},
      {"dry run of a character CP852 lacks",
       {"-n", "--charset", "CP852", "2;2;1;5€"},
       {},
       65,
       "velmorat: would send nothing: message \"5\\xE2\\x82\\xAC\" holds U+20AC \"€\", which code "
       "page CP852 does not hold",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // All cases share one directory. A record left by an earlier case would satisfy a later one
    // that wrote none, and would fail the dry runs, which must leave none.
    std::remove(directory_.File("KASA.ERR").c_str());
    ChildOptions options = Driver(c.arguments);
    for (const auto& variable : c.environment) options.environment.push_back(variable);
    const ChildResult result = RunChild(options, 20);
    EXPECT_EQ(result.exitStatus, c.status);
    EXPECT_EQ(result.standardOutput, "");
    EXPECT_EQ(result.standardError, c.error + "\n");
    EXPECT_EQ(Record().has_value(), c.recorded);
    if (c.recorded) {
      EXPECT_EQ(Record(), kRecord);
    }
  }
  // Read once after the loop, so a byte sent by any of the cases shows up here.
  EXPECT_EQ(peer_.ReadFor(0.2), "") << "something reached the line";
}

TEST_F(CodePageRun, DryRunShowsTheRegistersBytesAndItsReadingBack) {
  const ChildResult result = RunChild(Driver({"-n", "--charset", "CP852", "2;2;1;Żółw"}), 20);
  EXPECT_EQ(result.exitStatus, 0);
  const std::vector<std::string> lines = Lines(result.standardOutput);
  // Stops the test here on a wrong count, because the checks below index up to lines[4].
  ASSERT_EQ(lines.size(), 5u) << result.standardOutput;
  // This line shows the text after upper-casing: w became W, while the three bytes above 7F stayed
  // as they were.
  EXPECT_EQ(lines[2], "text cash 1 \"\\xBD\\xA2\\x88W\"");
  // These are the command's bytes before upper-casing, so the last is 77, a small w. The first six
  // are "2;2;1;", and Ż, ó and ł take one byte each.
  EXPECT_EQ(lines[3], "CP852 bytes: 32 3B 32 3B 31 3B BD A2 88 77");
  // Decoding the register's bytes gives ó and ł back in lower case beside the capital W, which is
  // how the text will really read.
  EXPECT_EQ(lines[4], "CP852 read back: text cash 1 \"ŻółW\"");
}

}  // namespace
}  // namespace velmorat::testing
