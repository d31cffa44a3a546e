/*
 * Checks the byte helpers at their edges: values split across little-endian bytes, 32-bit results
 * that overflow, letters next to the end of the alphabet, and word pairs whose distance was worked
 * out by hand.
 */
#include "bytes.h"

#include <gtest/gtest.h>

#include <array>

namespace velok {
namespace {

TEST(Bytes, LittleEndianRoundTrip) {
  std::array<std::uint8_t, 6> b{};
  StoreU16(b, 0, 0x1234);
  StoreU32(b, 2, 0xFFFFFFFEu);
  EXPECT_EQ(b[0], 0x34);
  EXPECT_EQ(b[1], 0x12);
  EXPECT_EQ(LoadU16(b, 0), 0x1234);
  EXPECT_EQ(LoadU32(b, 2), 0xFFFFFFFEu);
  // The same four bytes read as signed: 0xFFFFFFFE is 2^32 - 2, which in two's complement is -2.
  EXPECT_EQ(LoadI32(b, 2), -2);
}

TEST(Bytes, WrappingArithmeticAndFolding) {
  // 2^16 times 2^16 is 2^32, whose low 32 bits are all zero.
  EXPECT_EQ(WrapMul(0x10000, 0x10000), 0);
  EXPECT_EQ(WrapAdd(INT32_MAX, 1), INT32_MIN);
  EXPECT_EQ(WrapSub(INT32_MIN, 1), INT32_MAX);
  EXPECT_EQ(FoldAZ('a'), 'A');
  EXPECT_EQ(FoldAZ('z'), 'Z');
  // '{' comes right after 'z' in ASCII, so a range check one too wide would change it.
  EXPECT_EQ(FoldAZ('{'), '{');
  EXPECT_EQ(FoldAZ(0xE1), 0xE1);
}

// Letters inserted, deleted or replaced, case counted; a swap is two.
TEST(Bytes, EditDistanceCountsInsertsDeletesAndReplacements) {
  const struct {
    const char* a;
    const char* b;
    std::size_t distance;
  } cases[] = {
      {"", "", 0},
      {"--help", "--help", 0},
      {"", "--plan", 6},
      {"--chek", "--check", 1},
      {"--check", "--chek", 1},
      {"--helpme", "--help", 2},
      {"--Help", "--help", 1},
      {"--HELP", "--help", 4},
      {"--hlep", "--help", 2},
      {"kitten", "sitting", 3},
      {"help", "--help", 2},
  };
  for (const auto& c : cases) EXPECT_EQ(EditDistance(c.a, c.b), c.distance) << c.a << " " << c.b;
}

}  // namespace
}  // namespace velok
