// The private message that tells a user of a security change.
#pragma once

#include <cstdint>
#include <string_view>

#include "config/settings.h"
#include "users/user_record.h"

namespace velok {

// Composes the notice for |user| (which holds the new level) and appends it to
// the raise or lowering base. Every failure is reported; false when nothing was
// posted.
bool PostSecurityNotice(const UserRecord& user, std::uint16_t previous_security, std::int32_t score,
                        const Settings& settings, std::string_view program_id);

}  // namespace velok
