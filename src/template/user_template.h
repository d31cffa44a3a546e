// Expanding a user template: the notice bodies and the single-user output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "template/field_format.h"
#include "users/user_record.h"

namespace velok {

// What a user template shows beyond the record: %O, %Y, %2 and %Z.
struct UserTemplateValues {
  std::uint16_t PreviousSecurity = 0;  // %O
  std::int32_t Score = 0;              // %Y
  std::string_view ProgramId;          // %2
  std::string_view MailFromName;       // %Z
};

inline constexpr std::size_t kTemplateTextCap = 32767;

// Reads |template_path| in text mode and returns its text with every code
// replaced; |keep_line_feeds| false turns each line feed of the template into
// a CR (JAM text). The text is the first |cap| bytes (at most
// kTemplateTextCap) of the expansion and ends at the first zero byte; the
// template is read to its end all the same, so its width and alignment codes
// change |format|. Reports an open failure ("Can't open") or a buffer that
// cannot be had ("Memory not enough") itself and returns no text. With
// |read_failed| given, a template that could not be read to its end gives
// no text either: |read_failed| is set and the caller reports it (without
// it, a read error ends the template as its end does).
std::optional<std::string> ExpandUserTemplate(bool keep_line_feeds, const std::string& template_path,
                                              const UserRecord& user, const UserTemplateValues& values,
                                              FieldFormat& format, std::size_t cap = kTemplateTextCap,
                                              bool* read_failed = nullptr);

// Reads the template |template_path| whole in text mode into |text| (its
// contents replaced): true when it was read to its end. Reports nothing; a
// caller that reads a notice template once a night says what failed.
enum class TemplateRead { kRead, kCannotOpen, kCannotRead };
TemplateRead ReadUserTemplate(const std::string& template_path, std::string& text);

// The expansion of template text already in memory (after the text-mode
// translation, as ReadUserTemplate gives it) into |text|, its room kept: the
// notices' path, so a template read once serves every notice of the night.
// Reports a buffer that cannot be had ("Memory not enough") itself and
// returns false with |text| empty.
bool ExpandUserTemplateTextInto(std::string_view template_text, bool keep_line_feeds, const UserRecord& user,
                                const UserTemplateValues& values, FieldFormat& format, std::string& text,
                                std::size_t cap = kTemplateTextCap);

}  // namespace velok
