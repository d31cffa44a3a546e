// The standard CRC-32 (reflected polynomial 0xEDB88320, one table byte at a
// time) and the JAM form of it over case-folded text.
#include "notices/crc32.h"

#include <array>

namespace velok {
namespace {

constexpr std::uint32_t kPolynomial = 0xEDB88320u;
constexpr std::uint32_t kInitial = 0xFFFFFFFFu;

constexpr std::array<std::uint32_t, 256> MakeTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1u) != 0 ? kPolynomial ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}

constexpr std::array<std::uint32_t, 256> kTable = MakeTable();

constexpr std::uint32_t Step(std::uint32_t reg, std::uint8_t byte) { return kTable[(reg ^ byte) & 0xFFu] ^ (reg >> 8); }

// The JAM names fold only A..Z, byte by byte, so the second byte of a Big5
// character in that range folds too and every byte from 0x80 up stays.
constexpr std::uint8_t LowerAZ(std::uint8_t c) {
  return (c >= 0x41 && c <= 0x5A) ? static_cast<std::uint8_t>(c + 0x20) : c;
}

}  // namespace

std::uint32_t Crc32(std::span<const std::uint8_t> bytes) {
  std::uint32_t reg = kInitial;
  for (const std::uint8_t b : bytes) reg = Step(reg, b);
  return ~reg;
}

std::uint32_t Crc32(std::string_view text) {
  std::uint32_t reg = kInitial;
  for (const char c : text) reg = Step(reg, static_cast<std::uint8_t>(c));
  return ~reg;
}

// JAM readers compare the register as it stands after the last byte: the
// final complement of the standard CRC is left out on purpose, or an index
// scan for personal mail and reply linking by MSGID would find nothing.
std::uint32_t JamCrc32(std::string_view text) {
  std::uint32_t reg = kInitial;
  for (const char c : text) reg = Step(reg, LowerAZ(static_cast<std::uint8_t>(c)));
  return reg;
}

}  // namespace velok
