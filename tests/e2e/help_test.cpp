// --help and --version: what they print, and that they read, create and
// change nothing; nor does any argument list that is not a command (a usage
// error), while no argument is a night and three the single-user mode.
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
    "       velok --plan              show what a night started now would do, user\n"
    "                                 by user; writes nothing\n"
    "       velok --version           show the program's name and version\n"
    "       velok --help              show this text (also -h, -? or /?)\n"
    "An option works only on its own; any other arguments are a usage error.\n"
    "Exit code 0: all done; 1: something failed or was left undone; 2: usage error.\n"
    "VELOK.CTL is read from the current folder, else from the program's folder.\n"
    "More in the manual: man velok (and man velok.ctl for the control file).\n";

// A board whose night would write a log, a report and a bulletin and raise
// Ann's level.
void WriteBusyBoard(const Board& board) {
  board.WriteCtl(
      "LogFile velok.log\nUserBbsPath .\nListFile VELOK.LST\nSortFile top.tpl TOP.BBS\n"
      "MaxSecurity 100\nCallOnCredit 1\nSecurity 30 5\n" +
      std::string(kNoticeCtl));
  board.WriteNoticeFiles();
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

// The one test that spells the version out: every other one takes the build's
// (VELOK_VERSION, from set(VELOK_VERSION ...) in CMakeLists.txt), so a new
// release changes this line and the documents that manual.version checks.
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

// A word that only looks like an option, an option among other arguments, a
// single-user call short of its ANSI switch and four or more arguments: first
// what could not be taken, then the banner and the usage, all on standard
// error, exit code 2, and not one file of the board read into a log, created
// or touched (bytes and times). A word within two letters of an option
// (case counted) names the nearest, the first of --help, --version, --check
// and --plan on a tie.
TEST(Options, EveryOtherArgumentListIsAUsageError) {
  const struct {
    std::vector<std::string> args;
    std::string mistake;
  } cases[] = {
      {{"--chek"}, "Unknown argument --chek: did you mean --check?\n"},
      {{"--helpme"}, "Unknown argument --helpme: did you mean --help?\n"},
      {{"--HELP"}, "Unknown argument --HELP.\n"},
      {{"--Help"}, "Unknown argument --Help: did you mean --help?\n"},
      {{"-H"}, "Unknown argument -H.\n"},
      {{"help"}, "Unknown argument help: did you mean --help?\n"},
      {{"-help"}, "Unknown argument -help: did you mean --help?\n"},
      {{"--versoin"}, "Unknown argument --versoin: did you mean --version?\n"},
      {{"version"}, "Unknown argument version: did you mean --version?\n"},
      {{"check"}, "Unknown argument check: did you mean --check?\n"},
      {{"chck"}, "Unknown argument chck.\n"},
      {{"--CHECK"}, "Unknown argument --CHECK.\n"},
      {{"--plna"}, "Unknown argument --plna: did you mean --plan?\n"},
      {{"--PLAN"}, "Unknown argument --PLAN.\n"},
      {{"--hel"}, "Unknown argument --hel: did you mean --help?\n"},
      {{"--heck"}, "Unknown argument --heck: did you mean --check?\n"},
      {{"--hexk"}, "Unknown argument --hexk: did you mean --help?\n"},  // two from --check too: a tie
      {{"--cehck"}, "Unknown argument --cehck: did you mean --check?\n"},
      {{"-x\x1b[2J"}, "Unknown argument -x?[2J.\n"},
      {{""}, "Unknown argument .\n"},
      {{"1"}, "Unknown argument 1.\n"},
      {{"--version", "--help"},
       "2 arguments: VELOK takes none (a night), one option, or three (RECORD OUTPUT ANSI).\n"},
      {{"--check", "--check"}, "2 arguments: VELOK takes none (a night), one option, or three (RECORD OUTPUT ANSI).\n"},
      {{"--plan", "--check"}, "2 arguments: VELOK takes none (a night), one option, or three (RECORD OUTPUT ANSI).\n"},
      {{"1", "ANN.TXT"}, "2 arguments: VELOK takes none (a night), one option, or three (RECORD OUTPUT ANSI).\n"},
      {{"1", "ANN.TXT", "0", "extra"},
       "4 arguments: VELOK takes none (a night), one option, or three (RECORD OUTPUT ANSI).\n"},
      {{"--version", "1", "2", "3"},
       "4 arguments: VELOK takes none (a night), one option, or three (RECORD OUTPUT ANSI).\n"},
      {{"--plan", "1", "2", "3"},
       "4 arguments: VELOK takes none (a night), one option, or three (RECORD OUTPUT ANSI).\n"},
      {{"1", "2", "3", "4", "5"},
       "5 arguments: VELOK takes none (a night), one option, or three (RECORD OUTPUT ANSI).\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    Board board;
    WriteBusyBoard(board);
    const BoardState before = board.State();
    for (const char* binary : {kVelok, kVelok16}) {
      const RunResult r = board.Run(binary, c.args);
      EXPECT_EQ(r.exit_code, 2);
      EXPECT_EQ(r.out, "");
      if (binary == kVelok) {
        EXPECT_EQ(r.err, c.mistake + kBanner + kUsage);
      } else {
        EXPECT_EQ(r.err.rfind(c.mistake + "VELOK/16 ", 0), 0u) << r.err;
      }
      EXPECT_EQ(board.State(), before);
    }
  }
}

// No argument is the night; exactly three, whatever the words, the
// single-user mode.
TEST(Options, NoArgumentIsANightAndThreeTheSingleUserMode) {
  const struct {
    std::vector<std::string> args;
    bool night;
  } cases[] = {
      {{}, true},
      {{"--help", "--help", "--help"}, false},
      {{"0", "ANN.TXT", "0"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    Board board;
    WriteBusyBoard(board);
    const RunResult r = board.Run(kVelok, c.args);
    // The single-user mode has no template set.
    EXPECT_EQ(r.exit_code, c.night ? 0 : 1);
    EXPECT_EQ(r.err, "");
    EXPECT_THAT(r.out, HasSubstr(kOpenUsers));
    EXPECT_TRUE(board.Exists("velok.log"));
    EXPECT_EQ(r.out.find(kProcessing) != std::string::npos, c.night) << r.out;
    EXPECT_EQ(board.Exists("TOP.BBS"), c.night);
  }
}

}  // namespace
}  // namespace velok::test
