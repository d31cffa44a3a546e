// Fuzzes the user template expander: the input is the template file, read
// from memory as text, and as a memory file the way a run reads it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "bytes.h"
#include "fuzz_support.h"
#include "template/field_format.h"
#include "template/user_template.h"
#include "users/user_record.h"

namespace {

constexpr char kTemplatePath[] = "USER.TPL";
constexpr velok::UserTemplateValues kValues{20, -1234, velok::fuzz::kProgramId, "Sysop"};

// A user whose name fills the whole Name field and whose values have every
// sign and width.
velok::UserRecord MakeUser() {
  return velok::fuzz::DecodedUser({.Name = "Annabel Leigh-Montgomery of Kestrel",  // 35 characters
                                   .Security = 30,
                                   .Calls = 2147483647,
                                   .Credit = -2147483647 - 1,
                                   .LastDate = "",
                                   .MessagesPosted = 65535,
                                   .Uploads = 7,
                                   .Downloads = -7,
                                   .UploadKb = 0,
                                   .DownloadKb = 123456,
                                   .Flags = {0x01, 0, 0, 0}});
}

const velok::UserRecord& TheUser() {
  static const velok::UserRecord user = MakeUser();
  return user;
}

struct Expanded {
  std::string text;
  velok::FieldFormat format;  // as the template left it
};

// Each expansion starts from the format a run starts with, so the calls
// below can be compared.
Expanded Expand(const std::string& text, bool keep_line_feeds, std::size_t cap = velok::kTemplateTextCap) {
  Expanded out;
  out.text = velok::fuzz::ExpandedText(text, keep_line_feeds, TheUser(), kValues, out.format, cap);
  return out;
}

bool SameFormat(const velok::FieldFormat& a, const velok::FieldFormat& b) {
  return a.width == b.width && a.alignment == b.alignment;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  velok::fuzz::Reset();
  const std::string_view input = velok::fuzz::AsText(data, size);
  const std::string text = velok::fuzz::TextModeRead(input);

  const Expanded kept = Expand(text, true);
  const Expanded jam = Expand(text, false);

  // The text is capped and terminated; JAM text holds no line feed.
  VELOK_FUZZ_CHECK(kept.text.size() <= velok::kTemplateTextCap);
  VELOK_FUZZ_CHECK(kept.text.find('\0') == std::string::npos);
  VELOK_FUZZ_CHECK(jam.text.find('\n') == std::string::npos);
  // The two modes differ only in the line feeds turned into CRs (no value
  // of this user holds either byte, and text mode drops the template's CRs).
  std::string converted = kept.text;
  std::replace(converted.begin(), converted.end(), '\n', '\r');
  VELOK_FUZZ_CHECK(converted == jam.text);
  VELOK_FUZZ_CHECK(SameFormat(kept.format, jam.format));
  VELOK_FUZZ_CHECK(kept.format.width >= 0 && kept.format.width <= 99);
  // A template without any introducer is its own expansion.
  if (text.find_first_of("#$%") == std::string::npos) {
    VELOK_FUZZ_CHECK(kept.text == text.substr(0, std::min(text.find('\0'), velok::kTemplateTextCap)));
  }

  // A smaller cap gives the first bytes of the same text, and the template is
  // still read to its end: the format it leaves is the same.
  const std::size_t cap = size % 64;
  const Expanded short_text = Expand(text, true, cap);
  VELOK_FUZZ_CHECK(short_text.text == kept.text.substr(0, cap));
  VELOK_FUZZ_CHECK(SameFormat(short_text.format, kept.format));

  // The template file, read in text mode, expands as its translated text.
  velok::fuzz::Files().Put(kTemplatePath, input);
  velok::FieldFormat format;
  const std::optional<std::string> from_file =
      velok::ExpandUserTemplate(true, kTemplatePath, TheUser(), kValues, format);
  VELOK_FUZZ_CHECK(from_file && *from_file == kept.text && SameFormat(format, kept.format));
  return 0;
}
