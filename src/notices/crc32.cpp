// (stub, replaced by the checksums)
#include "notices/crc32.h"

namespace velok {
std::uint32_t Crc32(std::span<const std::uint8_t>) { return 0; }
std::uint32_t Crc32(std::string_view) { return 0; }
std::uint32_t JamCrc32(std::string_view) { return 0; }
}  // namespace velok
