// --help and --version: what they print, and that they read, create and
// change nothing; every other argument list keeps its meaning.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/board.h"

namespace velok::test {
namespace {

using testing::HasSubstr;

constexpr char kUsage[] =
    "Usage: velok                     a night: walk USERS.BBS, move the users'\n"
    "                                 security levels, post the notices, write\n"
    "                                 the report and the ranking bulletins\n"
    "       velok RECORD OUTPUT ANSI  expand ReportFile (ANSI 0) or ANSIReportFile\n"
    "                                 for record RECORD (0 is the first) into\n"
    "                                 the file OUTPUT; changes nothing\n"
    "       velok --check             check VELOK.CTL and every file a night would\n"
    "                                 use; changes nothing\n"
    "       velok --version           show the program's name and version\n"
    "       velok --help              show this text (also -h, -? or /?)\n"
    "An option works only on its own; any other arguments mean a night.\n"
    "VELOK.CTL is read from the current folder, else from the program's folder.\n"
    "More in the manual: man velok (and man velok.ctl for the control file).\n";

// A board whose night would write a log, a report and a bulletin and raise
// Ann's level.
void WriteBusyBoard(const Board& board) {
  board.WriteCtl(
      "LogFile velok.log\nUserBbsPath .\nListFile VELOK.LST\nSortFile top.tpl TOP.BBS\n"
      "MaxSecurity 100\nCallOnCredit 1\nSecurity 30 5\n");
  board.WriteUsers({{.Name = "Ann Lee", .Security = 20, .Calls = 9}});
  board.WriteFile("top.tpl", "Top callers\r\n");
}

TEST(Options, PrintTheirTextAndTouchNothing) {
  const struct {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"--version"}, kBanner},
      {{"--help"}, std::string(kBanner) + kUsage},
      {{"-h"}, std::string(kBanner) + kUsage},
      {{"-?"}, std::string(kBanner) + kUsage},
      {{"/?"}, std::string(kBanner) + kUsage},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    Board board;
    WriteBusyBoard(board);
    const BoardState before = board.State();
    const RunResult r = board.Run(kVelok, c.args);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(board.State(), before);  // no log, no report, no level written
  }
}

TEST(Options, WorkWithoutAnyControlFile) {
  Board board;
  for (const char* option : {"--version", "--help"}) {
    const RunResult r = board.Run(kVelok, {option});
    EXPECT_EQ(r.exit_code, 0) << option;
    EXPECT_EQ(r.err, "") << option;
  }
}

TEST(Options, SixteenBitBuildNamesItself) {
  Board board;
  const std::string banner =
      "VELOK/16 1.22a, Velokeeper\n"
      "                Copyright (C) The Velokeeper authors\n";
  EXPECT_EQ(board.Run(kVelok16, {"--version"}).out, banner);
  const RunResult r = board.Run(kVelok16, {"--help"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out.rfind(banner + "Usage: velok16                     a night:", 0), 0u) << r.out;
  EXPECT_THAT(r.out, HasSubstr("\n       velok16 --help              show this text"));
}

// A word that only looks like an option, an option among other arguments and
// three options are the night and the single-user mode as before.
TEST(Options, OnlyTheOneArgumentIsAnOption) {
  const struct {
    std::vector<std::string> args;
    bool night;
  } cases[] = {
      {{"--helpme"}, true},         {{"--HELP"}, true},  {{"-H"}, true}, {{"--version", "--help"}, true},
      {{"help"}, true},             {{"--version", "1", "2", "3"}, true}, {{"--CHECK"}, true},
      {{"--check", "--check"}, true},
      {{"--help", "--help", "--help"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " (" + std::to_string(c.args.size()) + " arguments)");
    Board board;
    WriteBusyBoard(board);
    const RunResult r = board.Run(kVelok, c.args);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_THAT(r.out, HasSubstr(kOpenUsers));
    EXPECT_TRUE(board.Exists("velok.log"));
    EXPECT_EQ(r.out.find(kProcessing) != std::string::npos, c.night) << r.out;
    EXPECT_EQ(board.Exists("TOP.BBS"), c.night);
  }
}

}  // namespace
}  // namespace velok::test
