/*
 * Tests how a user's activity becomes a score and the score a security level, and how the raw user
 * record behind those figures is decoded. Date cases go straight into DaysSince as length-prefixed
 * fields, while the scoring test goes through DecodedUser, so decoding, clock and time zone all
 * take part in its total. Each test fills its own Settings, but the clock set by the scoring test
 * stays installed until it is taken out again.
 */
#include "users/score.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "platform/host.h"
#include "support/board.h"
#include "support/decoded_user.h"
#include "support/scoped_tz.h"
#include "users/user_record.h"

namespace velok {
namespace {

// Byte 0 is the length and the next 8 hold the text; shorter text leaves zero bytes behind it, and
// longer text is cut to 8 so the copy stays inside the 9-byte array.
std::array<std::uint8_t, 9> DateField(std::string_view text) {
  std::array<std::uint8_t, 9> f{};
  f[0] = static_cast<std::uint8_t>(text.size());
  std::memcpy(f.data() + 1, text.data(), std::min<std::size_t>(text.size(), 8));
  return f;
}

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

// A date counts as 30 * month + day + 365 * (year - 1990), with the stored two-digit year taken as
// 19yy. For the first case 12-31-95 gives 360 + 31 + 1825 = 2216 and 1996-01-01 gives 30 + 1 +
// 2190 = 2221, hence 5.
TEST(DaysSince, CountsThirtyDayMonthsFrom1990) {
  const DaysCase cases[] = {
      {"12-31-95", Day(1996, 1, 1), 5},
      {"01-31-96", Day(1996, 2, 1), 0},
      {"01-01-00", Day(2000, 1, 2), 36501},   // year 00 is 90 years before 1990
      {"", Day(1996, 1, 1), 35071},           // zero-filled: month 0, day 0, year 0
      {"12-25-26", Day(2026, 12, 22), 36497},  // no century window: 26 counts as 1926
      {"06-15-97", Day(1997, 6, 10), -5},     // a last call after today counts negative
      {" 6- 5-97", Day(1997, 6, 10), 5},      // strtol takes a leading blank
      {"xx-yy-zz", Day(1990, 1, 1), 30 + 1 + 365 * 90},
  };
  for (const DaysCase& c : cases) {
    EXPECT_EQ(DaysSince(DateField(c.last_date), c.today), c.days) << c.last_date;
  }
}

TEST(DaysSince, ReadsFixedPositionsWhateverTheLengthByte) {
  std::array<std::uint8_t, 9> f = DateField("12-31-95");
  f[0] = 0;
  EXPECT_EQ(DaysSince(f, Day(1996, 1, 1)), 5);
}

TEST(CreditScore, WeighsEveryStatisticInWrappingArithmetic) {
  class FixedClock final : public platform::Clock {
   public:
    std::time_t Now() const override { return 820454400; }  // 1996-01-01 00:00 UTC
  } clock;
  // In a zone west of UTC the same instant is still 1995-12-31, which would change the day term.
  const test::ScopedTz utc("UTC");
  platform::SetClock(&clock);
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
  const UserRecord u = test::DecodedUser({.Name = "A", .Calls = 2, .Credit = 10, .LastDate = "12-31-95",
                                .MessagesPosted = 40000, .Uploads = 3, .Downloads = 4, .UploadKb = 5,
                                .DownloadKb = 6});
  // The day term is 5 days * -1, and -30 is (10 - 25) * 2: the credit less the base, times the
  // SysOp rate.
  EXPECT_EQ(ComputeCreditScore(u, s), 40000 + 20 + 300 + 4000 + 50000 + 600000 - 5 - 30);

  Settings big;
  big.CallOnCredit = 0x10000;
  const UserRecord many = test::DecodedUser({.Name = "B", .Calls = 0x10001});
  EXPECT_EQ(ComputeCreditScore(many, big), 0x10000);  // the product keeps its low 32 bits
  // The clock is a local object, so its pointer must be withdrawn before the test returns; the
  // checks above are EXPECT, which carry on to this line after a failure.
  platform::SetClock(nullptr);
}

TEST(SecurityForScore, TakesTheHighestStepStrictlyBelowTheScore) {
  Settings s;
  s.MinSecurity = 10;
  s.Security[0] = {30, 100};
  s.Security[1] = {5, -1000};   // below MinSecurity: never lowers under it
  s.Security[2] = {50, 200};
  s.Security[3] = {30, 100};    // duplicates change nothing
  s.SecurityCount = 4;
  // The -1000 step also lies below 100, but its level 5 loses to MinSecurity.
  EXPECT_EQ(SecurityForScore(100, s), 10);  // equal to a threshold does not reach it
  EXPECT_EQ(SecurityForScore(101, s), 30);
  EXPECT_EQ(SecurityForScore(201, s), 50);
  EXPECT_EQ(SecurityForScore(INT32_MIN, s), 10);
  s.SecurityCount = 0;
  EXPECT_EQ(SecurityForScore(1000, s), 10);
  // As a signed 16-bit number 40000 would be -25536 and lose to MinSecurity.
  s.Security[0] = {40000, 0};   // levels compare unsigned
  s.SecurityCount = 1;
  EXPECT_EQ(SecurityForScore(1, s), 40000);
}

TEST(IsUnprotected, AnySharedFlagProtects) {
  Settings s;
  EXPECT_TRUE(IsUnprotected({0xFF, 0xFF, 0xFF, 0xFF}, s));
  s.ProtectFlag = {0, 4, 0, 0};  // B3
  EXPECT_FALSE(IsUnprotected({0, 0x04, 0, 0}, s));
  // 0xFB is every bit except 0x04, and the 0x04 bits sit in other bytes, so flags have to be
  // matched byte against byte.
  EXPECT_TRUE(IsUnprotected({0x04, 0xFB, 0x04, 0x04}, s));
}

TEST(UserRecord, DecodesFieldsAtTheirOffsets) {
  test::UserSpec spec{.Name = "Ann Lee", .Security = 0x1234, .Calls = -7, .Credit = 0x01020304,
                      .MessagesPosted = 0xBEEF, .Uploads = 3, .Downloads = 4, .UploadKb = 5,
                      .DownloadKb = 6, .Flags = {1, 2, 3, 4}, .Filler = 0xAA};
  const std::string bytes = test::UserRecordBytes(spec);
  // Both words are little-endian: messages posted at 448, security at 450.
  EXPECT_EQ(test::HexAt(bytes, 448, 4), "ef be 34 12");
  const UserRecord r = test::DecodedUser(spec);
  EXPECT_EQ(r.Name, "Ann Lee");
  EXPECT_EQ(r.Security, 0x1234);
  EXPECT_EQ(r.MessagesPosted, 0xBEEF);
  EXPECT_EQ(r.Calls, -7);
  EXPECT_EQ(r.Credit, 0x01020304);
  EXPECT_EQ(r.Uploads, 3);
  EXPECT_EQ(r.Downloads, 4);
  EXPECT_EQ(r.UploadKb, 5);
  EXPECT_EQ(r.DownloadKb, 6);
  EXPECT_THAT(r.Flags, testing::ElementsAre(1, 2, 3, 4));
}

TEST(UnpackString, TakesTheLengthByteAtMostThirtyFive) {
  const UserRecord empty = test::DecodedUser({.Name = "", .Filler = 'x'});
  EXPECT_EQ(empty.Name, "");
  const UserRecord long_name = test::DecodedUser({.Name = std::string(35, 'n'), .NameLength = 200, .Filler = 'x'});
  EXPECT_EQ(long_name.Name, std::string(35, 'n'));
  const UserRecord zero = test::DecodedUser({.Name = std::string("Bo\0b", 4)});
  EXPECT_EQ(zero.Name, "Bo");  // a zero byte ends the name
}

}  // namespace
}  // namespace velok
