// Checksums of the notices: the standard CRC-32 and the JAM form of it.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace velok {

// The standard CRC-32 (zlib, PKZIP): "123456789" gives 0xCBF43926.
std::uint32_t Crc32(std::span<const std::uint8_t> bytes);
std::uint32_t Crc32(std::string_view text);

// The JAM checksum of a name or MSGID: over the text with A..Z lower-cased,
// register started at 0xFFFFFFFF, no final complement ("123456789" gives
// 0x340BC6D9).
std::uint32_t JamCrc32(std::string_view text);

}  // namespace velok
