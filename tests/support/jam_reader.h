// What a JAM reader finds in a base, built for the tests with their own few
// lines (a bitwise CRC, explicit byte placing), never with the production
// writer, so the two cannot share a bug.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velok::test {

// The standard CRC-32, bit by bit.
std::uint32_t ReferenceCrc32(std::string_view bytes);
// What JAM readers compare: the register over the text with A..Z lower-cased,
// not complemented.
std::uint32_t ReferenceJamCrc32(std::string_view text);

// The values of a message header a test expects; every other field is zero.
// ReplyCrc and PasswordCrc hold JAM's "none", the CRC of an empty text.
struct ExpectedJamHeader {
  std::uint32_t MsgIdCrc = 0;
  std::uint32_t ReplyCrc = 0xFFFFFFFF;
  std::uint32_t PasswordCrc = 0xFFFFFFFF;
  std::uint32_t DateWritten = 0;
  std::uint32_t MessageNumber = 0;
  std::uint32_t Attribute = 0;
  std::uint32_t TxtOffset = 0;
  std::uint32_t TxtLen = 0;
};

// One subfield: identifier, high identifier 0, length, data.
std::string JamSubfield(std::uint16_t id, std::string_view data);
// The 76 header bytes followed by |subfields|.
std::string JamMessageBytes(const ExpectedJamHeader& h, std::string_view subfields);
// The 8 bytes of an index record.
std::string JamIndexRecord(std::uint32_t to_crc, std::uint32_t header_offset);
// A 1024-byte fixed header.
std::string JamFixedHeader(std::uint32_t date_created, std::uint32_t mod_counter, std::uint32_t active_msgs,
                           std::uint32_t password_crc, std::uint32_t base_msg_num);

// The fixed header's counters and base number, read at their offsets.
struct JamFixedCounts {
  std::uint32_t ModCounter = 0, ActiveMsgs = 0, BaseMsgNum = 0;
};
JamFixedCounts ReadJamFixedCounts(std::string_view jhr);

}  // namespace velok::test
