/*
 * Checks the seven statistic tables, A to G, that rank a board's users from the highest value
 * down, and the name comparison that keeps users out of them. A typical test builds a list of user
 * fixtures, feeds it through RankAll and asks the finished tables which record stands at a place.
 * A fixture's index in its list is its record number, so the expected numbers are positions in
 * that list. Larger boards come from MakeUsers, and ExpectMatchesFullSort holds them against a
 * plain sort of the same fixtures.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "support/board.h"
#include "support/decoded_user.h"
#include "users/rankings.h"
#include "users/user_record.h"

namespace velok {
namespace {

// Loops walk this as a std::string, which drops the terminating zero; a range loop over the array
// itself would visit that zero as an eighth letter.
constexpr char kLetters[] = "ABCDEFG";

// The value of statistic |letter| as the fixture wrote it.
std::int64_t SpecValue(const test::UserSpec& u, char letter) {
  switch (letter) {
    // The 64-bit result holds the unsigned 16-bit count and the signed 32-bit values alike, so
    // 40000 and -5 compare as written.
    case 'A': return u.MessagesPosted;
    case 'B': return u.Calls;
    case 'C': return u.Uploads;
    case 'D': return u.Downloads;
    case 'E': return u.UploadKb;
    case 'F': return u.DownloadKb;
    default: return u.Credit;
  }
}

// Takes the tables through their order of use: Create, RankUser for each fixture, then Sort, after
// which the places are read. Hidden and deleted users go in too, so that the record numbers behind
// them do not shift.
RankTables RankAll(const std::vector<test::UserSpec>& users, const std::vector<std::string>& hidden = {}) {
  RankTables ranks;
  // An ASSERT macro returns without a value, which does not compile in a function that returns
  // one.
  EXPECT_TRUE(ranks.Create());
  for (std::size_t i = 0; i < users.size(); ++i) {
    ranks.RankUser(static_cast<std::uint32_t>(i), test::DecodedUser(users[i]), hidden);
  }
  ranks.Sort();
  return ranks;
}

// Checks every table against a full sort of all users: the filled places are
// in descending order, hold the same values as the full sort's first places,
// and each names a user that really has the value shown.
void ExpectMatchesFullSort(const RankTables& ranks, const std::vector<test::UserSpec>& users) {
  // 10 users fill 10 places, 2000 fill kRankedPlaces. The count takes in the whole list, so
  // callers must not pass hidden or deleted fixtures.
  const int filled = static_cast<int>(std::min<std::size_t>(users.size(), kRankedPlaces));
  ASSERT_EQ(ranks.RankedCount(), filled);
  for (const char letter : std::string(kLetters)) {
    SCOPED_TRACE(std::string("table ") + letter);
    std::vector<std::int64_t> all;
    for (const test::UserSpec& u : users) all.push_back(SpecValue(u, letter));
    std::sort(all.begin(), all.end(), std::greater<>());
    std::vector<std::int64_t> ranked;
    std::vector<std::uint32_t> records;
    for (int place = 1; place <= filled; ++place) {
      const RankEntry e = ranks.Entry(letter, place);
      // Stops before the indexing below when a table names a record outside the list.
      ASSERT_LT(static_cast<std::size_t>(e.RecordNumber), users.size());
      EXPECT_EQ(SpecValue(users[static_cast<std::size_t>(e.RecordNumber)], letter), e.Value) << "place " << place;
      EXPECT_EQ(ranks.RankedRecord(letter, place), e.RecordNumber);
      ranked.push_back(e.Value);
      records.push_back(e.RecordNumber);
    }
    EXPECT_TRUE(std::is_sorted(ranked.begin(), ranked.end(), std::greater<>()));
    // Values are compared, not record numbers: among users with equal values the order is left
    // open, and so is which of them gets the last place.
    EXPECT_EQ(ranked, std::vector<std::int64_t>(all.begin(), all.begin() + filled));
    std::sort(records.begin(), records.end());
    // After the sort equal numbers are neighbours. Where users tie, the value checks above would
    // not notice one user standing at two places.
    EXPECT_EQ(std::adjacent_find(records.begin(), records.end()), records.end()) << "a user ranked twice";
  }
}

enum class Order { kRandom, kAscending, kDescending, kAllEqual };

struct RankCase {
  const char* name;
  int users;
  Order order;
};

std::vector<test::UserSpec> MakeUsers(const RankCase& c) {
  // The seed depends on the case alone, so a failing board comes out the same on the next run; 100
  // users in random order seed with 3100, in ascending order with 3101.
  std::mt19937 rng(static_cast<unsigned>(c.users) * 31u + static_cast<unsigned>(c.order));
  // Narrow ranges give many ties; A spans the whole unsigned range, B..G
  // both signs.
  std::uniform_int_distribution<int> small(-50, 50);
  std::uniform_int_distribution<std::int32_t> wide(INT32_MIN, INT32_MAX);
  std::uniform_int_distribution<int> posted(0, 65535);
  std::vector<test::UserSpec> users;
  for (int i = 0; i < c.users; ++i) {
    test::UserSpec u{.Name = "User " + std::to_string(i)};
    switch (c.order) {
      case Order::kRandom:
        u.MessagesPosted = static_cast<std::uint16_t>(posted(rng));
        u.Calls = small(rng);
        u.Uploads = wide(rng);
        u.Downloads = small(rng);
        u.UploadKb = wide(rng);
        u.DownloadKb = small(rng) * 1000;
        u.Credit = wide(rng);
        break;
      case Order::kAscending:
      case Order::kDescending: {
        // Ascending counts 0 to users - 1, descending users down to 1. Downloads and Credit run
        // against the other statistics, so one board feeds some tables best first and others worst
        // first. With at most 500 users v * 60 reaches 30000, which still fits 16 bits.
        const int v = c.order == Order::kAscending ? i : c.users - i;
        u.MessagesPosted = static_cast<std::uint16_t>(v * 60);
        u.Calls = v;
        u.Uploads = v - 500;
        u.Downloads = -v;
        u.UploadKb = v * 3;
        u.DownloadKb = v % 7;
        u.Credit = v * -100000;
        break;
      }
      case Order::kAllEqual:
        // With every value tied, a table may keep whichever users it likes, but no user twice.
        u.MessagesPosted = 7;
        u.Calls = u.Uploads = u.Downloads = u.UploadKb = u.DownloadKb = u.Credit = -3;
        break;
    }
    users.push_back(u);
  }
  return users;
}

// gtest finds this by argument lookup, so it must stay in the namespace of RankCase; without it a
// failure prints the struct as raw bytes.
void PrintTo(const RankCase& c, std::ostream* os) { *os << c.name; }

class RankFullSort : public testing::TestWithParam<RankCase> {};

TEST_P(RankFullSort, EveryTableHoldsTheHighestValuesInDescendingOrder) {
  const std::vector<test::UserSpec> users = MakeUsers(GetParam());
  ExpectMatchesFullSort(RankAll(users), users);
}

// The sizes lie around the 100 ranked places: below, exactly full, and one and two users too many.
// The case names become part of the test names, so they must be unique and free of blanks.
INSTANTIATE_TEST_SUITE_P(
    Boards, RankFullSort,
    testing::Values(RankCase{"Ten", 10, Order::kRandom}, RankCase{"Exactly100", 100, Order::kRandom},
                    RankCase{"Exactly100Ascending", 100, Order::kAscending},
                    RankCase{"Overflow101", 101, Order::kRandom},
                    RankCase{"Overflow101Ascending", 101, Order::kAscending},
                    RankCase{"Overflow102Descending", 102, Order::kDescending},
                    RankCase{"Random2000", 2000, Order::kRandom}, RankCase{"Ascending500", 500, Order::kAscending},
                    RankCase{"Descending500", 500, Order::kDescending}, RankCase{"AllEqual300", 300, Order::kAllEqual}),
    [](const testing::TestParamInfo<RankCase>& param_info) { return std::string(param_info.param.name); });

// Record 0 is also the number of a real first user, so RankedCount is what tells an empty table
// from one led by record 0.
TEST(Rankings, WithNoRankedUserEveryEntryIsRecordZero) {
  for (const bool with_hidden_user : {false, true}) {
    const std::vector<test::UserSpec> users =
        with_hidden_user ? std::vector<test::UserSpec>{{.Name = "Sysop", .Calls = 9}} : std::vector<test::UserSpec>{};
    const RankTables ranks = RankAll(users, {"SYSOP"});
    EXPECT_EQ(ranks.RankedCount(), 0);
    for (const char letter : std::string(kLetters)) {
      for (int place = 1; place <= kRankTableSize; ++place) {
        EXPECT_EQ(ranks.Entry(letter, place).RecordNumber, 0);
        EXPECT_EQ(ranks.Entry(letter, place).Value, 0);
      }
    }
  }
}

// Calls can be negative here. A sort that took in the unfilled places would lift their zeros above
// such users and push real records past place 10.
TEST(Rankings, UnfilledPlacesStayZeroAfterTenUsers) {
  const std::vector<test::UserSpec> users = MakeUsers({"", 10, Order::kRandom});
  const RankTables ranks = RankAll(users);
  for (int place = 11; place <= kRankTableSize; ++place) EXPECT_EQ(ranks.RankedRecord('B', place), 0);
}

TEST(Rankings, HiddenUsersAreLeftOutButAdvanceTheRecordNumber) {
  const std::vector<test::UserSpec> users = {{.Name = "Sysop", .Calls = 900},
                                             {.Name = "co sysop", .Calls = 800},
                                             {.Name = "Ann", .Calls = 5},
                                             {.Name = "Bob", .Calls = 7}};
  // Bob is record 3 and Ann record 2, because the two hidden users keep 0 and 1. The hidden names
  // match although their case differs.
  const RankTables ranks = RankAll(users, {"SYSOP", "CO SYSOP"});
  ASSERT_EQ(ranks.RankedCount(), 2);
  EXPECT_EQ(ranks.RankedRecord('B', 1), 3);
  EXPECT_EQ(ranks.RankedRecord('B', 2), 2);
}

// A record marked deleted waits for the pack: it stands in no ranking, before
// or after the tables overflow; a guest account is ranked like anyone.
TEST(Rankings, DeletedRecordsAreLeftOutButAdvanceTheRecordNumber) {
  // Gone has the most calls but is deleted, so Guest, record 1, leads Ann, record 2.
  std::vector<test::UserSpec> users = {{.Name = "Gone", .Calls = 900, .Attribute = 0x01},
                                       {.Name = "Guest", .Calls = 800, .Attribute2 = 0x40},
                                       {.Name = "Ann", .Calls = 5}};
  RankTables ranks = RankAll(users);
  ASSERT_EQ(ranks.RankedCount(), 2);
  EXPECT_EQ(ranks.RankedRecord('B', 1), 1);
  EXPECT_EQ(ranks.RankedRecord('B', 2), 2);
  users = MakeUsers({"", 150, Order::kAscending});
  // This becomes record 150 and would lead table B if it were ranked.
  users.push_back({.Name = "Gone", .Calls = INT32_MAX, .Attribute = 0x01});
  ranks = RankAll(users);
  EXPECT_EQ(ranks.RankedCount(), 100);
  EXPECT_NE(ranks.RankedRecord('B', 1), 150u);
}

TEST(Rankings, HiddenUsersStayOutAfterTheTablesOverflow) {
  std::vector<test::UserSpec> users = MakeUsers({"", 150, Order::kAscending});
  users.push_back({.Name = "Sysop", .Calls = INT32_MAX, .Credit = INT32_MAX, .MessagesPosted = 65535});
  const RankTables ranks = RankAll(users, {"sysop"});
  // Record 149 has the most messages, 149 * 60 = 8940, and the most calls, 149. Credit is i *
  // -100000, so record 0 leads G with 0.
  EXPECT_EQ(ranks.RankedRecord('A', 1), 149);
  EXPECT_EQ(ranks.RankedRecord('B', 1), 149);
  EXPECT_EQ(ranks.RankedRecord('G', 1), 0);  // Credit falls as the users go on
}

// The walk's record counter is 32 bits wide: a board of more than 32,768
// users ranks the users past record 32767 under their own numbers.
TEST(Rankings, RecordNumbersPast16BitsAreKept) {
  RankTables ranks;
  ASSERT_TRUE(ranks.Create());
  // The caller supplies the record number, so a few calls reach numbers that would otherwise need
  // a huge board. Cut to 16 bits, 65537 would become 1.
  ranks.RankUser(32768, test::DecodedUser({.Name = "Ann", .Calls = 5}), {});
  ranks.RankUser(65537, test::DecodedUser({.Name = "Bob", .Calls = 9}), {});
  ranks.RankUser(4000000000u, test::DecodedUser({.Name = "Cy", .Calls = 7}), {});
  ranks.Sort();
  EXPECT_EQ(ranks.RankedRecord('B', 1), 65537u);
  EXPECT_EQ(ranks.RankedRecord('B', 2), 4000000000u);
  EXPECT_EQ(ranks.RankedRecord('B', 3), 32768u);
}

TEST(Rankings, TableAIsUnsignedAndTheOthersSigned) {
  // Read as a signed 16-bit number, 40000 would be -25536 and fall below 100.
  const std::vector<test::UserSpec> users = {{.Name = "Few", .Calls = 0, .Credit = 0, .MessagesPosted = 100},
                                             {.Name = "Many", .Calls = -1, .Credit = -5, .MessagesPosted = 40000},
                                             {.Name = "Top", .Calls = 2, .Credit = 3, .MessagesPosted = 65535}};
  const RankTables ranks = RankAll(users);
  EXPECT_EQ(ranks.RankedRecord('A', 1), 2);
  EXPECT_EQ(ranks.RankedRecord('A', 2), 1);  // 40000 above 100
  EXPECT_EQ(ranks.Entry('A', 2).Value, 40000);
  EXPECT_EQ(ranks.RankedRecord('G', 3), 1);  // a negative Credit below zero
  EXPECT_EQ(ranks.RankedRecord('B', 3), 1);
}

TEST(Rankings, HighestCreditWithFewestCallsLeadsGAndTrailsB) {
  // Records 0 to 39 have calls from 0 up and credit from 0 down, so record 40 is first in G and
  // last of 41 in B: each table orders the users on its own.
  std::vector<test::UserSpec> users = MakeUsers({"", 40, Order::kAscending});
  users.push_back({.Name = "Rich", .Calls = -1000, .Credit = 1 << 30});
  const RankTables ranks = RankAll(users);
  EXPECT_EQ(ranks.RankedRecord('G', 1), 40);
  EXPECT_EQ(ranks.RankedRecord('B', 41), 40);
}

TEST(Rankings, OverflowSlotHoldsTheUserThatFellOut) {
  std::vector<test::UserSpec> users = MakeUsers({"", 101, Order::kDescending});  // Calls 101..1
  users.push_back({.Name = "Late", .Calls = 50});
  const RankTables ranks = RankAll(users);
  EXPECT_EQ(ranks.Entry('B', kRankTableSize).Value, 2);  // 1 left first, then 2 was pushed out
  EXPECT_EQ(ranks.Entry('B', kRankedPlaces).Value, 3);
}

// The whole name must match, and case is ignored for A to Z alone, one byte at a time with no
// regard for character sets.
TEST(IsHiddenName, FoldsOnlyTheLettersAToZByteByByte) {
  struct Case {
    const char* name;
    const char* hidden;
    bool match;
  } cases[] = {
      {"John Smith", "JOHN SMITH", true},
      {"JOHN SMITH", "john smith", true},
      {"John Smith", "John Smith ", false},  // a trailing blank counts
      {"John Smith ", "John Smith", false},
      {"John", "John Smith", false},   // a prefix is no match
      {"[x]", "{X}", false},           // 0x5B/0x7B are not letters
      {"\xE0", "\xC0", false},         // no folding above 0x7F
      {"\xA4\x61", "\xA4\x41", true},  // the second Big5 byte folds too
      {"", "", true},
  };
  for (const Case& c : cases) {
    // Nobody comes first in the list, so a match has to be found beyond the first entry.
    EXPECT_EQ(IsHiddenName(c.name, {"Nobody", c.hidden}), c.match) << c.name << " / " << c.hidden;
  }
  EXPECT_FALSE(IsHiddenName("Anyone", {}));
}

}  // namespace
}  // namespace velok
