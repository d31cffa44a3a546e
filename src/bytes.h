// Little-endian loads and stores and wrapping 32-bit arithmetic: the only way
// bytes of the board's files become numbers, and numbers become bytes. Also
// the byte-level text helpers every layer shares (case folding, the edit
// distance and the nearest word behind "did you mean").
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velok {

inline std::uint16_t LoadU16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

inline std::uint32_t LoadU32(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
         static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

inline std::int32_t LoadI32(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::int32_t>(LoadU32(b, at));
}

inline void StoreU16(std::span<std::uint8_t> b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

inline void StoreU32(std::span<std::uint8_t> b, std::size_t at, std::uint32_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
  b[at + 2] = static_cast<std::uint8_t>(v >> 16);
  b[at + 3] = static_cast<std::uint8_t>(v >> 24);
}

// Signed overflow is undefined, so wrapping arithmetic goes through unsigned.
constexpr std::int32_t WrapAdd(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
constexpr std::int32_t WrapSub(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}
constexpr std::int32_t WrapMul(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}

// The ASCII digits 0..9; any other byte (or -1, the end of a source) is none.
constexpr bool IsDigit(int c) { return c >= '0' && c <= '9'; }

// Case folding of names, keywords and the abort line's file name: the bytes
// a..z become A..Z, nothing else (Big5 bytes stay as they are). The JAM CRC
// folds the other way, A..Z to a..z, in notices/crc32.cpp.
constexpr std::uint8_t FoldAZ(std::uint8_t c) {
  return (c >= 0x61 && c <= 0x7A) ? static_cast<std::uint8_t>(c - 0x20) : c;
}

// How many letters must be inserted, deleted or replaced to turn |a| into
// |b|, byte for byte (case counted): how near a mistyped option or keyword
// is to the one meant.
inline std::size_t EditDistance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      const std::size_t replaced = diagonal + (a[i - 1] == b[j - 1] ? 0 : 1);
      row[j] = std::min({replaced, above + 1, row[j - 1] + 1});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// The one of |candidates| that |word| is within two letters of (inserted,
// deleted or replaced; case counted, or the case of a to z ignored when
// |ignore_case|), the nearest and then the first in their order: the one a
// "did you mean" names. Empty when none is that near, or when |word| is one
// of them itself.
inline std::string_view NearestWord(std::string_view word, std::span<const std::string_view> candidates,
                                    bool ignore_case) {
  constexpr std::size_t kNearMiss = 2;
  const auto folded = [ignore_case](std::string_view text) {
    std::string out(text);
    if (ignore_case) {
      for (char& c : out) c = static_cast<char>(FoldAZ(static_cast<std::uint8_t>(c)));
    }
    return out;
  };
  const std::string asked = folded(word);
  std::string_view nearest;
  std::size_t best = kNearMiss + 1;
  for (const std::string_view candidate : candidates) {
    const std::size_t distance = EditDistance(asked, folded(candidate));
    if (distance == 0) return {};  // the word is one itself
    if (distance >= best) continue;
    best = distance;
    nearest = candidate;
  }
  return nearest;
}

}  // namespace velok
