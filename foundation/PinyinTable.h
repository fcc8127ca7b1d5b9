#pragma once
// Pinyin initials of the GB2312 level-2 characters (lead bytes 0xD8..0xF7).
// Each row is exactly 94 characters; the character at index lo - 0xA1 is
// the upper-case initial of the character (hi, lo), or a blank.
inline constexpr int kLevel2FirstLead = 0xD8;
inline constexpr int kLevel2RowCount = 32;
extern const char* const kLevel2Initials[kLevel2RowCount];
