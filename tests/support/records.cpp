/*
 * Builds user records from plain field values and gives the byte helpers that tests compare
 * results with. A record starts as filler and each field is then stamped at its fixed offset,
 * numbers little-endian, so bytes no field covers keep the filler. U16At and U32At read that same
 * byte order back. The functions share no state and can be called in any order.
 */
#include "support/records.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

namespace velok::test {
namespace {

void Put16(std::string& r, std::size_t at, std::uint16_t v) {
  r[at] = static_cast<char>(v & 0xFF);
  r[at + 1] = static_cast<char>(v >> 8);
}

void Put32(std::string& r, std::size_t at, std::int32_t value) {
  // Shifting the unsigned bit pattern keeps negative values exact: -2 is stored as FE FF FF FF.
  const auto v = static_cast<std::uint32_t>(value);
  for (int i = 0; i < 4; ++i) r[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

}  // namespace

std::string UserRecordBytes(const UserSpec& u) {
  std::string r(kRecordSize, static_cast<char>(u.Filler));
  // An override changes only the length byte, so it can disagree with the text. Without one, a
  // 40-character name stores 40 but keeps just 35 characters.
  const std::size_t len = u.NameLength >= 0 ? static_cast<std::size_t>(u.NameLength) : u.Name.size();
  r[0] = static_cast<char>(len);
  for (std::size_t i = 0; i < 35; ++i) r[1 + i] = i < u.Name.size() ? u.Name[i] : '\0';
  r[425] = static_cast<char>(u.LastDate.size());
  for (std::size_t i = 0; i < 8; ++i) r[426 + i] = i < u.LastDate.size() ? u.LastDate[i] : '\0';
  r[434] = static_cast<char>(u.Attribute);
  r[435] = static_cast<char>(u.Attribute2);
  for (std::size_t i = 0; i < 4; ++i) r[436 + i] = static_cast<char>(u.Flags[i]);
  Put32(r, 440, u.Credit);
  Put16(r, 448, u.MessagesPosted);
  Put16(r, 450, u.Security);
  Put32(r, 456, u.Calls);
  Put32(r, 460, u.Uploads);
  Put32(r, 464, u.Downloads);
  Put32(r, 468, u.UploadKb);
  Put32(r, 472, u.DownloadKb);
  return r;
}

std::string Crlf(std::string_view text) {
  std::string out;
  for (const char c : text) {
    // A CR is added even where one already stands ("a\r\n" gives "a\r\r\n"), so pass text with
    // bare LFs.
    if (c == '\n') out.push_back('\r');
    out.push_back(c);
  }
  return out;
}

std::vector<std::size_t> ChangedOffsets(std::string_view a, std::string_view b) {
  std::vector<std::size_t> changed;
  const std::size_t n = std::max(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (i >= a.size() || i >= b.size() || a[i] != b[i]) changed.push_back(i);
  }
  return changed;
}

std::string HexAt(std::string_view bytes, std::size_t at, std::size_t n) {
  std::string out;
  char buf[4];
  for (std::size_t i = 0; i < n && at + i < bytes.size(); ++i) {
    // Without the inner cast a negative char would be sign-extended, and 0xFF would print as "fff"
    // in this buffer.
    std::snprintf(buf, sizeof buf, "%02x", static_cast<unsigned>(static_cast<unsigned char>(bytes[at + i])));
    if (!out.empty()) out.push_back(' ');
    out += buf;
  }
  return out;
}

std::string SparseHex(std::size_t size, const std::vector<std::pair<std::size_t, std::string>>& runs) {
  std::string out(size, '\0');
  for (const auto& [at, hex] : runs) {
    std::istringstream in(hex);
    std::string byte;
    std::size_t i = at;
    while (in >> byte) {
      // A run reaching past the size grows the result instead of being cut.
      if (i >= out.size()) out.resize(i + 1, '\0');
      out[i++] = static_cast<char>(std::stoul(byte, nullptr, 16));
    }
  }
  return out;
}

std::uint16_t U16At(std::string_view b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}

std::uint32_t U32At(std::string_view b, std::size_t at) {
  std::uint32_t v = 0;
  // Goes from the highest byte down: 78 56 34 12 gives 0x12345678.
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
  return v;
}

}  // namespace velok::test
