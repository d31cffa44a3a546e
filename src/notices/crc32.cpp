// The standard CRC-32 (reflected polynomial 0xEDB88320, by tables) and the
// JAM form of it over case-folded text.
#include "notices/crc32.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "bytes.h"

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

// The standard CRC runs over a notice's whole text, so it goes eight bytes a
// step (the table method's "slicing by eight"): entry n of table k is the
// register that byte n leaves, followed by k zero bytes. The register is
// folded into the first four of the eight bytes; each byte then looks up its
// own table, and the eight entries together make the register that eight
// one-byte steps make.
using SliceTables = std::array<std::array<std::uint32_t, 256>, 8>;

constexpr SliceTables MakeSliceTables() {
  SliceTables tables{};
  tables[0] = kTable;
  for (std::size_t k = 1; k < tables.size(); ++k) {
    for (std::size_t n = 0; n < 256; ++n) tables[k][n] = Step(tables[k - 1][n], 0);
  }
  return tables;
}

constexpr SliceTables kSlices = MakeSliceTables();

std::uint32_t Update(std::uint32_t reg, std::span<const std::uint8_t> bytes) {
  std::size_t at = 0;
  for (; bytes.size() - at >= 8; at += 8) {
    const std::uint32_t low = reg ^ LoadU32(bytes, at);
    const std::uint32_t high = LoadU32(bytes, at + 4);
    reg = kSlices[7][low & 0xFFu] ^ kSlices[6][(low >> 8) & 0xFFu] ^ kSlices[5][(low >> 16) & 0xFFu] ^
          kSlices[4][low >> 24] ^ kSlices[3][high & 0xFFu] ^ kSlices[2][(high >> 8) & 0xFFu] ^
          kSlices[1][(high >> 16) & 0xFFu] ^ kSlices[0][high >> 24];
  }
  for (; at < bytes.size(); ++at) reg = Step(reg, bytes[at]);
  return reg;
}

// The JAM names fold only A..Z, byte by byte, so the second byte of a Big5
// character in that range folds too and every byte from 0x80 up stays.
constexpr std::uint8_t LowerAZ(std::uint8_t c) {
  return (c >= 0x41 && c <= 0x5A) ? static_cast<std::uint8_t>(c + 0x20) : c;
}

}  // namespace

std::uint32_t Crc32(std::span<const std::uint8_t> bytes) { return ~Update(kInitial, bytes); }

std::uint32_t Crc32(std::string_view text) {
  return ~Update(kInitial, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

// JAM readers compare the register as it stands after the last byte: the
// final complement of the standard CRC is left out on purpose, or an index
// scan for personal mail and reply linking by MSGID would find nothing.
std::uint32_t JamCrc32(std::string_view text) {
  std::uint32_t reg = kInitial;
  std::array<std::uint8_t, 64> folded;  // a name or a MSGID fits whole
  while (!text.empty()) {
    const std::size_t n = std::min(text.size(), folded.size());
    for (std::size_t i = 0; i < n; ++i) folded[i] = LowerAZ(static_cast<std::uint8_t>(text[i]));
    reg = Update(reg, std::span(folded).first(n));
    text.remove_prefix(n);
  }
  return reg;
}

}  // namespace velok
