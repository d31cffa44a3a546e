/*
 * Checks how a user's statistics become a credit score and how that score becomes a security
 * level. DaysSince turns the last call date into a day count, ComputeCreditScore weighs it
 * together with the other statistics, SecurityForScore looks the score up in the configured steps,
 * and DecideSecurity proposes a level change for users who are eligible for one. The tests follow
 * that path with hand-computed numbers and fill a Settings object with just the values a case
 * needs.
 */
#include "users/score.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>

#include "support/board.h"
#include "support/decoded_user.h"
#include "support/scoped.h"
#include "users/user_record.h"

namespace velok {
namespace {

// Builds the date as the record stores it: a length byte, then eight characters, zero-filled when
// the text is shorter. Month, day and year therefore start at bytes 1, 4 and 7.
std::array<std::uint8_t, 9> DateField(std::string_view text) {
  std::array<std::uint8_t, 9> f{};
  f[0] = static_cast<std::uint8_t>(text.size());
  std::memcpy(f.data() + 1, text.data(), std::min<std::size_t>(text.size(), 8));
  return f;
}

// std::tm counts years from 1900 and months from 0. The remaining fields, such as the day of the
// year, stay zero, so the expected results rest on these three alone.
std::tm Day(int year, int month, int day) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  return tm;
}

struct DaysCase {
  const char* last_date;
  std::tm today;
  std::int32_t days;
};

TEST(DaysSince, CountsThirtyDayMonthsFrom1990) {
  // A year counts 365 days and a month 30. For 12-31-95 that gives 5 * 365 + 11 * 30 + 30 = 2185
  // days, for January 1, 1996 it gives 6 * 365 = 2190, hence 5 and not 1.
  const DaysCase cases[] = {
      {"12-31-95", Day(1996, 1, 1), 5},
      {"01-31-96", Day(1996, 2, 1), 0},
      {"06-15-97", Day(1997, 6, 10), -5},  // a last call after today counts negative
      {" 6- 5-97", Day(1997, 6, 10), 5},   // strtol takes a leading blank
      // Years 00 to 89 are 2000 to 2089. These rows once counted 00 as 1900
      // and 26 as 1926, which put every user who called after 1999 about
      // 36,500 days away.
      {"01-01-00", Day(2000, 1, 2), 1},
      {"12-31-99", Day(2000, 1, 1), 5},  // 99 is still 1999
      {"12-20-26", Day(2026, 12, 22), 2},
      {"01-01-89", Day(2089, 1, 1), 0},
      {"01-01-90", Day(1990, 1, 1), 0},
      {"01-01--1", Day(1990, 1, 1), 365 * 91},  // a negative pair is 1900 plus the pair
      {"", Day(2000, 1, 1), 31},                // zero-filled: month 0, day 0, year 0 (2000)
      {"xx-yy-zz", Day(2000, 1, 1), 31},        // no digit reads as 0
  };
  for (const DaysCase& c : cases) {
    EXPECT_EQ(DaysSince(DateField(c.last_date), c.today), c.days) << c.last_date;
  }
}

// Each pair of the date reads as the C library's strtol reads it, for every
// two bytes a field can hold.
TEST(DaysSince, ReadsEachPairAsStrtolDoes) {
  const std::tm today = Day(1990, 1, 1);
  for (int a = 0; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) {
      const char pair[3] = {static_cast<char>(a), static_cast<char>(b), '\0'};
      const std::int32_t value = static_cast<std::int32_t>(std::strtol(pair, nullptr, 10));
      for (const std::size_t at : {std::size_t{1}, std::size_t{4}, std::size_t{7}}) {
        // The other two pairs stay at January 1, 1990, the same day as today, so the result comes
        // from the pair under test alone.
        std::array<std::uint8_t, 9> g = DateField("01-01-90");
        g[at] = static_cast<std::uint8_t>(a);
        g[at + 1] = static_cast<std::uint8_t>(b);
        // A year pair of 95 is 5 years after today and gives -1825 days; a pair of 26 means 2026,
        // 36 years after, and gives -13140.
        const std::int32_t weight = at == 1 ? 30 : (at == 4 ? 1 : 365);
        // Months and days count from 1; a year pair of 00 to 89 is in this century.
        const std::int32_t since = at != 7 ? value - 1 : (value >= 0 && value <= 89 ? value + 10 : value - 90);
        // ASSERT ends the test at the first mismatch; the loops run through 196,608 combinations.
        ASSERT_EQ(DaysSince(g, today), -weight * since) << a << " " << b << " at " << at;
      }
    }
  }
}

TEST(DaysSince, ReadsFixedPositionsWhateverTheLengthByte) {
  std::array<std::uint8_t, 9> f = DateField("12-31-95");
  f[0] = 0;
  EXPECT_EQ(DaysSince(f, Day(1996, 1, 1)), 5);
}

