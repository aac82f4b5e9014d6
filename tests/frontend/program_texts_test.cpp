/*
 * Checks the fixed texts the program prints about itself: the usage screen, built from pieces that
 * each say whether a line ends after them, and the version texts.
 */
#include "frontend/program_texts.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace velmorat {
namespace {

using namespace std::string_literals;

TEST(UsageScreen, NinthLineInThreePiecesAndNoLineEndAtTheEnd) {
  const auto items = UsageScreen();
  // Must stop the test on failure, since items 8 to 10 are indexed next.
  ASSERT_EQ(items.size(), 24u);
  EXPECT_EQ(items[8].text + items[9].text + items[10].text,
            "        name   Articles name(max 24 chars)");
  EXPECT_FALSE(items[8].lineEnd);
  EXPECT_FALSE(items[9].lineEnd);
  EXPECT_TRUE(items[10].lineEnd);
  EXPECT_FALSE(items.back().lineEnd);
  EXPECT_EQ(items.back().text.rfind("velmorat ", 0), 0u);
  for (const auto& item : items) {
    // Printable ASCII only, so a line end cannot hide in the text and has to be given by lineEnd.
    for (const char c : item.text) EXPECT_TRUE(c >= 0x20 && c < 0x7F) << item.text;
  }
}

TEST(VersionLine, NamesTheProgramAndItsVersion) {
  EXPECT_EQ(VersionLine(), "velmorat " VELMORAT_VERSION_FOR_TESTS);
  EXPECT_EQ(VersionText(), "velmorat " VELMORAT_VERSION_FOR_TESTS
                           "\nCopyright (c) 2026 The velmorat developers"
                           "\nReleased under the MIT licence: free to use, copy, change and share."
                           "\nThere is NO WARRANTY, to the extent permitted by law.\n");
}

}  // namespace
}  // namespace velmorat
