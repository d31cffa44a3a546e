// The credit score of a user and the decision of the level it moves to.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <span>

#include "config/settings.h"
#include "users/user_record.h"

namespace velok {

// Days from the MM-DD-YY LastDate field (length byte first) to |today|, with
// 30-day months and 365-day years counted from 1990; a year 00 to 89 is 2000
// to 2089, 90 to 99 is 1990 to 1999.
std::int32_t DaysSince(std::span<const std::uint8_t, 9> last_date, const std::tm& today);

// The weighted sum of the user's statistics, in wrapping 32-bit arithmetic.
// Reads today's date from the clock when LoginDayCredit is not 0.
std::int32_t ComputeCreditScore(const UserRecord& user, const Settings& settings);

// True when none of |flags| shares a bit with ProtectFlag.
bool IsUnprotected(const std::array<std::uint8_t, 4>& flags, const Settings& settings);

// The highest Level whose Threshold |score| exceeds, never below MinSecurity.
std::uint16_t SecurityForScore(std::int32_t score, const Settings& settings);

// A move of a user's level.
struct LevelChange {
  std::uint16_t from = 0;
  std::uint16_t to = 0;
  bool Raised() const { return to > from; }
};

// The level a user moves to: none when the level is outside MinSecurity..
// MaxSecurity, a ProtectFlag flag is set, the record is marked deleted or is
// a guest account, or the score gives the same level.
// Changes nothing.
std::optional<LevelChange> DecideSecurity(const UserRecord& user, std::int32_t score, const Settings& settings);

}  // namespace velok
