// A sysop's slips never make a night change the board: a control file with
// mistakes holds the night back, board text cannot forge a log line, and an
// exit code of 0 means the night did all it was asked.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/board.h"
#include "support/rows.h"

namespace velok::test {
namespace {

using testing::HasSubstr;
using testing::Not;

constexpr char kHeldBack[] = " ! 1 control file mistake(s): this night writes no level and posts no notice.\n";
constexpr char kAnnUp[] = "    User : Ann Lee                             security 20 upto 30.\n";

// A board whose night raises Ann from 20 to 30 and posts her notice, writing
// a log, the report and a bulletin; |extra| lines come last.
void WriteRaisingBoard(const Board& board, const std::string& extra = "") {
  board.WriteCtl(
      "LogFile velok.log\nUserBbsPath .\nListFile VELOK.LST\nSortFile top.tpl TOP.BBS\n"
      "MinSecurity 10\nMaxSecurity 100\nCallOnCredit 1\nSecurity 30 5\n"
      "UpSecurityJAM mail/up\nUpSecurityFile up.tpl\nDownSecurityJAM mail/up\nDownSecurityFile up.tpl\n"
      "ReportFile up.tpl\n" +
      extra);
  board.WriteUsers({{.Name = "Ann Lee", .Security = 20, .Calls = 9}});
  board.CreateCompleteJamBase("mail/up");
  board.WriteFile("up.tpl", "Dear %N, now %S.\r\n");
  board.WriteFile("top.tpl", "Top: %B01N\r\n");
}

// With the board's own step, the 201st step is the last of these.
std::string TwoHundredSecurityLines() {
  std::string many;
  for (int i = 0; i < 200; ++i) many += "Security 20 90\n";
  return many;
}

TEST(HeldBack, CorrectBoardRaisesPostsAndEndsWithZero) {
  Board board;
  WriteRaisingBoard(board);
  const RunResult r = board.Run(kVelok);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(U16At(board.Read("USERS.BBS"), 450), 30);
  EXPECT_THAT(r.out, HasSubstr(std::string(kAnnUp) + "    Post Message in 'mail/up'.\n"));
}

// Each mistake of the control file: the night still logs Ann's move and
// writes the report and the bulletin, but writes no level and posts no
// notice; it says so once, after the line's own diagnostic, and ends with 1.
TEST(HeldBack, EachMistakeWritesNoLevelAndPostsNoNotice) {
  const struct {
    std::string line;
    std::string out, err;  // the line's diagnostic
  } cases[] = {
      {"MinSecurty 10", " ! Unknown control file token (MinSecurty) at line 14.\n", ""},
      {"ReportOnyl Yes", " ! Unknown control file token (ReportOnyl) at line 14.\n", ""},
      {"ReportOnly 1", "", " ! Definition error at line 14.\n"},
      {"MessageCredit", "", " ! MessageCredit setup error at line 14.\n"},
      {"MessageCredit ; two", "", " ! MessageCredit setup error at line 14.\n"},
      {"Security 40", "", " ! Security definition error at line 14.\n"},
      {"ProtectFlag E9", "", " ! Definition error at line 14.\n"},
      {"Hidden Sysop", "", " ! Hidden name definition error at line 14.\n"},
      {"MailFromName \"Robot", "", " ! MailFromName definition error at line 14.\n"},
      {"SortFile top.tpl", "", " ! SortFile definition error at line 14.\n"},
      {"ListFile " + std::string(256, 'x'), "", " ! Definition error at line 14.\n"},
      {TwoHundredSecurityLines(), "", " ! Security too many definition.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line.substr(0, 40));
    Board board;
    WriteRaisingBoard(board, c.line + "\n");
    const std::string jhr = board.Read("mail/up.jhr");
    const RunResult r = board.Run(kVelok);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, c.err + kHeldBack);
    EXPECT_EQ(r.out, std::string(kBanner) + kReading + c.out + kOpenUsers + kProcessing + kAnnUp +
                         " \xFE Generate TOP.BBS from top.tpl.\n" + kShutdown);
    EXPECT_THAT(board.Read("velok.log"), HasSubstr(Crlf(kHeldBack) + Crlf(kOpenUsers)));
    EXPECT_EQ(U16At(board.Read("USERS.BBS"), 450), 20);
    EXPECT_EQ(board.Read("mail/up.jhr"), jhr);
    EXPECT_EQ(board.Read("mail/up.jdt"), "");
    EXPECT_THAT(board.Read("VELOK.LST"), HasSubstr("Ann Lee"));
    EXPECT_EQ(board.Read("TOP.BBS"), "Top: Ann Lee\r\n");
  }
}

// The single-user mode changes nothing anyway: it is not held back.
TEST(HeldBack, SingleUserModeIsNotAffected) {
  Board board;
  WriteRaisingBoard(board, "Bogus 1\n");
  const RunResult r = board.Run(kVelok, {"0", "ANN.TXT", "0"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(board.Read("ANN.TXT"), "Dear Ann Lee, now 20.\r\n");
}

// A user name (or a path) holding control bytes shows them as '?' in console
// and log lines, so it cannot write a line of its own; the report and the
// notice keep the name's bytes.
TEST(BoardText, ControlBytesShowAsQuestionMarksInConsoleAndLogLines) {
  Board board;
  WriteRaisingBoard(board);
  const std::string name = "Ann\r\n    Post Message in 'x'.\x1B";
  board.WriteUsers({{.Name = name, .Security = 20, .Calls = 9}});
  const RunResult r = board.Run(kVelok);
  EXPECT_EQ(r.exit_code, 0);
  const std::string shown_name = "Ann??    Post Message in 'x'.?";
  const std::string shown = UserMoved(shown_name, 20, 30);
  EXPECT_THAT(r.out, HasSubstr(shown));
  EXPECT_THAT(board.Read("velok.log"), HasSubstr(Crlf(shown)));
  EXPECT_THAT(board.Read("velok.log"), Not(HasSubstr("\r\n    Post Message in 'x'")));
  EXPECT_THAT(board.Read("VELOK.LST"), HasSubstr(name));
  EXPECT_THAT(board.Read("mail/up.jdt"), HasSubstr("Dear " + name));
}

// The line of each level moved pads the name to its 35 columns (a name of
// all 35 takes none) and spells both levels out, five digits included, in
// the console and in the log.
TEST(BoardText, LevelMovedLinesPadTheNameAndSpellBothLevels) {
  Board board;
  WriteRaisingBoard(board, "MaxSecurity 65535\n");
  const std::string longest(35, 'L');
  const std::string one_short = std::string(34, 'S');
  board.WriteUsers({{.Name = "Ann Lee", .Security = 20, .Calls = 9},
                    {.Name = one_short, .Security = 65535},
                    {.Name = longest, .Security = 100, .Calls = 9},
                    {.Name = "Bo", .Security = 10000}});
  const RunResult r = board.Run(kVelok);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const std::string walk = UserMoved("Ann Lee", 20, 30) + "    Post Message in 'mail/up'.\n" +
                           UserMoved(one_short, 65535, 10) + "    Post Message in 'mail/up'.\n" +
                           UserMoved(longest, 100, 30) + "    Post Message in 'mail/up'.\n" +
                           UserMoved("Bo", 10000, 10) + "    Post Message in 'mail/up'.\n";
  EXPECT_THAT(r.out, HasSubstr(std::string(kProcessing) + walk));
  EXPECT_THAT(board.Read("velok.log"), HasSubstr(Crlf(std::string(kProcessing) + walk)));
}

TEST(BoardText, ControlBytesOfTheControlFileShowAsQuestionMarks) {
  Board board;
  WriteRaisingBoard(board, "Bo\x1B[2Jgus 1\nListFile \x07x\x7F/r.lst\n");
  const RunResult r = board.Run(kVelok);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_THAT(r.out, HasSubstr(" ! Unknown control file token (Bo?[2Jgus) at line 14.\n"));
  EXPECT_THAT(r.err, HasSubstr("Failed to open ?x?/r.lst.\n"));
}

// An output that is a FIFO nobody reads fails as its open failure at once,
// instead of holding the night forever (the tracer would end a run that
// waited, with its own exit code 124), after a line naming the setting.
TEST(FifoOutput, WithoutReaderFailsAtOnce) {
  const struct {
    const char* fifo;
    std::vector<std::string> args;
    int exit_code;
    std::string err;  // before any abort line
  } cases[] = {
      {"velok.log", {}, 0, " ! LogFile velok.log is a FIFO with no reader.\n ! Failed to open velok.log.\n"},
      {"VELOK.LST", {}, 1, "ListFile VELOK.LST is a FIFO with no reader.\nFailed to open VELOK.LST.\n"},
      {"TOP.BBS", {}, 1, "SortFile output TOP.BBS is a FIFO with no reader.\nFailed to open TOP.BBS.\n"},
      {"ANN.TXT", {"0", "ANN.TXT", "0"}, 1, "Output ANN.TXT is a FIFO with no reader.\nFailed to open ANN.TXT.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fifo);
    Board board;
    WriteRaisingBoard(board);
    board.MakeFifo(c.fifo);
    RunOptions options;
    options.tracer = {"timeout", "10"};
    const RunResult r = board.Run(kVelok, c.args, options);
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.err.substr(0, c.err.size()), c.err);
  }
}

// Every output of the night against every file it reads or a base holds:
// the output fails as its own open failure, after a line naming the setting
// and the file it would overwrite, and the file stays byte for byte as it
// was. The log, open before the whole control file is known, is cut back.
// --check, asked first, names the same file as a problem (the single-user
// output is no setting, so it is the night's alone).
struct RefusedOutput {
  std::string ctl;                // after the board's lines
  std::vector<std::string> args;  // the single-user mode when given
  const char* input;              // the file that must stay as it was
  std::string err;                // before any abort line
  const char* source;             // the abort's source; empty: no abort
};

const std::vector<RefusedOutput>& RefusedOutputs() {
  static const std::vector<RefusedOutput> cases = {
      {"ListFile USERS.BBS",
       {},
       "USERS.BBS",
       "ListFile USERS.BBS would overwrite the user file ./USERS.BBS.\nFailed to open USERS.BBS.\n",
       "REPORT.CPP"},
      {"ListFile velok.ctl",
       {},
       "VELOK.CTL",
       "ListFile velok.ctl would overwrite the control file VELOK.CTL.\nFailed to open velok.ctl.\n",
       "REPORT.CPP"},
      {"ListFile up.tpl",
       {},
       "up.tpl",
       "ListFile up.tpl would overwrite the raise notice template up.tpl.\nFailed to open up.tpl.\n",
       "REPORT.CPP"},
      {"ListFile top.tpl",
       {},
       "top.tpl",
       "ListFile top.tpl would overwrite the bulletin template top.tpl.\nFailed to open top.tpl.\n",
       "REPORT.CPP"},
      {"ListFile MAIL/UP.JHR",
       {},
       "mail/up.jhr",
       "ListFile MAIL/UP.JHR would overwrite JAM base file mail/up.jhr.\nFailed to open MAIL/UP.JHR.\n",
       "REPORT.CPP"},
      {"ListFile index.lnk",
       {},
       "mail/new.jdx",
       "ListFile index.lnk would overwrite JAM base file mail/new.jdx.\nFailed to open index.lnk.\n",
       "REPORT.CPP"},
      {"ListFile mail/new.jdx",
       {},
       "mail/new.jdx",
       "ListFile mail/new.jdx would overwrite JAM base file mail/new.jdx.\nFailed to open mail/new.jdx.\n",
       "REPORT.CPP"},
      {"SortFile top.tpl top.tpl",
       {},
       "top.tpl",
       "SortFile output top.tpl would overwrite the bulletin template top.tpl.\nFailed to open top.tpl.\n",
       "BULLETINS.CPP"},
      {"SortFile TOP.BBS top.tpl",
       {},
       "top.tpl",
       "SortFile output top.tpl would overwrite the bulletin template top.tpl.\nFailed to open top.tpl.\n",
       "BULLETINS.CPP"},
      // A pair's own template, which no other pair reads.
      {"SortFile own.tpl own.tpl",
       {},
       "own.tpl",
       "SortFile output own.tpl would overwrite the bulletin template own.tpl.\nFailed to open own.tpl.\n",
       "BULLETINS.CPP"},
      {"SortFile top.tpl users.lnk",
       {},
       "USERS.BBS",
       "SortFile output users.lnk would overwrite the user file ./USERS.BBS.\nFailed to open users.lnk.\n",
       "BULLETINS.CPP"},
      {"",
       {"0", "VELOK.CTL", "0"},
       "VELOK.CTL",
       "Output VELOK.CTL would overwrite the control file VELOK.CTL.\nFailed to open VELOK.CTL.\n",
       ""},
      {"",
       {"0", "mail/up.jdx", "0"},
       "mail/up.jdx",
       "Output mail/up.jdx would overwrite JAM base file mail/up.jdx.\nFailed to open mail/up.jdx.\n",
       ""},
      {"LogFile USERS.BBS",
       {},
       "USERS.BBS",
       " ! LogFile USERS.BBS would overwrite the user file ./USERS.BBS.\n ! Failed to open USERS.BBS.\n",
       ""},
      // Replaced by a later LogFile line, it had its opening lines already.
      {"LogFile USERS.BBS\nLogFile second.log",
       {},
       "USERS.BBS",
       " ! LogFile USERS.BBS would overwrite the user file ./USERS.BBS.\n ! Failed to open USERS.BBS.\n",
       ""},
      // Named again by another name: cut back to its length before the
      // first line, not lengthened to the one before the second.
      {"LogFile USERS.BBS\nLogFile ./USERS.BBS",
       {},
       "USERS.BBS",
       " ! LogFile USERS.BBS would overwrite the user file ./USERS.BBS.\n ! Failed to open USERS.BBS.\n"
       " ! LogFile ./USERS.BBS would overwrite the user file ./USERS.BBS.\n ! Failed to open ./USERS.BBS.\n",
       ""},
      {"LogFile up.tpl\nLogFile UP.TPL\nLogFile users.lnk",
       {},
       "up.tpl",
       " ! LogFile up.tpl would overwrite the raise notice template up.tpl.\n ! Failed to open up.tpl.\n"
       " ! LogFile UP.TPL would overwrite the raise notice template up.tpl.\n ! Failed to open UP.TPL.\n"
       " ! LogFile users.lnk would overwrite the user file ./USERS.BBS.\n ! Failed to open users.lnk.\n",
       ""},
      {"LogFile VELOK.CTL",
       {},
       "VELOK.CTL",
       " ! LogFile VELOK.CTL would overwrite the control file VELOK.CTL.\n ! Failed to open VELOK.CTL.\n",
       ""},
      {"LogFile up.tpl",
       {},
       "up.tpl",
       " ! LogFile up.tpl would overwrite the raise notice template up.tpl.\n ! Failed to open up.tpl.\n",
       ""},
      {"LogFile mail/up.jdt",
       {},
       "mail/up.jdt",
       " ! LogFile mail/up.jdt would overwrite JAM base file mail/up.jdt.\n ! Failed to open mail/up.jdt.\n",
       ""},
      {"LogFile mail/NEW.jdx",
       {},
       "mail/new.jdx",
       " ! LogFile mail/NEW.jdx would overwrite JAM base file mail/new.jdx.\n ! Failed to open mail/NEW.jdx.\n",
       ""},
  };
  return cases;
}

// Each output against each file is a row of its own, so ctest runs them side
// by side.
class OutputGuardRefuses : public testing::TestWithParam<std::size_t> {};

TEST_P(OutputGuardRefuses, NoOutputIsAnInputOrABaseFile) {
  const RefusedOutput& c = RefusedOutputs()[GetParam()];
  SCOPED_TRACE(c.ctl + testing::PrintToString(c.args));
  Board board;
  // ReportOnly, so that the files stay as they were whatever the night
  // does with the levels and notices.
  WriteRaisingBoard(board, "ReportOnly Yes\nDownSecurityJAM mail/new\n" + c.ctl + "\n");
  board.CreateJamBase("mail/new");  // only its .jhr: no message yet
  board.MakeSymlink("index.lnk", "mail/new.jdx");
  board.MakeSymlink("users.lnk", "USERS.BBS");
  board.WriteFile("own.tpl", "Own: %B01N\r\n");
  const std::string before = board.Read(c.input);
  if (c.args.empty()) {
    const std::size_t from = c.err.find("would overwrite ");
    const std::string refused = c.err.substr(from, c.err.find(".\n", from) - from);
    const RunResult check = board.Run(kVelok, {"--check"});
    EXPECT_EQ(check.exit_code, 1);
    EXPECT_THAT(check.out, HasSubstr(refused + " (")) << check.out;
  }
  const RunResult r = board.Run(kVelok, c.args);
  if (*c.source != '\0') {
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(EndsWithAbortLine(r.err, c.err, c.source, false)) << r.err;
  } else {
    // A log refused goes on without a log (exit code 0); a single-user
    // output refused ends the mode with exit code 1.
    EXPECT_EQ(r.exit_code, c.args.empty() ? 0 : 1);
    EXPECT_EQ(r.err, c.err);
  }
  EXPECT_EQ(board.Read(c.input), before);
}

INSTANTIATE_TEST_SUITE_P(OutputGuard, OutputGuardRefuses, testing::Range<std::size_t>(0, RefusedOutputs().size()),
                         [](const testing::TestParamInfo<std::size_t>& row) {
                           const RefusedOutput& c = RefusedOutputs()[row.param];
                           std::string words = c.ctl;
                           for (const std::string& arg : c.args) words += " " + arg;
                           return RowName(words);
                         });

// A log refused late that the run made itself is removed again: a missing
// notice template stays missing (its notice fails, instead of an empty notice
// being posted), also when a link led to it or a second LogFile line names
// it again by another name.
TEST(OutputGuard, RefusedLogThatTheRunMadeIsRemoved) {
  const struct {
    const char* lines;
    const char* first;  // the log the first refusal names
  } cases[] = {
      {"LogFile new.tpl\n", "new.tpl"},
      {"LogFile new.lnk\n", "new.lnk"},
      {"LogFile new.tpl\nLogFile NEW.TPL\n", "new.tpl"},
      {"LogFile new.lnk\nLogFile NEW.TPL\n", "new.lnk"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines);
    Board board;
    WriteRaisingBoard(board, std::string("UpSecurityFile new.tpl\n") + c.lines);
    board.MakeSymlink("new.lnk", "new.tpl");
    const RunResult r = board.Run(kVelok);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_THAT(r.err, HasSubstr(std::string(" ! LogFile ") + c.first +
                                 " would overwrite the raise notice template new.tpl.\n"));
    // The template is missing (the refused log was removed): the raise is held.
    EXPECT_THAT(r.err, HasSubstr(" ! No raise notice can be posted (raise notice template new.tpl is missing)"));
    EXPECT_THAT(r.out, HasSubstr(UserLeft("Ann Lee")));
    EXPECT_FALSE(board.Exists("new.tpl"));
    EXPECT_FALSE(board.Exists("NEW.TPL"));
    EXPECT_EQ(board.Read("mail/up.jdt"), "");
  }
}

// A chain of bulletins (one pair's output the next one's template) still works.
TEST(OutputGuard, ChainsOfBulletinsKeepWorking) {
  Board board;
  WriteRaisingBoard(board, "SortFile TOP.BBS TOP2.BBS\n");
  const RunResult r = board.Run(kVelok);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(board.Read("TOP2.BBS"), "Top: Ann Lee\r\n");
}

// A notice base whose file is the user file or the control file takes no
// notice: that notice fails as the file's open failure.
TEST(OutputGuard, NoNoticeGoesIntoTheUserOrControlFile) {
  for (const char* target : {"USERS.BBS", "VELOK.CTL"}) {
    SCOPED_TRACE(target);
    Board board;
    WriteRaisingBoard(board, "UpSecurityJAM mail/bad\n");
    board.CreateJamBase("mail/bad");
    board.MakeSymlink("mail/bad.jdt", std::string("../") + target);
    const std::string before = board.Read(target);
    const RunResult r = board.Run(kVelok);
    EXPECT_EQ(r.exit_code, 1);
    // Her notice failed, so Ann keeps her old level.
    EXPECT_THAT(r.out, HasSubstr(std::string(kAnnUp) + "  ERROR! Can't open 'mail/bad.jdt'.\n" + UserLeft("Ann Lee")));
    // Nothing appended or changed.
    EXPECT_EQ(board.Read(target), before);
  }
}

}  // namespace
}  // namespace velok::test
