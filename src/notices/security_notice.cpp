// The security change notice: the expanded template closed by a tear line and
// an origin line, posted as a private local message to the user.
#include "notices/security_notice.h"

#include <array>
#include <charconv>
#include <string>
#include <vector>

#include "board/night_files.h"
#include "bytes.h"
#include "console/console.h"
#include "notices/crc32.h"
#include "notices/jam.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/paths.h"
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

std::optional<NoticeHold> CheckNoticeDirection(const NoticeDirection& direction, std::string& template_text) {
  template_text.clear();
  const std::string set_template = std::string("set it to a notice template, such as the example board's ") +
                                   (direction.Lowered ? "templates/DOWN.TPL" : "templates/UP.TPL");
  if (direction.Template.empty()) {
    return NoticeHold{std::string(KeywordName(direction.TemplateKeyword)) + " is not set", direction.TemplateKeyword,
                      set_template};
  }
  if (direction.JamBase.empty()) {
    return NoticeHold{std::string(KeywordName(direction.JamKeyword)) + " is not set", direction.JamKeyword,
                      "set it to a JAM base, such as the example board's mail/NOTICE"};
  }
  // The template: the file the walk would expand for every notice.
  const std::string what_template = std::string(NightFileRole(direction.TemplateKeyword)) + " " + direction.Template;
  const auto template_hold = [&](const char* wrong) {
    return NoticeHold{what_template + wrong, direction.TemplateKeyword, ""};
  };
  switch (platform::QueryPath(direction.Template).Kind) {
    case platform::PathKind::kMissing: return template_hold(" is missing");
    case platform::PathKind::kFolder: return template_hold(" is a folder, not a file");
    case platform::PathKind::kOther: return template_hold(" is not a regular file");
    case platform::PathKind::kFile: break;
  }
  if (ReadUserTemplate(direction.Template, template_text) != TemplateRead::kRead) {
    return template_hold(" cannot be read");
  }
  // The base: its header file is opened for update by every notice. A
  // missing .jdt or .jdx is made by the first notice.
  const std::string header = JamBaseFiles(direction.JamBase).Header;
  const std::string what_base = "JAM base file " + header;
  const auto base_hold = [&](const char* wrong, bool copy) {
    template_text.clear();
    return NoticeHold{what_base + wrong, direction.JamKeyword, "", copy};
  };
  const platform::PathInfo info = platform::QueryPath(header);
  switch (info.Kind) {
    case platform::PathKind::kMissing: return base_hold(" is missing", true);
    case platform::PathKind::kFolder: return base_hold(" is a folder, not a file", false);
    case platform::PathKind::kOther: return base_hold(" is not a regular file", false);
    case platform::PathKind::kFile: break;
  }
  std::array<std::uint8_t, 4> head{};
  std::size_t got = 0;
  platform::File file;
  const bool opened = file.Open(header, platform::OpenMode::kRead);
  // A program that holds the header open without sharing it (Windows) does
  // so for a while, as a tosser holds the lock: the notice waits for it.
  if (!opened && file.OpenWasRefusedBySharing()) return std::nullopt;
  const bool read = opened && file.Read(head, got);
  file.Close();
  if (!read) return base_hold(" cannot be read", false);
  // Every notice writes the header in place, whatever the permission bits say.
  const platform::FileMarks marks = platform::QueryFileMarks(header);
  if (marks.Immutable) return base_hold(" is marked immutable (chattr +i): the night cannot write it", false);
  if (marks.AppendOnly)
    return base_hold(" is marked append-only (chattr +a): the night cannot write it in place", false);
  if (!info.Writable) return base_hold(" cannot be written", false);
  // A short header that starts right is left to the notice, which says so.
  const std::string_view start(reinterpret_cast<const char*>(head.data()), got);
  if (!StartsWithJamSignature(start)) return base_hold(" does not start with the JAM signature", true);
  return std::nullopt;
}

NoticeResult PostSecurityNotice(const UserRecord& user, LevelChange change, std::int32_t score,
                                const NoticeDirection& direction, const Settings& settings,
                                std::string_view template_text, std::string_view program_id, FieldFormat& format) {
  const std::string& base_path = direction.JamBase;
  NoticeRoom& room = Room();

  std::string& closing = room.closing;
  closing.assign("\r--- ").append(program_id);
  closing.append("\r * Origin: Velokeeper (").append(settings.MailFromAka).append(")");
  // The template gives way to the two closing lines, so both always fit.
  const std::size_t cap = closing.size() < kTemplateTextCap ? kTemplateTextCap - closing.size() : 0;
  const UserTemplateValues values{change.from, score, program_id, settings.MailFromName};
  JamMessage& msg = room.msg;
  if (!ExpandUserTemplateTextInto(template_text, false, user, values, format, msg.Text, cap)) {
    return NoticeResult::kTextFailed;
  }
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
    return NoticeResult::kTextFailed;
  }

  msg.Header = JamMsgHeader{};
  msg.Header.MsgIdCrc = JamCrc32(msgid);
  msg.Header.DateWritten = written;
  msg.Header.Attributes = kNoticeAttributes;
  return AppendJamMessage(base_path, msg) ? NoticeResult::kPosted : NoticeResult::kBaseFailed;
}

}  // namespace velok
