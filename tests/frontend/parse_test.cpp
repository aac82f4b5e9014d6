/*
 * Checks how a command line is split into its leading fields Mode, port and cashNo and the body
 * behind them. ParseCommandLine gives ShowUsage or a CommandRecord; the record tells where
 * processing quietly ends, and keeps for each field both its value and how its text read. The
 * table covers the leading fields, and the two tests after it look at an empty cashNo and at the
 * caller's original spelling.
 */
#include "frontend/parse.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "frontend/command_tail.h"

namespace velmorat {
namespace {

using namespace std::string_literals;

TEST(ParseCommandLine, LeadingFields) {
  using R = NumberReading;
  struct Case {
    std::string line;
    // A line ending in "?" asks for usage even when it holds a full command; kUsageWithCommand
    // marks that case.
    enum { kUsage, kUsageWithCommand, kRecord } kind;
    QuietEndAt quietEnd = QuietEndAt::kNowhere;
    int mode = 0;
    int port = 0;
    int cashNo = 0;
    R modeReading = R::kNumber;
    R portReading = R::kNumber;
    R cashNoReading = R::kNumber;
  };
  // Port is judged before cashNo: in "2;0;1;X" reading ends at the port, and cashNo stays 0
  // although a 1 is written. A field can be usable without being clean: "1A" gives 1 with
  // kNotWhollyANumber and goes on. Mode is rounded half to even, so 2.5 gives 2 and 3.5 gives 4;
  // an unreadable Mode becomes 0 and ends nothing.
  const std::vector<Case> cases = {
      {"", Case::kUsage},
      {"?", Case::kUsage},
      {"ABC?", Case::kUsage},
      {"2;2;1;WHY?", Case::kUsageWithCommand},
      {"ABC", Case::kRecord, QuietEndAt::kPort},  // no ";": neither Mode nor port is read
      {"2;0;1;X", Case::kRecord, QuietEndAt::kPort, 2},
      {"2;2;0;X", Case::kRecord, QuietEndAt::kCashNo, 2, 2},
      {"2;2;;X", Case::kRecord, QuietEndAt::kCashNo, 2, 2},
      {"0;2;1", Case::kRecord, QuietEndAt::kCashNo, 0, 2},  // cashNo needs its ";"
      {"2;40000;1;X", Case::kRecord, QuietEndAt::kPort, 2, 0, 0, R::kNumber, R::kBeyondDoubleRange},
      {"2;COM2;1;X", Case::kRecord, QuietEndAt::kPort, 2, 0, 0, R::kNumber, R::kNotWhollyANumber},
      {"2;2;40000;X", Case::kRecord, QuietEndAt::kCashNo, 2, 2, 0, R::kNumber, R::kNumber,
       R::kBeyondDoubleRange},
      {"2;2;1A;X", Case::kRecord, QuietEndAt::kNowhere, 2, 2, 1, R::kNumber, R::kNumber,
       R::kNotWhollyANumber},
      {"0;2;1;", Case::kRecord, QuietEndAt::kNowhere, 0, 2, 1},
      {";2;1;", Case::kRecord, QuietEndAt::kNowhere, 0, 2, 1},
      {"7;2;1;", Case::kRecord, QuietEndAt::kNowhere, 7, 2, 1},
      {"2.5;2;1;X", Case::kRecord, QuietEndAt::kNowhere, 2, 2, 1},
      {"3.5;2;1;X", Case::kRecord, QuietEndAt::kNowhere, 4, 2, 1},
      {"40000;2;1;", Case::kRecord, QuietEndAt::kNowhere, 0, 2, 1, R::kBeyondDoubleRange},
      {"L;2;1;", Case::kRecord, QuietEndAt::kNowhere, 0, 2, 1, R::kNotWhollyANumber},
      {"1;-1;3;", Case::kRecord, QuietEndAt::kCode, 1, -1, 3},  // no code: nothing to sell
      {"2;2;12;MSG", Case::kRecord, QuietEndAt::kNowhere, 2, 2, 12},
  };
  for (const auto& c : cases) {
    const ParsedLine parsed = ParseCommandLine(c.line);
    if (c.kind != Case::kRecord) {
      const auto* usage = std::get_if<ShowUsage>(&parsed);
      ASSERT_NE(usage, nullptr) << c.line;
      EXPECT_EQ(usage->commandGiven, c.kind == Case::kUsageWithCommand) << c.line;
      continue;
    }
    const auto* record = std::get_if<CommandRecord>(&parsed);
    ASSERT_NE(record, nullptr) << c.line;
    EXPECT_EQ(record->quietEnd, c.quietEnd) << c.line;
    EXPECT_EQ(record->leading.mode.value, c.mode) << c.line;
    EXPECT_EQ(record->leading.port.value, c.port) << c.line;
    EXPECT_EQ(record->leading.cashNo.value, c.cashNo) << c.line;
    EXPECT_EQ(record->leading.mode.field.reading, c.modeReading) << c.line;
    EXPECT_EQ(record->leading.port.field.reading, c.portReading) << c.line;
    EXPECT_EQ(record->leading.cashNo.field.reading, c.cashNoReading) << c.line;
  }
}

// The empty cashNo of "2;2;;1;X" is read from the next field's ";" on: no
// cashNo that the caller wrote.
TEST(ParseCommandLine, AnEmptyCashNoIsNotWritten) {
  // Held by value, because the variant that ParseCommandLine returns is gone after this statement.
  const auto record = std::get<CommandRecord>(ParseCommandLine("2;2;;1;X"));
  EXPECT_EQ(record.quietEnd, QuietEndAt::kCashNo);
  EXPECT_FALSE(record.leading.cashNo.field.Written());
}

// A refusal quotes the caller's own letters, although CommandLine holds
// capitals.
TEST(ParseCommandLine, FieldTextsKeepTheCallersLetters) {
  const auto record =
      std::get<CommandRecord>(ParseCommandLine("  1;2;1;133;22;x;5 szt;2.25;0;3;1;1;2"));
  const auto& article = std::get<ArticleRecord>(record.body);
  EXPECT_EQ(article.qty.field.text, "5 szt");
  EXPECT_EQ(article.qty.field.reading, NumberReading::kNotWhollyANumber);
  // The name, unlike the field text, is in capitals and filled with blanks to 24 characters: 1 +
  // 23.
  EXPECT_EQ(article.name, "X" + std::string(23, ' '));
}

}  // namespace
}  // namespace velmorat
