#include "frontend/program_texts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/bounds.h"
#include "serial/bounds.h"

namespace velmorat {
namespace {

using namespace std::string_literals;

TEST(UsageScreen, NinthLineInThreePiecesAndNoLineEndAtTheEnd) {
  const auto items = UsageScreen();
  ASSERT_EQ(items.size(), 24u);
  EXPECT_EQ(items[8].text + items[9].text + items[10].text,
            "        name   Articles name(max 24 chars)");
  EXPECT_FALSE(items[8].lineEnd);
  EXPECT_FALSE(items[9].lineEnd);
  EXPECT_TRUE(items[10].lineEnd);
  EXPECT_FALSE(items.back().lineEnd);
  EXPECT_EQ(items.back().text.rfind("velmorat ", 0), 0u);
  for (const auto& item : items) {
    for (const char c : item.text) EXPECT_TRUE(c >= 0x20 && c < 0x7F) << item.text;
  }
}

// The longest a run can take, from every bound it may meet: a device not
// there for the whole window, found at its end and held by another program
// for the whole wait for the port; then every transmission queued just
// within its send bound and refused just before its window ends; then the
// close's drain of all the frames sent (at most 128 bytes and a CR each).
double LongestRunSeconds() {
  const double frames = kMaxTransmissions * 129.0;
  return kAnswerWindowSeconds + kExclusiveUseWaitSeconds +
         kMaxTransmissions * (kSendBoundSeconds + kAnswerWindowSeconds) +
         frames / kLineBytesPerSecond + kTransmitterMarginSeconds + kDrainMarginSeconds;
}

// A person at the terminal learns that the interrupt keys do nothing on
// purpose, and how long a run may last, in whole minutes rounded up.
TEST(HelpText, EndsWithTheInterruptKeysAndTheLongestRun) {
  const std::string text = HelpText("\n");
  const std::string minutes =
      std::to_string(static_cast<int>(std::ceil(LongestRunSeconds() / 60.0)));
  const std::string ending =
      "\nCtrl-C and Ctrl-\\ neither end a run nor show anything: a run ends by itself,\n"
      "at most about " +
      minutes + " minutes after it starts.\n";
  ASSERT_GE(text.size(), ending.size());
  EXPECT_EQ(text.substr(text.size() - ending.size()), ending);
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    EXPECT_LT(end - start, 80u) << text.substr(start, end - start);
  }
}

TEST(VersionLine, NamesTheProgramAndItsVersion) {
  EXPECT_EQ(VersionLine(), "velmorat " VELMORAT_VERSION_FOR_TESTS);
  EXPECT_EQ(VersionText(), "velmorat " VELMORAT_VERSION_FOR_TESTS
                           "\nCopyright (c) 2026 The velmorat developers, released under the MIT "
                           "licence\n");
}

}  // namespace
}  // namespace velmorat
