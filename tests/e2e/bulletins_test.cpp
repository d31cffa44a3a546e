// The ranking bulletins of a full run, filled after the walk.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "support/board.h"

namespace velok::test {
namespace {

using testing::HasSubstr;
using testing::Not;

// The sysop is hidden; Ann rises from 20 to 30 during the walk, Bob keeps 25.
void WriteRankedBoard(const Board& board, const std::string& extra_ctl) {
  // Calls are worth one point each here, so Ann's 60 pass the 50 that level 30 asks for, while
  // Bob's 40 reach just the catch-all step of 25 at -1000. MaxSecurity 100 leaves the Sysop's 255
  // out of the managed range.
  board.WriteCtl(
      "LogFile velok.log\nUserBbsPath .\nMinSecurity 10\nMaxSecurity 100\nCallOnCredit 1\n"
      "Security 30 50\nSecurity 25 -1000\nHidden \"SYSOP\"\nUpSecurityJAM up\nUpSecurityFile up.tpl\n"
      "DownSecurityJAM notices/down\nDownSecurityFile notices/down.tpl\n" +
      extra_ctl);
  board.WriteNoticeFiles();
  board.CreateJamBase("up");
  board.WriteFile("up.tpl", "Up to @S.\r\n");
  // The Sysop's 5000 calls would lead the calls ranking if the Hidden line, spelt SYSOP, did not
  // match regardless of case. The credits run opposite to the calls, Bob 3 over Ann -7, so a
  // bulletin that mixes up the two rankings shows it.
  board.WriteUsers({{.Name = "Sysop", .Security = 255, .Calls = 5000},
                    {.Name = "Ann Lee", .Security = 20, .Calls = 60, .Credit = -7},
                    {.Name = "Bob", .Security = 25, .Calls = 40, .Credit = 3}});
}

TEST(Bulletins, FillTheRankingsWithTheLevelsOfThisRun) {
  Board board;
  WriteRankedBoard(board, "SortFile top.tpl top.txt\n");
  // The widths 10, 5 and 4 make each row 19 characters, and #00 ends the padding before the last
  // line. The lower-case %b01n must work like %B01N, and the percent sign in "100%", with no code
  // after it, must stay as text.
  board.WriteFile("top.tpl",
                  "\xB1\xC6\xA6\xE6 %0 %1 (%2)\r\n"
                  "#10$<%b01n$>#05%B01B#04%B01S\r\n"
                  "#10$<%B02N$>#05%B02B#04%B02S\r\n"
                  "#10$<%B03N$>#05%B03B#04%B03S\r\n"
                  "#00Most credit: %G01N (%G01G), least: %G02N (%G02G). 100%\r\n");
  const RunResult r = board.Run(kVelok);
  EXPECT_EQ(r.exit_code, 0);
  // With the Sysop hidden there is no third caller, so that row is 19 blanks rather than a shorter
  // line. Ann's 30 is the level this same run gave her.
  EXPECT_EQ(board.Read("top.txt"), "\xB1\xC6\xA6\xE6 Dec 22 2026 10:00:00 (VELOK " VELOK_VERSION
                                   ")\r\n"
                                   "Ann Lee      60  30\r\n"
                                   "Bob          40  25\r\n"
                                   "                   \r\n"
                                   "Most credit: Bob (3), least: Ann Lee (-7). 100%\r\n");
  EXPECT_THAT(r.out, HasSubstr(" \xFE Generate top.txt from top.tpl.\n \xFE VELOK " VELOK_VERSION " shutdown.\n"));
  EXPECT_THAT(board.Read("velok.log"), HasSubstr(" \xFE Generate top.txt from top.tpl.\r\n"));
}

TEST(Bulletins, TwoPairsWithTheSameOutputLeaveTheSecond) {
  Board board;
  WriteRankedBoard(board, "SortFile a.tpl same.txt\nSortFile b.tpl same.txt\n");
  // The first text is the longer one, so a second write that did not cut the file first would
  // leave a tail behind "second Bob".
  board.WriteFile("a.tpl", "first %B01N, a longer text than the second\r\n");
  board.WriteFile("b.tpl", "second %B02N\r\n");
  const RunResult r = board.Run(kVelok);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(board.Read("same.txt"), "second Bob\r\n");
  EXPECT_THAT(r.out, HasSubstr(" \xFE Generate same.txt from a.tpl.\n \xFE Generate same.txt from b.tpl.\n"));
}

TEST(Bulletins, MissingTemplateAbortsAndKeepsTheEarlierBulletins) {
  for (const std::string missing : {"missing.tpl", "folder"}) {
    SCOPED_TRACE(missing);
    Board board;
    board.MakeDir("folder");
    // The failing pair stands in the middle: a.txt shows that the pair before it was finished, and
    // c.txt, whose template is good, that nothing after it was tried.
    WriteRankedBoard(board, "SortFile a.tpl a.txt\nSortFile " + missing + " b.txt\nSortFile a.tpl c.txt\n");
    board.WriteFile("a.tpl", "%B01N\r\n");
    const RunResult r = board.Run(kVelok);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(board.Read("a.txt"), "Ann Lee\r\n");
    EXPECT_FALSE(board.Exists("b.txt"));
    EXPECT_FALSE(board.Exists("c.txt"));
    const std::string message = "Failed to open " + missing + ".\n";
    EXPECT_TRUE(EndsWithAbortLine(r.err, message, "BULLETINS.CPP", false)) << r.err;
    const std::string log = board.Read("velok.log");
    // The log is cut from the message onward, so the abort line is looked for right behind this
    // message and not behind some earlier text.
    const std::size_t at = log.find(Crlf(message));
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_TRUE(EndsWithAbortLine(log.substr(at), Crlf(message), "BULLETINS.CPP", true)) << log;
    EXPECT_THAT(r.out, Not(HasSubstr("shutdown")));
    // The Sysop's record comes first, so Ann's level lies one record further on; 0x1E is 30.
    EXPECT_EQ(board.Read("USERS.BBS").substr(kRecordSize + 450, 1), "\x1E");  // Ann's 30 is kept
  }
}

TEST(Bulletins, OutputThatCannotBeCreatedAbortsBeforeItsGenerateLine) {
  Board board;
  // The template is readable and nodir is not created, so the output is what fails. The missing
  // Generate line shows that the output is opened before that line is printed.
  WriteRankedBoard(board, "SortFile a.tpl nodir/a.txt\n");
  board.WriteFile("a.tpl", "%B01N\r\n");
  const RunResult r = board.Run(kVelok);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_TRUE(EndsWithAbortLine(r.err, "Failed to open nodir/a.txt.\n", "BULLETINS.CPP", false)) << r.err;
  EXPECT_THAT(r.out, Not(HasSubstr("Generate")));
}

TEST(Bulletins, AWidthSetInANoticeTemplateCarriesIntoTheBulletins) {
  Board board;
  board.WriteCtl(
      "UserBbsPath .\nMinSecurity 10\nMaxSecurity 100\nCallOnCredit 1\nSecurity 30 5\n"
      "UpSecurityFile up.tpl\nUpSecurityJAM MAIL/UP\nSortFile top.tpl top.txt\n"
      "DownSecurityJAM notices/down\nDownSecurityFile notices/down.tpl\n");
  board.WriteNoticeFiles();
  board.WriteUsers({{.Name = "Ann", .Security = 20, .Calls = 9}});
  board.CreateJamBase("MAIL/UP");
  // The width of 6 is set here and not reset. The bulletin's template sets none, yet "Ann" and
  // "30" both come out padded to 6, which needs this notice to be rendered before the bulletin.
  board.WriteFile("up.tpl", "#06$>You are now at level %S.\r\n");
  board.WriteFile("top.tpl", "[%B01N][%B01S]\r\n");
  const RunResult r = board.Run(kVelok);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_THAT(r.out, HasSubstr("    Post Message in 'MAIL/UP'.\n"));
  EXPECT_EQ(board.Read("top.txt"), "[   Ann][    30]\r\n");
}

}  // namespace
}  // namespace velok::test
