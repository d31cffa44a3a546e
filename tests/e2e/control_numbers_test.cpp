// Numbers in the control file, end to end: a value that is no number, or one
// out of its field's range, is a mistake of the control file. The night
// names its line, moves nobody and ends with exit code 1, and --check names
// the same line; a number written well (a comment glued to it, a sign) is
// taken as it stands.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/board.h"

namespace velok::test {
namespace {

using testing::HasSubstr;

// Ann (level 20, 9 calls) rises to 30 on this board and is told in "up";
// the bad or good line of each case comes last, as line 13.
constexpr char kCtl[] =
    "LogFile velok.log\n"
    "UserBbsPath .\n"
    "MinSecurity 10\n"
    "MaxSecurity 100\n"
    "CallOnCredit 1\n"
    "Security 30 5\n"
    "UpSecurityJAM up\n"
    "UpSecurityFile up.tpl\n"
    "DownSecurityJAM down\n"
    "DownSecurityFile down.tpl\n"
    "MailFromAka 2:335/100\n"
    "ListFile velok.lst\n";
constexpr char kHeldBack[] = " ! 1 control file mistake(s): this night writes no level and posts no notice.\n";

void WriteBoard(const Board& board, const std::string& last_line) {
  board.WriteCtl(kCtl + last_line + "\n");
  board.WriteUsers({{.Name = "Ann Lee", .Security = 20, .Calls = 9}});
  board.WriteFile("up.tpl", "Dear %N,\nyour level rose from %O to %S.\n");
  board.WriteFile("down.tpl", "Dear %N,\nyour level fell from %O to %S.\n");
  board.CreateCompleteJamBase("up");
  board.CreateCompleteJamBase("down");
}

TEST(ControlNumbers, ABadNumberHoldsTheNightBackAndCheckNamesItsLine) {
  const struct {
    const char* line;
    const char* diagnostic;  // nullptr: a good number, taken
    std::uint16_t level;     // Ann's level after the night
  } cases[] = {
      {"MinSecurity ten", " ! Definition error at line 13.\n", 20},
      {"MinSecurity 1O", " ! Definition error at line 13.\n", 20},  // a letter O
      {"MinSecurity O10", " ! Definition error at line 13.\n", 20},
      {"MinSecurity 10abc", " ! Definition error at line 13.\n", 20},
      {"MinSecurity -5", " ! Definition error at line 13.\n", 20},
      {"MaxSecurity 70000", " ! Definition error at line 13.\n", 20},
      {"MaxSecurity 65536", " ! Definition error at line 13.\n", 20},
      {"CallOnCredit 1O", " ! Definition error at line 13.\n", 20},
      {"UploadCredit 12abc", " ! Definition error at line 13.\n", 20},
      {"BaseCredit 2147483648", " ! Definition error at line 13.\n", 20},
      {"Security 70000 5", " ! Security definition error at line 13.\n", 20},
      {"Security 40 five", " ! Security definition error at line 13.\n", 20},
      {"Security 4O 5", " ! Security definition error at line 13.\n", 20},
      {"Security 40;5", " ! Security definition error at line 13.\n", 20},
      // Good forms: each is taken and the night runs as it says.
      {"MinSecurity 25;note", nullptr, 20},  // Ann below the managed range
      {"MaxSecurity 65535 ; the top", nullptr, 30},
      {"CallOnCredit +2", nullptr, 30},
      {"CallOnCredit -1", nullptr, 10},  // a score of -9 qualifies for no step
      {"Security 40 8;note", nullptr, 40},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    Board board;
    WriteBoard(board, c.line);
    const std::string users = board.Read("USERS.BBS");
    const std::string up = board.Read("up.jhr") + board.Read("up.jdt") + board.Read("up.jdx");
    const std::string down = board.Read("down.jhr") + board.Read("down.jdt") + board.Read("down.jdx");

    const RunResult check = board.Run(kVelok, {"--check"});
    const RunResult night = board.Run(kVelok);

    EXPECT_EQ(U16At(board.Read("USERS.BBS"), 450), c.level);
    if (c.diagnostic == nullptr) {
      EXPECT_EQ(night.exit_code, 0) << night.err;
      EXPECT_EQ(night.err, "");
      EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
      EXPECT_EQ(check.err, "");
      continue;
    }
    const std::string named = std::string(c.diagnostic) + kHeldBack;
    EXPECT_EQ(night.exit_code, 1);
    EXPECT_EQ(night.err, named);
    EXPECT_THAT(board.Read("velok.log"), HasSubstr(Crlf(named)));
    // The night held back: its log and report, and no level or notice.
    EXPECT_EQ(board.Read("USERS.BBS"), users);
    EXPECT_EQ(board.Read("up.jhr") + board.Read("up.jdt") + board.Read("up.jdx"), up);
    EXPECT_EQ(board.Read("down.jhr") + board.Read("down.jdt") + board.Read("down.jdx"), down);
    EXPECT_TRUE(board.Exists("velok.lst"));
    // --check gives the night's line and counts it.
    EXPECT_EQ(check.exit_code, 1);
    EXPECT_EQ(check.err, named);
    EXPECT_THAT(check.out, HasSubstr(" \xFE Check done: 1 problem"));
  }
}

}  // namespace
}  // namespace velok::test
