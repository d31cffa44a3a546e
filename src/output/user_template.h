// Expanding a user template: the notice bodies and the single-user output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "users/user_record.h"

namespace velok {

// The values a template may show that do not come from the user record.
struct TemplateContext {
  std::string_view ProgramId;
  std::string_view MailFromName;
};

inline constexpr std::size_t kTemplateTextCap = 32767;

// Reads |template_path| in text mode and returns its text with every macro
// replaced; |keep_line_feeds| false turns each line feed into a CR (JAM text).
// The text is the first |cap| bytes (at most kTemplateTextCap) of the
// expansion and ends at the first zero byte; the template is read to its end
// all the same, so its width and alignment codes take effect. Reports an open
// failure ("Can't open") or a buffer that cannot be had ("Memory not enough")
// itself and returns no text.
std::optional<std::string> ExpandUserTemplate(bool keep_line_feeds, const std::string& template_path,
                                              const UserRecord& user, std::uint16_t previous_security,
                                              std::int32_t score, const TemplateContext& context,
                                              std::size_t cap = kTemplateTextCap);

}  // namespace velok
