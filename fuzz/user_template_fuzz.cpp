// Fuzzes the user template expander: the input is the template file.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "bytes.h"
#include "fuzz_scratch.h"
#include "output/field_format.h"
#include "output/user_template.h"
#include "users/user_record.h"

namespace {

constexpr char kTemplatePath[] = "USER.TPL";
constexpr velok::TemplateContext kContext{"VELOK 1.22a", "Sysop"};
constexpr std::uint16_t kPreviousSecurity = 20;
constexpr std::int32_t kScore = -1234;

// A user whose name fills the whole Name field and whose values have every
// sign and width.
velok::UserRecord MakeUser() {
  using namespace velok::user_layout;
  velok::UserRecord user;
  const std::string name = "Annabel Leigh-Montgomery of Kestrel";  // 35 characters
  user.Raw[kName] = static_cast<std::uint8_t>(name.size());
  std::copy(name.begin(), name.end(), user.Raw.begin() + kName + 1);
  user.Raw[kFlags] = 0x01;
  velok::StoreU32(user.Raw, kCredit, static_cast<std::uint32_t>(-2147483647 - 1));
  velok::StoreU16(user.Raw, kMessagesPosted, 65535);
  velok::StoreU16(user.Raw, kSecurity, 30);
  velok::StoreU32(user.Raw, kCalls, 2147483647u);
  velok::StoreU32(user.Raw, kUploads, 7);
  velok::StoreU32(user.Raw, kDownloads, static_cast<std::uint32_t>(-7));
  velok::StoreU32(user.Raw, kUploadKb, 0);
  velok::StoreU32(user.Raw, kDownloadKb, 123456);
  velok::DecodeUserRecord(user);
  return user;
}

const velok::UserRecord& TheUser() {
  static const velok::UserRecord user = MakeUser();
  return user;
}

// Each expansion starts from the format a run starts with, so the calls
// below can be compared.
std::optional<std::string> Expand(bool keep_line_feeds, std::size_t cap = velok::kTemplateTextCap) {
  velok::TheFieldFormat() = velok::FieldFormat{};
  return velok::ExpandUserTemplate(keep_line_feeds, kTemplatePath, TheUser(), kPreviousSecurity, kScore,
                                   kContext, cap);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  velok::fuzz::EnterScratchDirectory("user_template", argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  velok::fuzz::WriteFileBytes(kTemplatePath, velok::fuzz::AsText(data, size));

  const std::optional<std::string> kept = Expand(true);
  const std::optional<std::string> jam = Expand(false);
  VELOK_FUZZ_CHECK(kept && jam);
  const velok::FieldFormat after = velok::TheFieldFormat();

  // The text is capped and terminated; JAM text holds no line feed.
  VELOK_FUZZ_CHECK(kept->size() <= velok::kTemplateTextCap);
  VELOK_FUZZ_CHECK(kept->find('\0') == std::string::npos);
  VELOK_FUZZ_CHECK(jam->find('\n') == std::string::npos);
  // The two modes differ only in the line feeds turned into CRs (no value
  // of this user holds either byte, and text mode drops the template's CRs).
  std::string converted = *kept;
  std::replace(converted.begin(), converted.end(), '\n', '\r');
  VELOK_FUZZ_CHECK(converted == *jam);
  VELOK_FUZZ_CHECK(after.width >= 0 && after.width <= 99);

  // A smaller cap gives the first bytes of the same text, and the template is
  // still read to its end: the format it leaves is the same.
  const std::size_t cap = size % 64;
  const std::optional<std::string> short_text = Expand(true, cap);
  VELOK_FUZZ_CHECK(short_text && *short_text == kept->substr(0, cap));
  VELOK_FUZZ_CHECK(velok::TheFieldFormat().width == after.width &&
                   velok::TheFieldFormat().alignment == after.alignment);
  return 0;
}
