// Every table against the C library's iconv, byte by byte both ways: the
// tables were generated from it once, and this holds them to it.
#include <gtest/gtest.h>
#include <iconv.h>

#include <string>

#include "charset/charset.h"

namespace velmorat {
namespace {

// What iconv makes of `input` from `from` to `to`; none where it refuses.
std::optional<std::string> Iconv(const char* to, const char* from, const std::string& input) {
  const iconv_t handle = ::iconv_open(to, from);
  if (handle == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string in = input;
  char out[16];
  char* source = in.data();
  std::size_t sourceLeft = in.size();
  char* target = out;
  std::size_t targetLeft = sizeof out;
  const std::size_t done = ::iconv(handle, &source, &sourceLeft, &target, &targetLeft);
  ::iconv_close(handle);
  if (done == static_cast<std::size_t>(-1) || sourceLeft != 0) return std::nullopt;
  return std::string(out, sizeof out - targetLeft);
}

TEST(CodePageTables, EveryByteIsWhatIconvMakesOfItBothWays) {
  for (const std::string_view name : CodePageNames()) {
    const std::optional<CodePage> page = FindCodePage(name);
    ASSERT_TRUE(page) << name;
    const std::string iconvName(name);
    int characters = 0;
    for (int byte = 0; byte < 256; ++byte) {
      const std::string one(1, static_cast<char>(byte));
      const std::optional<std::string> fromIconv = Iconv("UTF-8", iconvName.c_str(), one);
      const char16_t inTable = (*page->table)[static_cast<std::size_t>(byte)];
      if (!fromIconv) {
        EXPECT_EQ(inTable, kNoCharacter) << name << " byte " << byte;
        continue;
      }
      ++characters;
      EXPECT_EQ(FromCodePage(one, *page), *fromIconv) << name << " byte " << byte;
      const CodePageConversion back = ToCodePage(*fromIconv, *page);
      ASSERT_TRUE(std::holds_alternative<std::string>(back)) << name << " byte " << byte;
      EXPECT_EQ(std::get<std::string>(back), one) << name << " byte " << byte;
      EXPECT_EQ(Iconv(iconvName.c_str(), "UTF-8", *fromIconv), one) << name << " byte " << byte;
    }
    EXPECT_GE(characters, 251) << name;
  }
}

}  // namespace
}  // namespace velmorat
