// The security change notice: the expanded template closed by a tear line and
// an origin line, posted as a private local message to the user.
#include "notices/security_notice.h"

#include <array>
#include <charconv>
#include <string>
#include <string_view>
#include <vector>

#include "bytes.h"
#include "console/console.h"
#include "notices/crc32.h"
#include "notices/jam.h"
#include "platform/host.h"
#include "template/user_template.h"

namespace velok {
namespace {

// JAM subfield identifiers a notice carries.
constexpr std::uint16_t kOriginAddress = 0, kDestAddress = 1, kSenderName = 2, kReceiverName = 3;
constexpr std::uint16_t kMsgId = 4, kSubject = 6, kProductId = 7;

// Local (0x00000001), private (0x00000004), local message type (0x00800000).
constexpr std::uint32_t kNoticeAttributes = 0x00800005;

// The subject, in Big5: the twelve bytes of the notice's fixed title.
constexpr std::array<std::uint8_t, 12> kSubjectBig5 = {0xB5, 0xA5, 0xAF, 0xC5, 0xBD, 0xD5,
                                                       0xBE, 0xE3, 0xB3, 0x71, 0xAA, 0xBE};

std::string_view SubjectText() {
  return std::string_view(reinterpret_cast<const char*>(kSubjectBig5.data()), kSubjectBig5.size());
}

// What a notice is composed in, kept from notice to notice so that a night
// of many notices allocates nothing per notice.
struct NoticeRoom {
  std::string closing;  // the tear and origin lines
  std::string msgid;
  JamMessage msg;
};

NoticeRoom& Room() {
  static NoticeRoom room;
  return room;
}

}  // namespace

bool PostSecurityNotice(const UserRecord& user, LevelChange change, std::int32_t score, const Settings& settings,
                        std::string_view program_id, FieldFormat& format) {
  const bool lowered = !change.Raised();
  const NoticeDirection direction = NoticeDirectionOf(settings, lowered);
  const std::string& base_path = direction.JamBase;
  const std::string& template_path = direction.Template;
  NoticeRoom& room = Room();

  // Without its base or template a notice cannot be made: the message names
  // the setting to give.
  if (template_path.empty() || base_path.empty()) {
    const bool no_template = template_path.empty();
    const std::string_view keyword = KeywordName(no_template ? direction.TemplateKeyword : direction.JamKeyword);
    // The template's empty path, or the header file of the base's empty path.
    const std::string missing = no_template ? std::string() : JamBaseFiles(base_path).Header;
    Failure("Can't open '%s' (%.*s is not set).\n", missing.c_str(), static_cast<int>(keyword.size()), keyword.data());
    return false;
  }

  std::string& closing = room.closing;
  closing.assign("\r--- ").append(program_id);
  closing.append("\r * Origin: Velokeeper (").append(settings.MailFromAka).append(")");
  // The template gives way to the two closing lines, so both always fit.
  const std::size_t cap = closing.size() < kTemplateTextCap ? kTemplateTextCap - closing.size() : 0;
  const UserTemplateValues values{change.from, score, program_id, settings.MailFromName};
  JamMessage& msg = room.msg;
  if (!ExpandUserTemplateInto(false, template_path, user, values, format, msg.Text, cap)) return false;
  msg.Text += closing;
  msg.ReceiverName.assign(user.Name);

  const std::uint32_t written = platform::LocalSecondsSince1970();
  std::array<std::uint8_t, 4> stamp{};
  StoreU32(stamp, 0, written);
  const std::uint32_t serial = Crc32(msg.Text) ^ Crc32(stamp);
  char hex[9];
  const std::to_chars_result hex_end = std::to_chars(hex, hex + sizeof hex, serial, 16);
  std::string& msgid = room.msgid;
  msgid.assign(settings.MailFromAka).append(" ").append(hex, static_cast<std::size_t>(hex_end.ptr - hex));

  std::vector<std::uint8_t>& block = msg.Subfields;
  block.clear();
  AddJamSubfield(block, kSenderName, settings.MailFromName);
  AddJamSubfield(block, kOriginAddress, settings.MailFromAka);
  AddJamSubfield(block, kReceiverName, user.Name);
  AddJamSubfield(block, kDestAddress, settings.MailFromAka);
  AddJamSubfield(block, kMsgId, msgid);
  AddJamSubfield(block, kSubject, SubjectText());
  AddJamSubfield(block, kProductId, program_id);
  if (block.size() > kJamSubfieldBlockCap) {
    Failure("Memory not enough.\n");
    return false;
  }

  msg.Header = JamMsgHeader{};
  msg.Header.MsgIdCrc = JamCrc32(msgid);
  msg.Header.DateWritten = written;
  msg.Header.Attributes = kNoticeAttributes;
  return AppendJamMessage(base_path, msg);
}

}  // namespace velok
