/*
 * Builds the byte images of JAM records field by field at fixed offsets, and reads three counters
 * back from a fixed header. The builders start from a zero-filled string and place values lowest
 * byte first, so a field that is not placed stays zero. Both checksums share one CRC loop and
 * differ in case folding and in the final complement.
 */
#include "support/jam_reader.h"

namespace velok::test {
namespace {

// Overwrites |width| bytes in place; |b| must already reach at + width.
void Put(std::string& b, std::size_t at, std::uint32_t v, int width) {
  for (int i = 0; i < width; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// An empty text leaves the register at 0xFFFFFFFF, the same value ExpectedJamHeader uses for
// "none".
std::uint32_t CrcRegister(std::string_view bytes, bool fold) {
  std::uint32_t reg = 0xFFFFFFFFu;
  for (const char ch : bytes) {
    auto c = static_cast<unsigned char>(ch);
    if (fold && c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c + 32);
    reg ^= c;
    for (int k = 0; k < 8; ++k) reg = (reg & 1u) ? (reg >> 1) ^ 0xEDB88320u : reg >> 1;
  }
  return reg;
}

std::uint32_t Get32(std::string_view b, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
  return v;
}

}  // namespace

std::uint32_t ReferenceCrc32(std::string_view bytes) { return ~CrcRegister(bytes, false); }

std::uint32_t ReferenceJamCrc32(std::string_view text) { return CrcRegister(text, true); }

std::string JamSubfield(std::uint16_t id, std::string_view data) {
  std::string b(8, '\0');
  Put(b, 0, id, 2);
  Put(b, 4, static_cast<std::uint32_t>(data.size()), 4);
  return b + std::string(data);
}

std::string JamMessageBytes(const ExpectedJamHeader& h, std::string_view subfields) {
  std::string b(76, '\0');
  // The length 4 is given because the signature holds a zero byte, at which a plain literal would
  // end.
  b.replace(0, 4, std::string("JAM\0", 4));
  Put(b, 4, 1, 2);  // revision
  Put(b, 8, static_cast<std::uint32_t>(subfields.size()), 4);
  Put(b, 16, h.MsgIdCrc, 4);
  Put(b, 20, h.ReplyCrc, 4);
  Put(b, 36, h.DateWritten, 4);
  Put(b, 48, h.MessageNumber, 4);
  Put(b, 52, h.Attribute, 4);
  Put(b, 60, h.TxtOffset, 4);
  Put(b, 64, h.TxtLen, 4);
  Put(b, 68, h.PasswordCrc, 4);
  return b + std::string(subfields);
}

std::string JamIndexRecord(std::uint32_t to_crc, std::uint32_t header_offset) {
  std::string b(8, '\0');
  Put(b, 0, to_crc, 4);
  Put(b, 4, header_offset, 4);
  return b;
}

std::string JamFixedHeader(std::uint32_t date_created, std::uint32_t mod_counter, std::uint32_t active_msgs,
                           std::uint32_t password_crc, std::uint32_t base_msg_num) {
  std::string b(1024, '\0');
  b.replace(0, 4, std::string("JAM\0", 4));
  Put(b, 4, date_created, 4);
  Put(b, 8, mod_counter, 4);
  Put(b, 12, active_msgs, 4);
  Put(b, 16, password_crc, 4);
  Put(b, 20, base_msg_num, 4);
  return b;
}

JamFixedCounts ReadJamFixedCounts(std::string_view jhr) {
  JamFixedCounts c;
  // The last field read covers bytes 20 to 23, so shorter input gives all zeros. The signature is
  // not looked at.
  if (jhr.size() < 24) return c;
  c.ModCounter = Get32(jhr, 8);
  c.ActiveMsgs = Get32(jhr, 12);
  c.BaseMsgNum = Get32(jhr, 20);
  return c;
}

}  // namespace velok::test
