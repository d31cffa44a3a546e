// The security change notice: the expanded template closed by a tear line and
// an origin line, posted as a private local message to the user.
#include "notices/security_notice.h"

#include <array>
#include <cinttypes>
#include <cstdio>
#include <optional>
#include <string>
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

std::string LowerHex(std::uint32_t v) {
  char buf[9];
  std::snprintf(buf, sizeof buf, "%" PRIx32, v);
  return buf;
}

}  // namespace

bool PostSecurityNotice(const UserRecord& user, LevelChange change, std::int32_t score, const Settings& settings,
                        std::string_view program_id, FieldFormat& format) {
  const bool lowered = !change.Raised();
  const NoticeDirection direction = NoticeDirectionOf(settings, lowered);
  const std::string& base_path = direction.JamBase;
  const std::string& template_path = direction.Template;

  const std::string tear = "\r--- " + std::string(program_id);
  const std::string origin = "\r * Origin: Velokeeper (" + settings.MailFromAka + ")";
  // The template gives way to the two closing lines, so both always fit.
  const std::size_t closing = tear.size() + origin.size();
  const std::size_t cap = closing < kTemplateTextCap ? kTemplateTextCap - closing : 0;
  const UserTemplateValues values{change.from, score, program_id, settings.MailFromName};
  std::optional<std::string> body = ExpandUserTemplate(false, template_path, user, values, format, cap);
  if (!body) return false;

  JamMessage msg;
  msg.Text = std::move(*body);
  msg.Text += tear;
  msg.Text += origin;
  msg.ReceiverName = user.Name;

  const std::uint32_t written = platform::LocalSecondsSince1970();
  std::array<std::uint8_t, 4> stamp{};
  StoreU32(stamp, 0, written);
  const std::uint32_t serial = Crc32(msg.Text) ^ Crc32(stamp);
  const std::string msgid = settings.MailFromAka + " " + LowerHex(serial);

  std::vector<std::uint8_t>& block = msg.Subfields;
  // Seven subfields of an 8-byte head each, room made once.
  block.reserve(7 * 8 + settings.MailFromName.size() + 2 * settings.MailFromAka.size() + user.Name.size() +
                msgid.size() + SubjectText().size() + program_id.size());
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

  msg.Header.MsgIdCrc = JamCrc32(msgid);
  msg.Header.DateWritten = written;
  msg.Header.Attributes = kNoticeAttributes;
  return AppendJamMessage(base_path, msg);
}

}  // namespace velok
