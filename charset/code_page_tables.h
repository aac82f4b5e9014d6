// The code pages' tables, generated from the C library's iconv once
// (tools/make_code_page_tables.py): for each byte the character it stands
// for, kNoCharacter where it stands for none.
#pragma once

#include <array>

namespace velmorat {

using CodePageTable = std::array<char16_t, 256>;

inline constexpr char16_t kNoCharacter = 0xFFFF;

extern const CodePageTable kCp437;
extern const CodePageTable kCp850;
extern const CodePageTable kCp852;
extern const CodePageTable kCp866;
extern const CodePageTable kCp1250;
extern const CodePageTable kCp1251;
extern const CodePageTable kCp1252;
extern const CodePageTable kIso8859_1;
extern const CodePageTable kIso8859_2;
extern const CodePageTable kIso8859_5;

}  // namespace velmorat
