// Fuzzes the composition of the security notice: the input gives the change
// (old and new level, score), the user's name, the sender's name and address
// and the notice template; the notice is posted to an empty base in memory.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bytes.h"
#include "config/settings.h"
#include "fuzz_support.h"
#include "notices/security_notice.h"
#include "template/field_format.h"
#include "template/user_template.h"
#include "users/score.h"
#include "users/user_record.h"

namespace {

using velok::fuzz::FileBytes;
using velok::fuzz::Files;

// The subfields of one message header's block, by identifier, in order.
struct Subfield {
  std::uint16_t id;
  std::string data;
};

std::vector<Subfield> Subfields(std::string_view block) {
  std::vector<Subfield> found;
  std::size_t at = 0;
  while (at < block.size()) {
    VELOK_FUZZ_CHECK(at + 8 <= block.size());
    const std::size_t len = velok::fuzz::U32At(block, at + 4);
    VELOK_FUZZ_CHECK(velok::fuzz::U16At(block, at + 2) == 0 && at + 8 + len <= block.size());
    found.push_back({velok::fuzz::U16At(block, at), std::string(block.substr(at + 8, len))});
    at += 8 + len;
  }
  return found;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velok;
  // Eight bytes of numbers (old level, new level, score), then the texts.
  constexpr std::size_t kNumbers = 8;
  if (size < kNumbers) return -1;
  const auto numbers = std::span<const std::uint8_t>(data, kNumbers);
  const auto parts = fuzz::SplitParts(fuzz::AsText(data + kNumbers, size - kNumbers), 4);
  LevelChange change{LoadU16(numbers, 0), LoadU16(numbers, 2)};
  const std::int32_t score = static_cast<std::int32_t>(LoadU32(numbers, 4));

  // The user record holds the new level, as the walk leaves it; the names
  // keep the lengths the record and the control file allow.
  fuzz::UserSpec spec;
  spec.Name = std::string(parts[0].substr(0, user_layout::kNameMax));
  spec.LastDate = "12-01-26";
  spec.Security = change.to;
  spec.MessagesPosted = 7;
  spec.Calls = 123;
  UserRecord user = fuzz::DecodedUser(spec);
  Settings settings;
  settings.MailFromName = std::string(parts[1].substr(0, kMaxMailFromLength));
  settings.MailFromAka = std::string(parts[2].substr(0, kMaxMailFromLength));
  settings.UpSecurityJAM = fuzz::kUpBase;
  settings.DownSecurityJAM = fuzz::kDownBase;
  settings.UpSecurityFile = fuzz::kUpTemplate;
  settings.DownSecurityFile = fuzz::kDownTemplate;
  const std::string tpl(parts[3]);

  fuzz::Reset();
  fuzz::PutBoard(fuzz::kBoardControl);
  Files().Put(change.Raised() ? fuzz::kUpTemplate : fuzz::kDownTemplate, tpl);

  FieldFormat format;
  FieldFormat expected_format;
  // The night reads the template once, before the walk.
  std::string template_text;
  VELOK_FUZZ_CHECK(ReadUserTemplate(change.Raised() ? fuzz::kUpTemplate : fuzz::kDownTemplate, template_text) ==
                   TemplateRead::kRead);
  const bool posted = PostSecurityNotice(user, change, score, NoticeDirectionOf(settings, !change.Raised()), settings,
                                         template_text, fuzz::kProgramId, format) == NoticeResult::kPosted;
  VELOK_FUZZ_CHECK(posted);

  // Exactly one message, in the base of the change's direction.
  const std::vector<std::string> mine = fuzz::JamTexts(change.Raised() ? fuzz::kUpBase : fuzz::kDownBase);
  const std::vector<std::string> other = fuzz::JamTexts(change.Raised() ? fuzz::kDownBase : fuzz::kUpBase);
  VELOK_FUZZ_CHECK(mine.size() == 1 && other.empty());

  // Its text: the template as a JAM text (line feeds as CR, cut to leave room),
  // then the tear line and the origin line, whole.
  const std::string tear = "\r--- " + std::string(fuzz::kProgramId);
  const std::string origin = "\r * Origin: Velokeeper (" + settings.MailFromAka + ")";
  const std::size_t cap = kTemplateTextCap - tear.size() - origin.size();
  const UserTemplateValues values{change.from, score, fuzz::kProgramId, settings.MailFromName};
  const std::string body = fuzz::ExpandedText(fuzz::TextModeRead(tpl), false, user, values, expected_format, cap);
  VELOK_FUZZ_CHECK(mine[0] == body + tear + origin);
  VELOK_FUZZ_CHECK(mine[0].size() <= kTemplateTextCap);

  // Its header: sender, receiver, addresses, subject and program, each whole.
  const std::string jhr = FileBytes(std::string(change.Raised() ? fuzz::kUpBase : fuzz::kDownBase) + ".jhr").value();
  const std::size_t header = 1024;
  const std::size_t block_len = fuzz::U32At(jhr, header + 8);
  VELOK_FUZZ_CHECK(jhr.size() == header + 76 + block_len);
  const std::vector<Subfield> fields = Subfields(std::string_view(jhr).substr(header + 76));
  auto field = [&fields](std::uint16_t id) {
    const auto found = std::find_if(fields.begin(), fields.end(), [id](const Subfield& f) { return f.id == id; });
    VELOK_FUZZ_CHECK(found != fields.end());
    return found->data;
  };
  VELOK_FUZZ_CHECK(field(2) == settings.MailFromName);
  VELOK_FUZZ_CHECK(field(3) == user.Name);
  VELOK_FUZZ_CHECK(field(0) == settings.MailFromAka && field(1) == settings.MailFromAka);
  VELOK_FUZZ_CHECK(field(4).starts_with(settings.MailFromAka + " "));
  VELOK_FUZZ_CHECK(field(6).size() == 12);
  VELOK_FUZZ_CHECK(field(7) == fuzz::kProgramId);
  return 0;
}