TEST(CreditScore, WeighsEveryStatisticInWrappingArithmetic) {
  const test::ScopedTz utc("UTC");
  // At this moment it is still December 31 in zones west of UTC, where a local date would give 0
  // days since the last call instead of 5. Hence the fixed zone.
  const test::FixedClock clock(820454400);  // 1996-01-01 00:00 UTC
  const test::ScopedClock clock_guard(clock);
  Settings s;
  s.MessageCredit = 1;
  s.CallOnCredit = 10;
  s.UploadCredit = 100;
  s.DownloadCredit = 1000;
  s.UploadKCredit = 10000;
  s.DownloadKCredit = 100000;
  s.LoginDayCredit = -1;
  s.SysOpCredit = 2;
  s.BaseCredit = 25;
  const UserRecord u = test::DecodedUser({.Name = "A",
                                          .Calls = 2,
                                          .Credit = 10,
                                          .LastDate = "12-31-95",
                                          .MessagesPosted = 40000,
                                          .Uploads = 3,
                                          .Downloads = 4,
                                          .UploadKb = 5,
                                          .DownloadKb = 6});
  // The weights are powers of ten, so a statistic multiplied by the wrong one shows in the sum.
  // The last two terms are 5 days * -1 and (Credit 10 - BaseCredit 25) * 2 = -30.
  EXPECT_EQ(ComputeCreditScore(u, s), 40000 + 20 + 300 + 4000 + 50000 + 600000 - 5 - 30);

  Settings big;
  big.CallOnCredit = 0x10000;
  const UserRecord many = test::DecodedUser({.Name = "B", .Calls = 0x10001});
  // 0x10000 * 0x10001 is 0x100010000, one bit too wide for 32 bits.
  EXPECT_EQ(ComputeCreditScore(many, big), 0x10000);  // the product keeps its low 32 bits
}

TEST(SecurityForScore, TakesTheHighestStepStrictlyBelowTheScore) {
  Settings s;
  s.MinSecurity = 10;
  s.Security[0] = {30, 100};
  s.Security[1] = {5, -1000};  // below MinSecurity: never lowers under it
  s.Security[2] = {50, 200};
  s.Security[3] = {30, 100};  // duplicates change nothing
  s.SecurityCount = 4;
  EXPECT_EQ(SecurityForScore(100, s), 10);  // equal to a threshold does not reach it
  EXPECT_EQ(SecurityForScore(101, s), 30);
  // The 30 step in the last slot is reached as well but does not replace the 50 found before it,
  // so the steps need no order.
  EXPECT_EQ(SecurityForScore(201, s), 50);
  EXPECT_EQ(SecurityForScore(INT32_MIN, s), 10);
  // The old steps are still in the array; the count alone decides which are looked at.
  s.SecurityCount = 0;
  EXPECT_EQ(SecurityForScore(1000, s), 10);
  s.Security[0] = {40000, 0};  // levels compare unsigned
  s.SecurityCount = 1;
  // As a signed 16-bit number 40000 would be negative and lose to MinSecurity.
  EXPECT_EQ(SecurityForScore(1, s), 40000);
}

TEST(IsUnprotected, AnySharedFlagProtects) {
  Settings s;
  EXPECT_TRUE(IsUnprotected({0xFF, 0xFF, 0xFF, 0xFF}, s));
  s.ProtectFlag = {0, 4, 0, 0};  // B3
  EXPECT_FALSE(IsUnprotected({0, 0x04, 0, 0}, s));
  // The second byte has every bit but the protecting one, and the others have that bit in the
  // wrong byte, so flags are compared byte by byte.
  EXPECT_TRUE(IsUnprotected({0x04, 0xFB, 0x04, 0x04}, s));
}

TEST(DecideSecurity, MovesOnlyEligibleUsersWhoseLevelChanges) {
  Settings s;
  s.MinSecurity = 10;
  s.MaxSecurity = 100;
  s.ProtectFlag = {0x01, 0, 0, 0};  // A1
  // Scores above 5 earn level 30, scores from 0 to 5 earn 20, and lower ones fall back to
  // MinSecurity. MinSecurity and MaxSecurity bound the user's present level, both ends included.
  s.Security[0] = {30, 5};
  s.Security[1] = {20, -1};
  s.SecurityCount = 2;
  const struct {
    const char* what;
    test::UserSpec user;
    std::int32_t score;
    // An empty value means that the user is left as is.
    std::optional<LevelChange> change;
  } cases[] = {
      {"raised", {.Name = "U", .Security = 20}, 9, LevelChange{20, 30}},
      {"lowered", {.Name = "U", .Security = 30}, 0, LevelChange{30, 20}},
      {"lowered to MinSecurity", {.Name = "U", .Security = 30}, -5, LevelChange{30, 10}},
      {"same level", {.Name = "U", .Security = 30}, 6, std::nullopt},
      {"at MaxSecurity still moves", {.Name = "U", .Security = 100}, 9, LevelChange{100, 30}},
      {"above MaxSecurity", {.Name = "U", .Security = 101}, 9, std::nullopt},
      {"below MinSecurity", {.Name = "U", .Security = 9}, 9, std::nullopt},
      {"protected", {.Name = "U", .Security = 20, .Flags = {0x01, 0, 0, 0}}, 9, std::nullopt},
      {"another flag does not protect", {.Name = "U", .Security = 20, .Flags = {0x02, 0, 0, 0}}, 9, LevelChange{20, 30}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const UserRecord user = test::DecodedUser(c.user);
    const std::optional<LevelChange> got = DecideSecurity(user, c.score, s);
    // Both sides must agree here, as the block below reads c.change whenever got has a value.
    ASSERT_EQ(got.has_value(), c.change.has_value());
    if (got) {
      EXPECT_EQ(got->from, c.change->from);
      EXPECT_EQ(got->to, c.change->to);
      EXPECT_EQ(got->Raised(), c.change->to > c.change->from);
    }
    EXPECT_EQ(user.Security, c.user.Security);  // the decision changes nothing
  }
}

}  // namespace
}  // namespace velok
