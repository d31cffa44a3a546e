// The private message that tells a user of a security change.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "config/settings.h"
#include "template/field_format.h"
#include "users/score.h"
#include "users/user_record.h"

namespace velok {

// Why no notice of one direction can be posted tonight, in the words
// --check uses for the file ("raise notice template up.tpl is missing").
struct NoticeHold {
  std::string Reason;
  Keyword Setting = Keyword::kUserBbsPath;  // the setting that names what is wrong
  std::string Fix;                          // what to change, where it is plain; may be empty
  bool CopyBase = false;                    // the base is to be copied from an empty one (no Fix then)
};

// Looks, before the walk, at what every notice of |direction| needs: its
// template and base set, the template a regular file read whole into
// |template_text| (which then serves every notice of that direction
// tonight), the base's .jhr a regular file that can be read and written and
// starts with the JAM signature. None when the notices can be made, else
// why not. Creates, locks and writes nothing; reports nothing.
std::optional<NoticeHold> CheckNoticeDirection(const NoticeDirection& direction, std::string& template_text);

// What became of a notice: posted, or failed composing its text (the run of
// failures on a base is broken by it), or failed on its base (its lock, an
// open, a write or the fixed header).
enum class NoticeResult { kPosted, kTextFailed, kBaseFailed };

// Composes the notice of |change| for |user| (which holds the new level)
// from |template_text|, the template of |direction| (the one the walk chose
// for |change|) as CheckNoticeDirection read it, and appends it to that
// direction's base. The template's codes change |format|. Every failure is
// reported.
NoticeResult PostSecurityNotice(const UserRecord& user, LevelChange change, std::int32_t score,
                                const NoticeDirection& direction, const Settings& settings,
                                std::string_view template_text, std::string_view program_id, FieldFormat& format);

}  // namespace velok
