#include "users/score.h"

#include "bytes.h"
#include "platform/clock.h"

namespace velok {
namespace {

// White space as the C locale's isspace has it.
bool IsCSpace(std::uint8_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Two characters of the date field read as strtol reads them in base 10 (the
// program keeps the C locale): white space, a sign, then digits, the first
// other byte (a zero byte too) ending the number. Done by hand because it
// runs three times for every user of the walk.
std::int32_t DatePair(std::span<const std::uint8_t, 9> field, std::size_t at) {
  const std::uint8_t pair[3] = {field[at], field[at + 1], 0};
  std::size_t i = 0;
  while (IsCSpace(pair[i])) ++i;
  const bool negative = pair[i] == '-';
  if (pair[i] == '-' || pair[i] == '+') ++i;
  std::int32_t value = 0;
  for (; IsDigit(pair[i]); ++i) value = value * 10 + (pair[i] - '0');
  return negative ? -value : value;
}

}  // namespace

std::int32_t DaysSince(std::span<const std::uint8_t, 9> last_date, const std::tm& today) {
  const std::int32_t month = DatePair(last_date, 1);
  const std::int32_t day = DatePair(last_date, 4);
  const std::int32_t year = DatePair(last_date, 7);
  // A two-digit year below 90 is in this century: 00 to 89 are 2000 to 2089
  // (a pair with no digit reads as 0, so it is 2000). Every other value, 90
  // to 99 or a negative pair, is 1900 plus the pair.
  const std::int32_t years_since_1990 = (year >= 0 && year <= 89) ? year + 10 : year - 90;
  const std::int32_t user_day = 30 * (month - 1) + (day - 1) + 365 * years_since_1990;
  const std::int32_t today_day = (today.tm_mday - 1) + 30 * today.tm_mon + 365 * (today.tm_year + 1900 - 1990);
  return WrapSub(today_day, user_day);
}

std::int32_t ComputeCreditScore(const UserRecord& user, const Settings& s) {
  std::int32_t score = 0;
  score = WrapAdd(score, WrapMul(s.MessageCredit, static_cast<std::int32_t>(user.MessagesPosted)));
  score = WrapAdd(score, WrapMul(s.CallOnCredit, user.Calls));
  score = WrapAdd(score, WrapMul(s.UploadCredit, user.Uploads));
  score = WrapAdd(score, WrapMul(s.DownloadCredit, user.Downloads));
  score = WrapAdd(score, WrapMul(s.UploadKCredit, user.UploadKb));
  score = WrapAdd(score, WrapMul(s.DownloadKCredit, user.DownloadKb));
  // The days since the last call weigh nothing when LoginDayCredit is 0, so
  // the clock is not read then (the walk scores every user).
  if (s.LoginDayCredit != 0) {
    score = WrapAdd(score, WrapMul(s.LoginDayCredit, DaysSince(user.LastDate(), platform::LocalNow())));
  }
  score = WrapAdd(score, WrapMul(s.SysOpCredit, WrapSub(user.Credit, s.BaseCredit)));
  return score;
}

bool IsUnprotected(const std::array<std::uint8_t, 4>& flags, const Settings& s) {
  for (std::size_t i = 0; i < 4; ++i) {
    if ((flags[i] & s.ProtectFlag[i]) != 0) return false;
  }
  return true;
}

std::uint16_t SecurityForScore(std::int32_t score, const Settings& s) {
  std::uint16_t level = s.MinSecurity;
  for (std::size_t i = 0; i < s.SecurityCount; ++i) {
    const SecurityStep& step = s.Security[i];
    if (step.Threshold < score && step.Level > level) level = step.Level;
  }
  return level;
}

std::optional<LevelChange> DecideSecurity(const UserRecord& user, std::int32_t score, const Settings& s) {
  const std::uint16_t level = user.Security;
  if (level < s.MinSecurity || level > s.MaxSecurity || !IsUnprotected(user.Flags, s)) return std::nullopt;
  // The board's deleted records and guest accounts are nobody's to move.
  if (user.Deleted() || user.Guest()) return std::nullopt;
  const std::uint16_t new_level = SecurityForScore(score, s);
  if (new_level == level) return std::nullopt;
  return LevelChange{level, new_level};
}

}  // namespace velok
