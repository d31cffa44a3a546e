// The control file as the programs read it: where it is found, what each bad
// line prints on which stream, and the log that a LogFile line opens.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/board.h"

namespace velok::test {
namespace {

using testing::HasSubstr;
using testing::Not;

// The console lines of a full run over an empty user file in the board itself.
const std::string kRunLines = std::string(kOpenUsers) + kProcessing;

// The date is fixed text, so every comparison built on this holds only while the programs run
// under that same clock time. Each opening of a log writes these two lines again, even when the
// file already has content.
std::string LogStart(const std::string& id) {
  return Crlf(" ------ Tue Dec 22 10:00:00 2026 ------\n \xFE " + id + " fire up.\n");
}

TEST(ControlFile, DiagnosticsReachTheirStreamsAndTheLogOnceOpen) {
  Board board;
  board.WriteCtl(
      "; settings of the test board\n"
      "ReportOnly maybe\n"
      "Bogus 1\n"
      "LogFile velok.log\n"
      "UserBbsPath .\n"
      "MessageCredit\n"
      "Security 10 ; threshold missing\n"
      "Hidden Sysop\n"
      "MailFromName \"unterminated\n"
      "SortFile top.tpl\n"
      "ProtectFlag E9\n"
      "Unknown=1\n"
      "Other value\n");
  board.WriteUsers({});
  const RunResult r = board.Run(kVelok);
  EXPECT_EQ(r.exit_code, 1);  // a control file with mistakes
  EXPECT_EQ(r.out, std::string(kBanner) + kReading +
                       " ! Unknown control file token (Bogus) at line 3.\n"
                       " ! Unknown control file token (Other) at line 13.\n" +
                       kRunLines + kShutdown);
  const std::string after_log =
      " ! MessageCredit setup error at line 6.\n"
      " ! Security definition error at line 7.\n"
      " ! Hidden name definition error at line 8.\n"
      " ! MailFromName definition error at line 9.\n"
      " ! SortFile definition error at line 10.\n"
      " ! Definition error at line 11.\n"
      " ! Unknown=1 setup error at line 12.\n";
  const std::string held = " ! 10 control file mistake(s): this night writes no level and posts no notice.\n";
  // No notice is set either: those users would be left for the next night.
  EXPECT_EQ(r.err, " ! Definition error at line 2.\n" + after_log + held + kNoticesNotSet);
  // An unattended night's log names every line to mend, in the order read:
  // those above the LogFile line right after its opening lines, the unknown
  // words among them, and all before the count.
  EXPECT_EQ(board.Read("velok.log"),
            LogStart("VELOK " VELOK_VERSION) +
                Crlf(" ! Definition error at line 2.\n ! Unknown control file token (Bogus) at line 3.\n" + after_log +
                     " ! Unknown control file token (Other) at line 13.\n" + held + kOpenUsers + kNoticesNotSet +
                     kProcessing + kShutdown));
}

// The lines read before the first log opens go into that log only: a second
// LogFile line's log gets the lines from its own line on; a LogFile line
// that cannot be opened passes them on to the next that can; the
// single-user mode logs them too.
TEST(ControlFile, MistakesAboveTheLogFileLineReachTheFirstLogThatOpens) {
  Board board;
  board.MakeDir("logs");
  board.WriteCtl(
      "Bogus 1\n"
      "LogFile nofolder/velok.log\n"
      "ReportOnly maybe\n"
      "LogFile logs/first.log\n"
      "MinSecurty 10\n"
      "LogFile logs/second.log\n"
      "CallOnCredit\n"
      "UserBbsPath .\n"
      "ReportFile user.tpl\n");
  board.WriteUsers({{.Name = "Ann Lee"}});
  board.WriteFile("user.tpl", "@N\r\n");
  const std::string first = Crlf(
      " ! Unknown control file token (Bogus) at line 1.\n"
      " ! Definition error at line 3.\n"
      " ! Unknown control file token (MinSecurty) at line 5.\n");
  const std::string second = Crlf(" ! CallOnCredit setup error at line 7.\n");
  const RunResult night = board.Run(kVelok);
  EXPECT_EQ(night.exit_code, 1);
  EXPECT_EQ(board.Read("logs/first.log"), LogStart("VELOK " VELOK_VERSION) + first);
  EXPECT_EQ(board.Read("logs/second.log"),
            LogStart("VELOK " VELOK_VERSION) + second +
                Crlf(" ! 4 control file mistake(s): this night writes no level and posts no notice.\n" +
                     std::string(kOpenUsers) + kNoticesNotSet + kProcessing + kShutdown));
  std::filesystem::remove(board.PathOf("logs/first.log"));
  std::filesystem::remove(board.PathOf("logs/second.log"));
  const RunResult single = board.Run(kVelok, {"0", "ANN.TXT", "0"});
  EXPECT_EQ(single.exit_code, 0);
  EXPECT_EQ(board.Read("logs/first.log"), LogStart("VELOK " VELOK_VERSION) + first);
  EXPECT_EQ(board.Read("logs/second.log").rfind(LogStart("VELOK " VELOK_VERSION) + second + Crlf(kOpenUsers), 0), 0u)
      << board.Read("logs/second.log");
}

// A first log that turns out to be a file the night reads (here the notice
// template) is refused as if it had not opened: it is left as it was, and
// the lines it took, those above its LogFile line among them, go into the
// log the night goes on with, once each and before the count, so that log
// still names every line to mend.
TEST(ControlFile, LinesOfALogRefusedLaterReachTheLogTheNightGoesOnWith) {
  Board board;
  board.WriteCtl(
      "Bogus 1\n"
      "LogFile up.tpl\n"
      "MinSecurty 10\n"
      "LogFile velok.log\n"
      "CallOnCredit\n"
      "UserBbsPath .\n"
      "UpSecurityFile up.tpl\n");
  board.WriteUsers({{.Name = "Ann Lee"}});
  board.WriteFile("up.tpl", "Dear @N.\r\n");
  const RunResult r = board.Run(kVelok);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(board.Read("up.tpl"), "Dear @N.\r\n");
  // What follows (the held notice directions, the walk) is the night's as
  // ever.
  const std::string log = board.Read("velok.log");
  EXPECT_EQ(log.rfind(LogStart("VELOK 1.22a") +
                          Crlf(" ! CallOnCredit setup error at line 5.\n"
                               " ! Unknown control file token (Bogus) at line 1.\n"
                               " ! Unknown control file token (MinSecurty) at line 3.\n"
                               " ! 3 control file mistake(s): this night writes no level and "
                               "posts no notice.\n") +
                          Crlf(kOpenUsers),
                      0),
            0u)
      << log;
  EXPECT_EQ(log.find("Bogus"), log.rfind("Bogus"));  // once
}

TEST(ControlFile, TwoRunsAppendTwoPartsToOneLog) {
  Board board;
  board.WriteCtl(std::string("LogFile velok.log\nUserBbsPath .\n") + kNoticeCtl);
  board.WriteNoticeFiles();
  board.WriteUsers({});
  ASSERT_EQ(board.Run(kVelok).exit_code, 0);
  const RunResult r = board.Run(kVelok16);
  ASSERT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  const auto part = [](const std::string& id) {
    return LogStart(id) + Crlf(kRunLines + " \xFE " + id + " shutdown.\n\n");
  };
  EXPECT_EQ(board.Read("velok.log"), part("VELOK " VELOK_VERSION) + part("VELOK/16 " VELOK_VERSION));
}

TEST(ControlFile, TwoLogFileLinesNamingOneFileKeepTimeOrder) {
  Board board;
  board.WriteCtl(std::string("LogFile velok.log\nMessageCredit\nLogFile velok.log\nCallOnCredit\nUserBbsPath .\n") +
                 kNoticeCtl);
  board.WriteNoticeFiles();
  board.WriteUsers({});
  const RunResult r = board.Run(kVelok);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(board.Read("velok.log"),
            LogStart("VELOK " VELOK_VERSION) + Crlf(" ! MessageCredit setup error at line 2.\n") +
                LogStart("VELOK " VELOK_VERSION) +
                Crlf(std::string(" ! CallOnCredit setup error at line 4.\n"
                                 " ! 2 control file mistake(s): this night writes no level and posts no notice.\n") +
                     kRunLines + kShutdown));
}

TEST(ControlFile, SecondLogThatCannotOpenLeavesTheRunWithoutLog) {
  Board board;
  board.MakeDir("logs");  // a folder never opens as a file
  board.WriteCtl(std::string("LogFile first.log\nUserBbsPath .\nLogFile logs\nMessageCredit\n") + kNoticeCtl);
  board.WriteNoticeFiles();
  board.WriteUsers({});
  const RunResult r = board.Run(kVelok);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, std::string(kBanner) + kReading + kRunLines + kShutdown);
  EXPECT_EQ(r.err,
            " ! Failed to open logs.\n ! MessageCredit setup error at line 4.\n"
            " ! 1 control file mistake(s): this night writes no level and posts no notice.\n");
  EXPECT_EQ(board.Read("first.log"), LogStart("VELOK " VELOK_VERSION));
}

// Line ends of every editor: CR LF, LF and a lone CR each end a line, a
// UTF-8 byte-order mark at the start is skipped, Ctrl-Z ends the file, and
// line numbers count past 32767. Each board's Security line must be read,
// or Ann (9 calls) would not be due to rise to 30; no notice is set, so she
// is left for the next night.
TEST(ControlFile, LineEndsOfEveryEditorMarkAndCtrlZ) {
  const std::string kTail = "MaxSecurity 100\rCallOnCredit 1\rSecurity 30 5\r";
  const struct {
    const char* name;
    std::string ctl;
    std::string out_lines, err;  // diagnostics
  } cases[] = {
      {"CR LF", "UserBbsPath .\r\nMaxSecurity 100\r\nCallOnCredit 1\r\nSecurity 30 5\r\n", "", ""},
      {"CR only", "UserBbsPath .\r" + kTail, "", ""},
      {"byte-order mark", "\xEF\xBB\xBFUserBbsPath .\n" + kTail, "", ""},
      {"mark and CR LF", "\xEF\xBB\xBFUserBbsPath .\r\nMaxSecurity 100\r\nCallOnCredit 1\r\nSecurity 30 5\r\n", "", ""},
      {"a lone CR splits a word",
       "UserBbsPath .\r" + kTail +
           "Bo\rgus 1\r\n\x1A"
           "MessageCredit\r\n",
       " ! Unknown control file token (gus) at line 6.\n",
       " ! Bo setup error at line 5.\n ! 2 control file mistake(s): this night writes no level and posts no notice.\n"},
      {"line 40000", std::string(39999, '\n') + "Bogus\rUserBbsPath .\r" + kTail, "",
       " ! Bogus setup error at line 40000.\n"
       " ! 1 control file mistake(s): this night writes no level and posts no notice.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Board board;
    board.WriteFile("VELOK.CTL", c.ctl);
    board.WriteUsers({{.Name = "Ann", .Security = 20, .Calls = 9}});
    const RunResult r = board.Run(kVelok);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out.substr(0, r.out.find(kOpenUsers)), std::string(kBanner) + kReading + c.out_lines);
    EXPECT_EQ(r.err, c.err + kNoticesNotSet);
    EXPECT_THAT(r.out, HasSubstr("    User : Ann                                 left for the next night.\n"));
    EXPECT_EQ(U16At(board.Read("USERS.BBS"), 450), 20);
  }
}

TEST(ControlFile, FoundBesideTheProgramWhenTheFolderHasNone) {
  Board board;
  namespace fs = std::filesystem;
  board.MakeDir("bin");
  board.MakeDir("work");
  const fs::path program = board.PathOf("bin/keeper");  // the program's own name plays no part
  fs::copy_file(kVelok, program);
  fs::permissions(program, fs::perms::owner_all);
  board.WriteFile("bin/VELOK.CTL", Crlf("UserBbsPath ..\nBogus 1\n"));
  constexpr char kHeldBack[] = " ! 1 control file mistake(s): this night writes no level and posts no notice.\n";
  board.WriteUsers({});
  const std::string beside = fs::canonical(program).parent_path().string() + "/VELOK.CTL";

  const RunResult r = board.Run(program.c_str(), {}, {.cwd = "work"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, std::string(kHeldBack) + kNoticesNotSet);
  EXPECT_EQ(r.out, std::string(kBanner) + " \xFE Reading control file [" + beside + "].\n" +
                       " ! Unknown control file token (Bogus) at line 2.\n"
                       " \xFE Open RemoteAccess database file [../USERS.BBS].\n"
                       " \xFE Processing....\n" +
                       kShutdown);

  // One in the current folder comes first.
  board.WriteFile("work/VELOK.CTL",
                  Crlf("UserBbsPath ..\nUpSecurityJAM ../notices/up\nUpSecurityFile ../notices/up.tpl\n"
                       "DownSecurityJAM ../notices/down\nDownSecurityFile ../notices/down.tpl\n"));
  board.WriteNoticeFiles();
  const RunResult here = board.Run(program.c_str(), {}, {.cwd = "work"});
  EXPECT_EQ(here.exit_code, 0);
  EXPECT_THAT(here.out, HasSubstr(kReading));
  EXPECT_THAT(here.out, Not(HasSubstr("Bogus")));
}

TEST(ControlFile, MissingControlFileAbortsWithCodeOneOnStandardErrorOnly) {
  Board board;
  const std::string beside = std::filesystem::canonical(kVelok).parent_path().string() + "/VELOK.CTL";
  ASSERT_FALSE(std::filesystem::exists(beside));
  const RunResult r = board.Run(kVelok);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, std::string(kBanner) + " \xFE Reading control file [" + beside + "].\n");
  // Both places looked in, as real paths without a trailing separator.
  const std::string failed = "No VELOK.CTL in the current folder (" + std::filesystem::canonical(board.Dir()).string() +
                             ") nor beside the program (" + std::filesystem::canonical(kVelok).parent_path().string() +
                             ").\n" + "Failed to open control file [" + beside + "].\n";
  EXPECT_TRUE(EndsWithAbortLine(r.err, failed, "READCTL.CPP", false)) << r.err;
}

// Run from a folder reached through a link, the folders are named as they
// really are; the program found through a link too.
TEST(ControlFile, MissingControlFileNamesTheRealFolders) {
  Board board;
  board.MakeDir("real/work");
  board.MakeSymlink("here", "real/work");
  board.MakeSymlink("velok", kVelok);
  const RunResult r = board.Run(board.PathOf("velok").c_str(), {}, {.cwd = "here"});
  EXPECT_EQ(r.exit_code, 1);
  const std::string expected =
      "No VELOK.CTL in the current folder (" + std::filesystem::canonical(board.PathOf("real/work")).string() +
      ") nor beside the program (" + std::filesystem::canonical(kVelok).parent_path().string() + ").\n";
  EXPECT_EQ(r.err.rfind(expected, 0), 0u) << r.err;
}

// Started in a folder that was removed meanwhile, the current folder is
// named as the system knows it, removed, never as the root folder: a folder
// that has no path is not "/".
TEST(ControlFile, MissingControlFileNamesARemovedCurrentFolderAsRemoved) {
  Board board;
  board.MakeDir("gone");
  RunOptions options;
  options.tracer = {"/bin/sh", "-c", "cd gone && rmdir ../gone && exec \"$@\"", "sh"};
  const RunResult r = board.Run(kVelok, {}, options);
  EXPECT_EQ(r.exit_code, 1);
  const std::string expected =
      "No VELOK.CTL in the current folder (" + std::filesystem::canonical(board.Dir()).string() +
      "/gone (deleted)) nor beside the program (" + std::filesystem::canonical(kVelok).parent_path().string() + ").\n";
  EXPECT_EQ(r.err.rfind(expected, 0), 0u) << r.err;
}

TEST(ControlFile, ControlFileThatIsAFolderIsChosenAndFailsToOpen) {
  Board board;
  // The search accepts a folder of this name as found, so the program does not go on to look
  // beside itself, and both messages name the plain VELOK.CTL.
  board.MakeDir("VELOK.CTL");
  const RunResult r = board.Run(kVelok);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, std::string(kBanner) + kReading);
  const std::string failed = "Failed to open control file [VELOK.CTL].\n";
  EXPECT_TRUE(EndsWithAbortLine(r.err, failed, "READCTL.CPP", false)) << r.err;
}

// A control file beside the program that cannot be opened was found: the
// line names it alone, not the folders.
TEST(ControlFile, ControlFileBesideTheProgramThatIsAFolderFailsToOpen) {
  Board board;
  namespace fs = std::filesystem;
  board.MakeDir("bin/VELOK.CTL");
  board.MakeDir("work");
  const fs::path program = board.PathOf("bin/velok");
  fs::copy_file(kVelok, program);
  fs::permissions(program, fs::perms::owner_all);
  const RunResult r = board.Run(program.c_str(), {}, {.cwd = "work"});
  EXPECT_EQ(r.exit_code, 1);
  const std::string failed =
      "Failed to open control file [" + fs::canonical(program).parent_path().string() + "/VELOK.CTL].\n";
  EXPECT_TRUE(EndsWithAbortLine(r.err, failed, "READCTL.CPP", false)) << r.err;
}

}  // namespace
}  // namespace velok::test
