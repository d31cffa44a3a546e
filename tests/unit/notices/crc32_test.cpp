// The two checksums of the notices: the standard CRC-32 that forms the MSGID
// serial, and the JAM form that readers compare names and MSGIDs by.
#include "notices/crc32.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace velok {
namespace {

using namespace std::string_view_literals;

struct CrcCase {
  std::string_view text;
  std::uint32_t standard;
  std::uint32_t jam;
};

TEST(Crc32, KnownVectors) {
  const CrcCase cases[] = {
      {"123456789", 0xCBF43926u, 0x340BC6D9u},
      {"", 0x00000000u, 0xFFFFFFFFu},
      {"The quick brown fox jumps over the lazy dog", 0x414FA339u, 0x31F3AEEBu},
      {"ann lee", 0x60FCA866u, 0x9F035799u},
  };
  for (const CrcCase& c : cases) {
    EXPECT_EQ(Crc32(c.text), c.standard) << c.text;
    // The JAM form is the standard one, complemented, over lower-case text.
    EXPECT_EQ(JamCrc32(c.text), c.jam) << c.text;
  }
}

TEST(Crc32, ByteSpanAndTextAgree) {
  const std::array<std::uint8_t, 4> stamp = {0xA0, 0xB8, 0x2B, 0x6B};
  EXPECT_EQ(Crc32(stamp), Crc32("\xA0\xB8\x2B\x6B"sv));
  EXPECT_EQ(Crc32(std::span<const std::uint8_t>()), 0u);
}

TEST(JamCrc32, FoldsOnlyAToZ) {
  EXPECT_EQ(JamCrc32("Ann LEE"), JamCrc32("ann lee"));
  EXPECT_EQ(JamCrc32("ANN LEE"), 0x9F035799u);
  // Bytes outside A..Z stay as they are: digits, punctuation, a..z, and every
  // byte from 0x80 up, so the first byte of a Big5 character is never changed.
  EXPECT_EQ(JamCrc32("@[`{"), ~Crc32("@[`{"));
  EXPECT_EQ(JamCrc32("\xC1\xDA"sv), ~Crc32("\xC1\xDA"sv));
  EXPECT_NE(JamCrc32("\xC1\xDA"sv), ~Crc32("\xE1\xFA"sv));
  // The second byte of a Big5 character that falls in A..Z is folded.
  EXPECT_EQ(JamCrc32("\xA4\x41"sv), ~Crc32("\xA4\x61"sv));
}

// The standard CRC-32 computed bit by bit, without a table.
std::uint32_t BitwiseCrc32(std::string_view text) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const char c : text) {
    crc ^= static_cast<std::uint8_t>(c);
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ ((crc & 1u) != 0 ? 0xEDB88320u : 0u);
  }
  return ~crc;
}

// A one-byte text looks up table entry 0xFF exclusive-or that byte, so the 256
// one-byte texts reach every entry of the table; the JAM form of each is
// checked against the lower-cased byte, A and Z and their neighbours included.
TEST(Crc32, EveryTableEntryAndEveryFoldedLetter) {
  for (int b = 0; b < 256; ++b) {
    const std::string text(1, static_cast<char>(b));
    const bool upper = b >= 'A' && b <= 'Z';
    const std::string lowered(1, static_cast<char>(upper ? b + 0x20 : b));
    EXPECT_EQ(Crc32(text), BitwiseCrc32(text)) << "byte " << b;
    EXPECT_EQ(JamCrc32(text), ~BitwiseCrc32(lowered)) << "byte " << b;
  }
  EXPECT_EQ(JamCrc32("Z"), JamCrc32("z"));
  EXPECT_EQ(JamCrc32("A"), JamCrc32("a"));
  EXPECT_NE(JamCrc32("["), JamCrc32("{"));
  EXPECT_NE(JamCrc32("@"), JamCrc32("`"));
}

// A text with A..Z folded to a..z, as the JAM form reads it.
std::string Lowered(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 0x20) : c;
  return lowered;
}

// The text is taken eight bytes a step and its last bytes one at a time (the
// JAM form's folded text in pieces of 64 bytes): texts of every length up to
// five steps and a tail, each started at each of the first eight bytes of a
// text whose bytes take every value, and that whole text.
TEST(Crc32, TextsOfEveryLengthAgreeWithTheBitwiseForm) {
  std::string bytes;
  for (int i = 0; i < 300; ++i) bytes.push_back(static_cast<char>((i * 167 + 13) & 0xFF));
  for (std::size_t start = 0; start < 8; ++start) {
    for (std::size_t length = 0; length <= 47; ++length) {
      const std::string_view text = std::string_view(bytes).substr(start, length);
      EXPECT_EQ(Crc32(text), BitwiseCrc32(text)) << "start " << start << ", length " << length;
      EXPECT_EQ(JamCrc32(text), ~BitwiseCrc32(Lowered(text))) << "start " << start << ", length " << length;
    }
  }
  EXPECT_EQ(Crc32(bytes), BitwiseCrc32(bytes));
  for (const std::size_t length : {63u, 64u, 65u, 128u, 129u, 300u}) {
    const std::string_view text = std::string_view(bytes).substr(0, length);
    EXPECT_EQ(JamCrc32(text), ~BitwiseCrc32(Lowered(text))) << "length " << length;
  }
}

}  // namespace
}  // namespace velok
