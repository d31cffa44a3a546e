// Fuzzes the JAM append over a whole base: the input gives the .jhr, the .jdx
// and the .jdt, all held in memory, and which write or flush of the append
// fails (none for 0). A post must leave one more whole message after what was
// there (its index record over a torn index tail); a refused or failed one
// must leave the three files as they were.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "bytes.h"
#include "fuzz_support.h"
#include "notices/jam.h"

namespace {

using velok::fuzz::FileBytes;
using velok::fuzz::Files;
using velok::fuzz::U32At;

constexpr char kBase[] = "mail/BASE";
constexpr std::size_t kFixedHeaderSize = 1024;
constexpr std::size_t kMessageHeaderSize = 76;
// Offsets of the fixed header the append changes or reads.
constexpr std::size_t kModCounter = 8, kActiveMsgs = 12, kBaseMsgNum = 20;
// Offsets of the message header checked here.
constexpr std::size_t kSubfieldLen = 8, kMessageNumber = 48, kTxtOffset = 60, kTxtLen = 64;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const velok::JamMessage msg = velok::fuzz::NoticeMessage(0x00800005, "lowered");
  if (size < 1) return -1;
  const unsigned fail_at = data[0] % 16;  // the write or flush that fails, counted from 1
  const auto parts = velok::fuzz::SplitParts(velok::fuzz::AsText(data + 1, size - 1), 3);
  const std::string jhr(parts[0]), jdx(parts[1]), jdt(parts[2]);
  const std::string base(kBase);

  velok::fuzz::Reset();
  Files().Put(base + ".jhr", jhr);
  Files().Put(base + ".jdx", jdx);
  Files().Put(base + ".jdt", jdt);
  unsigned counted = 0;
  bool failed = false;
  velok::platform::SetFaultHook([&](velok::platform::FaultOp op, const std::string&) {
    if (op != velok::platform::FaultOp::kWrite && op != velok::platform::FaultOp::kFlush) return false;
    if (++counted != fail_at) return false;
    failed = true;
    return true;
  });

  const bool posted = velok::AppendJamMessage(base, msg);
  velok::platform::SetFaultHook({});

  const std::string jhr_after = FileBytes(base + ".jhr").value_or("");
  const std::string jdx_after = FileBytes(base + ".jdx").value_or("");
  const std::string jdt_after = FileBytes(base + ".jdt").value_or("");
  const bool valid = jhr.size() >= kFixedHeaderSize && jhr.compare(0, 4, std::string_view("JAM\0", 4)) == 0;
  VELOK_FUZZ_CHECK(posted == (valid && !failed));
  if (!posted) {
    // Refused or failed: the base is as it was found.
    VELOK_FUZZ_CHECK(jhr_after == jhr && jdx_after == jdx && jdt_after == jdt);
    return 0;
  }

  // The fixed header: only the two counters move, each by one.
  const std::size_t end = jhr.size();
  VELOK_FUZZ_CHECK(jhr_after.size() == end + kMessageHeaderSize + msg.Subfields.size());
  VELOK_FUZZ_CHECK(U32At(jhr_after, kModCounter) == U32At(jhr, kModCounter) + 1u);
  VELOK_FUZZ_CHECK(U32At(jhr_after, kActiveMsgs) == U32At(jhr, kActiveMsgs) + 1u);
  VELOK_FUZZ_CHECK(jhr_after.compare(0, kModCounter, jhr, 0, kModCounter) == 0);
  VELOK_FUZZ_CHECK(jhr_after.compare(kActiveMsgs + 4, end - kActiveMsgs - 4, jhr, kActiveMsgs + 4) == 0);

  // The message header after what was there, numbered after the whole index
  // records, its text at the old end of the .jdt.
  VELOK_FUZZ_CHECK(jhr_after.compare(end, 4, std::string_view("JAM\0", 4)) == 0);
  VELOK_FUZZ_CHECK(U32At(jhr_after, end + kSubfieldLen) == msg.Subfields.size());
  VELOK_FUZZ_CHECK(U32At(jhr_after, end + kMessageNumber) ==
                   U32At(jhr, kBaseMsgNum) + static_cast<std::uint32_t>(jdx.size() / 8));
  VELOK_FUZZ_CHECK(U32At(jhr_after, end + kTxtOffset) == jdt.size());
  VELOK_FUZZ_CHECK(U32At(jhr_after, end + kTxtLen) == msg.Text.size());
  VELOK_FUZZ_CHECK(jhr_after.compare(end + kMessageHeaderSize, msg.Subfields.size(),
                                     reinterpret_cast<const char*>(msg.Subfields.data()), msg.Subfields.size()) == 0);

  // One index record on that header after the old index's whole records
  // (over a torn tail, which another writer left cut short); the text
  // appended.
  const std::size_t whole = jdx.size() - jdx.size() % 8;
  VELOK_FUZZ_CHECK(jdx_after.size() == whole + 8 && jdx_after.compare(0, whole, jdx, 0, whole) == 0);
  VELOK_FUZZ_CHECK(U32At(jdx_after, whole + 4) == end);
  VELOK_FUZZ_CHECK(jdt_after == jdt + msg.Text);
  return 0;
}
