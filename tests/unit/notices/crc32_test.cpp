// The two checksums of the notices: the standard CRC-32 that forms the MSGID
// serial, and the JAM form that readers compare names and MSGIDs by.
#include "notices/crc32.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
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

}  // namespace
}  // namespace velok
