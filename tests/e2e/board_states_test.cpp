// The board's own record states: users online in USERON.BBS are left for the
// next night; deleted records and guest accounts are never moved, and a
// deleted record stands in no ranking.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/board.h"

namespace velok::test {
namespace {

using testing::HasSubstr;

std::string UserUp(const std::string& name) { return UserMoved(name, 20, 30); }
std::string UserDown(const std::string& name) { return UserMoved(name, 50, 10); }

// Ann and Cy rise from 20 to 30, Bob falls from 50 to 10; every notice can
// be posted.
void WriteBoard(const Board& board, const std::string& extra_ctl = "") {
  board.WriteCtl(std::string("LogFile velok.log\nUserBbsPath .\nMinSecurity 10\nMaxSecurity 100\nCallOnCredit 1\n"
                             "Security 30 5\n") +
                 kNoticeCtl + extra_ctl);
  board.WriteNoticeFiles();
  board.WriteUsers({{.Name = "Ann Lee", .Security = 20, .Calls = 9},
                    {.Name = "Bob Wu", .Security = 50},
                    {.Name = "Cy Ng", .Security = 20, .Calls = 9}});
}

// Online, free, stale (a name no record holds), a second entry for one
// name, and a name in another case (which is not the user's).
std::string OnlineNodes() {
  return UsersOnlineBytes({{"Bob Wu", 1}, {"Ann Lee", 2}, {"", 3}, {"Old Timer", 4}, {"Ann Lee", 5}, {"cy ng", 6}});
}

TEST(UsersOnline, AreLeftForTheNextNightAndToldThen) {
  const struct {
    const char* what;
    const char* file;
    std::string bytes;
    bool known;  // the list could be read
  } cases[] = {
      {"online, free and stale entries", "USERON.BBS", OnlineNodes(), true},
      {"named in another case", "useron.bbs", OnlineNodes(), true},
      {"cut short", "USERON.BBS", OnlineNodes().substr(0, 5 * 214 + 100), false},
      {"a folder", "USERON.BBS", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Board board;
    WriteBoard(board);
    if (std::string(c.what) == "a folder") {
      board.MakeDir(c.file);
    } else {
      board.WriteFile(c.file, c.bytes);
    }
    const std::string users = board.Read("USERS.BBS");

    const RunResult r = board.Run(kVelok);

    const std::string unknown = " ! USERON.BBS [./USERON.BBS] cannot be read: users online are not known.\n";
    std::string walk;
    if (c.known) {
      walk = UserOnline("Ann Lee", 2) + UserOnline("Bob Wu", 1) + UserUp("Cy Ng") + kPostUp;
    } else {
      walk = UserUp("Ann Lee") + kPostUp + UserDown("Bob Wu") + kPostDown + UserUp("Cy Ng") + kPostUp;
    }
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, c.known ? "" : unknown);
    EXPECT_EQ(r.out, ConsoleOfRun(std::string(kProcessing) + walk));
    EXPECT_EQ(board.Read("velok.log"), LogOfRun((c.known ? "" : unknown) + std::string(kProcessing) + walk));
    if (!c.known) continue;
    const std::string after = board.Read("USERS.BBS");
    EXPECT_EQ(ChangedOffsets(users, after), (std::vector<std::size_t>{2 * kRecordSize + kSecurityAt}));

    // --check names who is online now, with the node.
    const RunResult check = board.Run(kVelok, {"--check"});
    EXPECT_THAT(check.out, HasSubstr("  Warning: Bob Wu is online now (node 1 in ./USERON.BBS): a night now leaves "
                                     "that user for the next night.\n"));
    EXPECT_THAT(check.out, HasSubstr("  Warning: Ann Lee is online now (node 2 in ./USERON.BBS)"));
    EXPECT_THAT(check.out, testing::Not(HasSubstr("node 3")));
    EXPECT_THAT(check.out, testing::Not(HasSubstr("node 5")));  // Ann's second entry

    // Logged off: the next night moves and tells them.
    board.WriteFile(c.file, UsersOnlineBytes({{"", 1}, {"", 2}}));
    const RunResult next = board.Run(kVelok);
    EXPECT_EQ(next.exit_code, 0);
    EXPECT_EQ(next.out,
              ConsoleOfRun(std::string(kProcessing) + UserUp("Ann Lee") + kPostUp + UserDown("Bob Wu") + kPostDown));
  }
}

// Deleted records and guest accounts in both directions: never moved, never
// told; the deleted one is in no ranking, the guest still is; the report
// lists every record.
TEST(BoardStates, DeletedAndGuestRecordsAreNeverMoved) {
  Board board;
  board.WriteCtl(std::string("LogFile velok.log\nUserBbsPath .\nMinSecurity 10\nMaxSecurity 100\nCallOnCredit 1\n"
                             "Security 30 5\nListFile VELOK.LST\nSortFile top.tpl TOP.BBS\n") +
                 kNoticeCtl);
  board.WriteNoticeFiles();
  board.WriteFile("top.tpl", "%B01N|%B02N|%B03N|%B04N|%B05N");
  board.WriteUsers({{.Name = "Del Up", .Security = 20, .Calls = 90, .Attribute = 0x01},
                    {.Name = "Gus Up", .Security = 20, .Calls = 80, .Attribute2 = 0x40},
                    {.Name = "Del Down", .Security = 50, .Attribute = 0x01},
                    {.Name = "Gil Down", .Security = 50, .Attribute2 = 0x40},
                    {.Name = "Cy Ng", .Security = 20, .Calls = 9},
                    // Other bits of the two bytes mark neither.
                    {.Name = "Ida Bits", .Security = 20, .Calls = 7, .Attribute = 0xFE, .Attribute2 = 0xBF}});
  const std::string users = board.Read("USERS.BBS");

  const RunResult r = board.Run(kVelok);

  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, ConsoleOfRun(std::string(kProcessing) + UserUp("Cy Ng") + kPostUp + UserUp("Ida Bits") + kPostUp +
                                " \xFE Generate TOP.BBS from top.tpl.\n"));
  EXPECT_EQ(ChangedOffsets(users, board.Read("USERS.BBS")),
            (std::vector<std::size_t>{4 * kRecordSize + kSecurityAt, 5 * kRecordSize + kSecurityAt}));
  EXPECT_EQ(board.Read("notices/down.jdx"), "");
  EXPECT_EQ(board.Read("TOP.BBS"), "Gus Up|Cy Ng|Ida Bits|Gil Down|");
  const std::string report = board.Read("VELOK.LST");
  for (const char* name : {"Del Up", "Gus Up", "Del Down", "Gil Down", "Cy Ng", "Ida Bits"}) {
    EXPECT_THAT(report, HasSubstr(name));
  }
}

}  // namespace
}  // namespace velok::test
