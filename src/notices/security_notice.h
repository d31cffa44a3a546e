// The private message that tells a user of a security change.
#pragma once

#include <cstdint>
#include <string_view>

#include "config/settings.h"
#include "template/field_format.h"
#include "users/score.h"
#include "users/user_record.h"

namespace velok {

// Composes the notice of |change| for |user| (which holds the new level) from
// the raise or lowering template and appends it to the raise or lowering base.
// The template's codes change |format|. Every failure is reported; false when
// nothing was posted.
bool PostSecurityNotice(const UserRecord& user, LevelChange change, std::int32_t score, const Settings& settings,
                        std::string_view program_id, FieldFormat& format);

}  // namespace velok
