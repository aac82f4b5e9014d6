// The driver's marks of damaged bytes, however the reads cut them.
#include "serial/line_marks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmorat {
namespace {

// The state left over is plain unless a case says otherwise; only those whose bytes end inside a
// mark set it.
struct MarkCase {
  const char* name;
  std::string raw;
  std::vector<ReceivedByte> bytes;
  MarkState left = MarkState::kPlain;
};

// A damaged byte comes as FF 00 and the byte, and is given bit 7: 0x15 becomes 0x95. FF has that
// bit already, so only the flag tells a damaged FF from a literal one. Strings with a zero byte
// need their length spelled out, or they would end at the zero.
std::vector<MarkCase> MarkCases() {
  return {
      {"plain bytes pass",
       std::string("\x1B\x15\x0D\x1A\x11\x13\x80\xFE"),
       {{0x1B, false},
        {0x15, false},
        {0x0D, false},
        {0x1A, false},
        {0x11, false},
        {0x13, false},
        {0x80, false},
        {0xFE, false}}},
      {"doubled FF is one literal FF", std::string("\xFF\xFF", 2), {{0xFF, false}}},
      {"framing error sets bit 7", std::string("\xFF\x00\x15", 3), {{0x95, true}}},
      {"break arrives as 0x80", std::string("\xFF\x00\x00", 3), {{0x80, true}}},
      {"damaged FF stays FF", std::string("\xFF\x00\xFF", 3), {{0xFF, true}}},
      {"marks among plain bytes",
       std::string("\x1B\xFF\xFF\x15\xFF\x00\x00\x0D\xFF\x00\x41", 11),
       {{0x1B, false}, {0xFF, false}, {0x15, false}, {0x80, true}, {0x0D, false}, {0xC1, true}}},
      {"damaged FF then literal FF",
       std::string("\xFF\x00\xFF\xFF\xFF", 5),
       {{0xFF, true}, {0xFF, false}}},
      {"FF before another byte is taken literally",
       std::string("\xFF\x41", 2),
       {{0xFF, false}, {0x41, false}}},
      {"an unfinished mark waits",
       std::string("\x1B\xFF", 2),
       {{0x1B, false}},
       MarkState::kAfterMark},
      {"an unfinished error mark waits", std::string("\xFF\x00", 2), {}, MarkState::kAfterError},
  };
}

// Feeds `raw` as the given reads, carrying the state between them.
DecodedInput DecodeInReads(const std::vector<std::string>& reads) {
  DecodedInput all;
  for (const auto& read : reads) {
    // Each read starts in the state the one before it ended in; otherwise FF at the end of one
    // read and 00 15 in the next would pass as separate bytes.
    DecodedInput part = DecodeMarks(all.next, read);
    all.bytes.insert(all.bytes.end(), part.bytes.begin(), part.bytes.end());
    all.next = part.next;
  }
  return all;
}

TEST(DecodeMarks, EveryCaseInOneRead) {
  for (const auto& c : MarkCases()) {
    const DecodedInput decoded = DecodeMarks(MarkState::kPlain, c.raw);
    EXPECT_EQ(decoded.bytes, c.bytes) << c.name;
    EXPECT_EQ(decoded.next, c.left) << c.name;
  }
}

TEST(DecodeMarks, EverySplitIntoTwoReadsGivesTheSameBytes) {
  for (const auto& c : MarkCases()) {
    // Both ends are included, so one of the reads is empty at the first and last cut. An empty
    // read must give no bytes and keep the state: after 1B FF it still waits inside the mark.
    for (std::size_t cut = 0; cut <= c.raw.size(); ++cut) {
      const DecodedInput decoded = DecodeInReads({c.raw.substr(0, cut), c.raw.substr(cut)});
      EXPECT_EQ(decoded.bytes, c.bytes) << c.name << ", cut after " << cut << " bytes";
      EXPECT_EQ(decoded.next, c.left) << c.name << ", cut after " << cut << " bytes";
    }
  }
}

TEST(DecodeMarks, OneByteAtATimeGivesTheSameBytes) {
  for (const auto& c : MarkCases()) {
    std::vector<std::string> reads;
    // The count comes first: each read is a string of one byte, and a zero byte is kept like the
    // others.
    for (const char byte : c.raw) reads.emplace_back(1, byte);
    EXPECT_EQ(DecodeInReads(reads).bytes, c.bytes) << c.name;
  }
}

}  // namespace
}  // namespace velmorat
