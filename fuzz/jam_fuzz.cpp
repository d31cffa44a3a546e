// Fuzzes the JAM append: the input is the whole .jhr of the base (its fixed
// header and whatever follows), the .jdx and .jdt are small and fixed; the
// three files are held in memory.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "bytes.h"
#include "fuzz_support.h"
#include "notices/jam.h"

namespace {

constexpr char kBase[] = "NOTICE";
constexpr std::size_t kFixedHeaderSize = 1024;
constexpr std::size_t kMessageHeaderSize = 76;
constexpr std::size_t kIndexRecordSize = 8;
// Offsets of the fixed header the append changes or reads.
constexpr std::size_t kModCounter = 8, kActiveMsgs = 12, kBaseMsgNum = 20;
// Offsets of the message header checked here.
constexpr std::size_t kSubfieldLen = 8, kMessageNumber = 48, kTxtOffset = 60, kTxtLen = 64;

// Three index records and some text already in the base.
const std::string kIndex(3 * kIndexRecordSize, '\x11');
const std::string kText = "Earlier text\rof the base\r";

std::span<const std::uint8_t> Bytes(const std::string& s) {
  return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const velok::JamMessage msg = velok::fuzz::NoticeMessage(0x00000101, "raised");
  const std::string base(kBase);
  const std::string jhr(velok::fuzz::AsText(data, size));
  velok::fuzz::Reset();
  velok::fuzz::Files().Put(base + ".jhr", jhr);
  velok::fuzz::Files().Put(base + ".jdx", kIndex);
  velok::fuzz::Files().Put(base + ".jdt", kText);

  const bool posted = velok::AppendJamMessage(base, msg);

  const std::string hdr_after = velok::fuzz::FileBytes(base + ".jhr").value_or("");
  const std::string idx_after = velok::fuzz::FileBytes(base + ".jdx").value_or("");
  const std::string txt_after = velok::fuzz::FileBytes(base + ".jdt").value_or("");
  const bool valid = size >= kFixedHeaderSize && jhr.compare(0, 4, std::string_view("JAM\0", 4)) == 0;
  VELOK_FUZZ_CHECK(posted == valid);
  if (!posted) {
    // A refused base is left as found.
    VELOK_FUZZ_CHECK(hdr_after == jhr && idx_after == kIndex && txt_after == kText);
    return 0;
  }

  // The fixed header: only the two counters move, each by one.
  const auto before = Bytes(jhr);
  const auto after = Bytes(hdr_after);
  VELOK_FUZZ_CHECK(after.size() == size + kMessageHeaderSize + msg.Subfields.size());
  VELOK_FUZZ_CHECK(velok::LoadU32(after, kModCounter) == velok::LoadU32(before, kModCounter) + 1u);
  VELOK_FUZZ_CHECK(velok::LoadU32(after, kActiveMsgs) == velok::LoadU32(before, kActiveMsgs) + 1u);
  VELOK_FUZZ_CHECK(hdr_after.compare(0, kModCounter, jhr, 0, kModCounter) == 0);
  VELOK_FUZZ_CHECK(hdr_after.compare(kActiveMsgs + 4, size - kActiveMsgs - 4, jhr, kActiveMsgs + 4) == 0);

  // The message header follows what was there, numbered after the index.
  VELOK_FUZZ_CHECK(hdr_after.compare(size, 4, std::string_view("JAM\0", 4)) == 0);
  VELOK_FUZZ_CHECK(velok::LoadU32(after, size + kSubfieldLen) == msg.Subfields.size());
  VELOK_FUZZ_CHECK(velok::LoadU32(after, size + kMessageNumber) == velok::LoadU32(before, kBaseMsgNum) + 3u);
  VELOK_FUZZ_CHECK(velok::LoadU32(after, size + kTxtOffset) == kText.size());
  VELOK_FUZZ_CHECK(velok::LoadU32(after, size + kTxtLen) == msg.Text.size());

  // One index record pointing at that header, and the text appended.
  VELOK_FUZZ_CHECK(idx_after.size() == kIndex.size() + kIndexRecordSize);
  VELOK_FUZZ_CHECK(velok::LoadU32(Bytes(idx_after), kIndex.size() + 4) == size);
  VELOK_FUZZ_CHECK(txt_after == kText + msg.Text);
  return 0;
}
