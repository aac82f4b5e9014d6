// Bytes from the system's randomness, on both systems (the Windows build
// runs this under wine): every byte asked for is filled, and two draws are
// not the same. Each check could fail by chance once in 2^128 runs.
#include "base/system_random.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>

namespace velmorat {
namespace {

constexpr std::size_t kChunk = 16;  // 128 bits

TEST(FillWithSystemRandom, FillsEveryByteAskedForAndNoOther) {
  for (const unsigned char before : std::array<unsigned char, 2>{0x00, 0xFF}) {
    std::array<unsigned char, 64 * kChunk + 1> bytes{};
    bytes.fill(before);
    const Result<Done> filled = FillWithSystemRandom(bytes.data(), bytes.size() - 1);
    ASSERT_TRUE(filled) << filled.problem().detail;
    for (std::size_t chunk = 0; chunk + 1 < bytes.size(); chunk += kChunk) {
      bool touched = false;
      for (std::size_t i = chunk; i < chunk + kChunk; ++i) touched = touched || bytes[i] != before;
      EXPECT_TRUE(touched) << "bytes from " << chunk << " left as they were";
    }
    EXPECT_EQ(bytes.back(), before);
  }
  unsigned char untouched = 0x5A;
  EXPECT_TRUE(FillWithSystemRandom(&untouched, 0));
  EXPECT_EQ(untouched, 0x5A);
}

TEST(FillWithSystemRandom, TwoDrawsDiffer) {
  std::array<unsigned char, kChunk> first{};
  std::array<unsigned char, kChunk> second{};
  ASSERT_TRUE(FillWithSystemRandom(first.data(), first.size()));
  ASSERT_TRUE(FillWithSystemRandom(second.data(), second.size()));
  EXPECT_NE(first, second);
}

}  // namespace
}  // namespace velmorat
