/*
 * Checks that local time follows both the installed clock and the current zone, with no earlier
 * result outliving a change of either. Scoped guards set the two, and the tests compare calendar
 * fields or wall-clock seconds.
 */
#include <gtest/gtest.h>

#include <ctime>

#include "platform/clock.h"
#include "support/scoped.h"

namespace velok {
namespace {

// 2026-12-22 23:59:59 UTC, one second before the date changes.
constexpr std::time_t kLastSecond = test::kBoardTime + 13 * 3600 + 59 * 60 + 59;

TEST(LocalTime, FollowsTheClockIntoTheNextDay) {
  const test::ScopedTz tz("UTC");
  test::FixedClock clock(kLastSecond);
  const test::ScopedClock clock_guard(clock);
  EXPECT_EQ(platform::LocalNow().tm_mday, 22);
  EXPECT_EQ(platform::LocalNow().tm_sec, 59);
  // Moves the clock already installed, so LocalNow has to ask it again.
  clock.Set(kLastSecond + 1);
  const std::tm next = platform::LocalNow();
  EXPECT_EQ(next.tm_mday, 23);
  EXPECT_EQ(next.tm_hour, 0);
  EXPECT_EQ(next.tm_sec, 0);
}

// The clock stands still, so a result remembered by its second alone would show the old zone's
// hour.
TEST(LocalTime, TakesATzChangeWithinTheSameSecond) {
  test::FixedClock clock(kLastSecond);
  const test::ScopedClock clock_guard(clock);
  {
    const test::ScopedTz tz("UTC");
    EXPECT_EQ(platform::LocalNow().tm_hour, 23);
    EXPECT_EQ(platform::LocalSecondsSince1970(), static_cast<std::uint32_t>(kLastSecond));
  }
  {
    // POSIX zone offsets count westward, so CST-8 is eight hours ahead of UTC: 23:59:59 becomes
    // 07:59:59 the next day.
    const test::ScopedTz tz("CST-8");
    const std::tm taipei = platform::LocalNow();
    EXPECT_EQ(taipei.tm_mday, 23);
    EXPECT_EQ(taipei.tm_hour, 7);
    EXPECT_EQ(platform::LocalSecondsSince1970(), static_cast<std::uint32_t>(kLastSecond + 8 * 3600));
  }
  {
    const test::ScopedTz tz("UTC");
    EXPECT_EQ(platform::LocalTime(kLastSecond).tm_hour, 23);
  }
}

// The wall-clock seconds are counted by the calendar, leap days and the
// century rule included, and wrap to 32 bits before 1970 and after 2106.
TEST(LocalTime, WallClockSecondsCountTheCalendar) {
  const test::ScopedTz tz("UTC");
  // 951827696 falls on 29 February 2000; 4107542400 starts 1 March 2100, after a February of 28
  // days. 4294967296 wraps to 0, and -1 to 4294967295.
  const std::time_t instants[] = {0, 951827696, 1797933600, 4102444799, 4107542400, 4294967295, 4294967296, -1};
  for (const std::time_t t : instants) {
    SCOPED_TRACE(t);
    test::FixedClock clock(t);
    const test::ScopedClock clock_guard(clock);
    EXPECT_EQ(platform::LocalSecondsSince1970(), static_cast<std::uint32_t>(t));
  }
}

// The first instant is asked again after another.
TEST(LocalTime, ConvertsAnyInstantAsked) {
  const test::ScopedTz tz("UTC");
  EXPECT_EQ(platform::LocalTime(test::kBoardTime).tm_hour, 10);
  EXPECT_EQ(platform::LocalTime(kLastSecond).tm_hour, 23);
  EXPECT_EQ(platform::LocalTime(test::kBoardTime).tm_hour, 10);
}

}  // namespace
}  // namespace velok
