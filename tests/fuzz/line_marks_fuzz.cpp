// The mark decoder sees the received stream in whatever pieces the reads
// return. However the stream is cut, it must give the same bytes and marks
// as one read of the whole stream, the same as a decoder that looks ahead
// over the whole stream at once, and it must undo what the terminal driver
// does to the register's bytes.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "serial/line_marks.h"

namespace {

using velmorat::DecodedInput;
using velmorat::DecodeMarks;
using velmorat::MarkState;
using velmorat::ReceivedByte;

constexpr unsigned char kMark = 0xFF;

[[noreturn]] void Finding(const char* what, MarkState start, std::string_view raw,
                          const std::vector<std::size_t>& cuts) {
  std::fprintf(stderr, "FINDING: %s\n  start state %d, stream (hex):", what,
               static_cast<int>(start));
  for (const char c : raw) std::fprintf(stderr, " %02X", static_cast<unsigned char>(c));
  std::fprintf(stderr, "\n  cut at:");
  for (const std::size_t cut : cuts) std::fprintf(stderr, " %zu", cut);
  std::fprintf(stderr, "\n");
  std::abort();
}

// The whole stream with what the state stands for put back in front of it,
// read with look-ahead instead of a carried state.
DecodedInput LookAheadDecode(MarkState start, std::string_view raw) {
  std::string s;
  if (start == MarkState::kAfterMark) s = "\xFF";
  if (start == MarkState::kAfterError) s = std::string("\xFF\x00", 2);
  s += raw;
  const auto at = [&s](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  DecodedInput out;
  std::size_t i = 0;
  while (i < s.size()) {
    if (at(i) != kMark) {
      out.bytes.push_back({at(i), false});
      i += 1;
    } else if (i + 1 == s.size()) {
      out.next = MarkState::kAfterMark;
      i += 1;
    } else if (at(i + 1) == kMark) {
      out.bytes.push_back({kMark, false});
      i += 2;
    } else if (at(i + 1) == 0x00) {
      if (i + 2 == s.size()) {
        out.next = MarkState::kAfterError;
        i += 2;
      } else {
        out.bytes.push_back({static_cast<unsigned char>(at(i + 2) | 0x80), true});
        i += 3;
      }
    } else {
      // Not a mark the driver makes: the FF stands for itself, and the byte
      // after it is read afresh.
      out.bytes.push_back({kMark, false});
      i += 1;
    }
  }
  return out;
}

DecodedInput DecodeInPieces(MarkState start, std::string_view raw,
                            const std::vector<std::size_t>& cuts) {
  DecodedInput all;
  all.next = start;
  std::size_t from = 0;
  for (std::size_t i = 0; i <= cuts.size(); ++i) {
    const std::size_t to = i < cuts.size() ? cuts[i] : raw.size();
    const DecodedInput piece = DecodeMarks(all.next, raw.substr(from, to - from));
    all.bytes.insert(all.bytes.end(), piece.bytes.begin(), piece.bytes.end());
    all.next = piece.next;
    from = to;
  }
  return all;
}

bool Same(const DecodedInput& a, const DecodedInput& b) {
  return a.bytes == b.bytes && a.next == b.next;
}

std::vector<std::size_t> Cuts(const std::vector<std::uint16_t>& points, std::size_t size) {
  std::vector<std::size_t> cuts;
  for (const std::uint16_t p : points) cuts.push_back(p % (size + 1));
  std::sort(cuts.begin(), cuts.end());
  return cuts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider provider(data, size);
  const auto start = static_cast<MarkState>(provider.ConsumeIntegralInRange<int>(0, 2));
  const std::size_t cutCount = provider.ConsumeIntegralInRange<std::size_t>(0, 12);
  std::vector<std::uint16_t> points;
  for (std::size_t i = 0; i < cutCount; ++i)
    points.push_back(provider.ConsumeIntegral<std::uint16_t>());
  const std::string raw = provider.ConsumeRemainingBytesAsString();
  const std::vector<std::size_t> cuts = Cuts(points, raw.size());

  // Any stream, as the driver might hand it over in pieces.
  const DecodedInput whole = DecodeMarks(start, raw);
  if (!Same(whole, DecodeInPieces(start, raw, cuts))) {
    Finding("decoding in pieces differs from decoding in one", start, raw, cuts);
  }
  if (!Same(whole, LookAheadDecode(start, raw))) {
    Finding("decoding differs from the look-ahead reading", start, raw, cuts);
  }

  // The same bytes read as what the register sent, two bytes an item: the
  // first says whether the line damaged the byte and, for a damaged one,
  // whether the driver passed bit 7 on; the decoder sets bit 7 either way.
  std::vector<ReceivedByte> sent;
  std::string marked;
  for (std::size_t i = 0; i + 1 < raw.size(); i += 2) {
    const auto how = static_cast<unsigned char>(raw[i]);
    auto value = static_cast<unsigned char>(raw[i + 1]);
    const bool damaged = (how & 1) != 0;
    if (damaged) {
      value = static_cast<unsigned char>(value | 0x80);
      const auto onLine = static_cast<unsigned char>((how & 2) != 0 ? value & 0x7F : value);
      marked += std::string("\xFF\x00", 2);
      marked += static_cast<char>(onLine);
    } else if (value == kMark) {
      marked += "\xFF\xFF";
    } else {
      marked += static_cast<char>(value);
    }
    sent.push_back({value, damaged});
  }
  const std::vector<std::size_t> markedCuts = Cuts(points, marked.size());
  const DecodedInput received = DecodeInPieces(MarkState::kPlain, marked, markedCuts);
  if (received.bytes != sent || received.next != MarkState::kPlain) {
    Finding("marked stream does not decode to the bytes sent", MarkState::kPlain, marked,
            markedCuts);
  }
  return 0;
}
