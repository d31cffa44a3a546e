// The byte builders of the fixtures, for the tests and the fuzz targets
// alike: a user record and the little-endian fields, line ends and hex of the
// bytes a run reads and writes. Records are built here with their own few
// lines, not with the production codec, so the two cannot share a bug.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velok::test {

inline constexpr std::size_t kRecordSize = 1016;
// Where a record's Security (u16) stands: the only field a night writes back.
inline constexpr std::size_t kSecurityAt = 450;

// The fields of a user record the program reads; every other byte is Filler.
struct UserSpec {
  std::string Name;
  std::uint16_t Security = 0;
  std::int32_t Calls = 0;
  std::int32_t Credit = 0;
  std::string LastDate = "01-01-96";
  std::uint16_t MessagesPosted = 0;
  std::int32_t Uploads = 0;
  std::int32_t Downloads = 0;
  std::int32_t UploadKb = 0;
  std::int32_t DownloadKb = 0;
  std::array<std::uint8_t, 4> Flags{};
  std::uint8_t Attribute = 0;   // bit 0: deleted
  std::uint8_t Attribute2 = 0;  // bit 6: a guest account
  int NameLength = -1;          // the Name length byte; -1: the name's own length
  std::uint8_t Filler = 0;      // every byte the program does not read
};

// The 1016 bytes of one record.
std::string UserRecordBytes(const UserSpec& user);

// LF → CR LF.
std::string Crlf(std::string_view text);
// Offsets at which two byte strings differ (and every offset past the shorter).
std::vector<std::size_t> ChangedOffsets(std::string_view a, std::string_view b);
// |n| bytes at |at| as "00 1a ff" (lower-case hex, blank-separated).
std::string HexAt(std::string_view bytes, std::size_t at, std::size_t n);
// |size| zero bytes with the given hex runs ("4a 41 4d 00") placed at their offsets.
std::string SparseHex(std::size_t size, const std::vector<std::pair<std::size_t, std::string>>& runs);
// Little-endian fields of a byte string.
std::uint16_t U16At(std::string_view bytes, std::size_t at);
std::uint32_t U32At(std::string_view bytes, std::size_t at);

}  // namespace velok::test
