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
  EXPECT_EQ(r.exit_code, 0);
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
  EXPECT_EQ(r.err, " ! Definition error at line 2.\n" + after_log);
  // The unknown words and the lines before the LogFile line leave no trace.
  EXPECT_EQ(board.Read("velok.log"),
            LogStart("VELOK 1.22a") + Crlf(after_log + kRunLines + kShutdown));
}

TEST(ControlFile, TwoRunsAppendTwoPartsToOneLog) {
  Board board;
  board.WriteCtl("LogFile velok.log\nUserBbsPath .\n");
  board.WriteUsers({});
  ASSERT_EQ(board.Run(kVelok).exit_code, 0);
  const RunResult r = board.Run(kVelok16);
  ASSERT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  const auto part = [](const std::string& id) {
    return LogStart(id) + Crlf(kRunLines + " \xFE " + id + " shutdown.\n\n");
  };
  EXPECT_EQ(board.Read("velok.log"), part("VELOK 1.22a") + part("VELOK/16 1.22a"));
}

TEST(ControlFile, TwoLogFileLinesNamingOneFileKeepTimeOrder) {
  Board board;
  board.WriteCtl("LogFile velok.log\nMessageCredit\nLogFile velok.log\nCallOnCredit\nUserBbsPath .\n");
  board.WriteUsers({});
  const RunResult r = board.Run(kVelok);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(board.Read("velok.log"),
            LogStart("VELOK 1.22a") + Crlf(" ! MessageCredit setup error at line 2.\n") +
                LogStart("VELOK 1.22a") +
                Crlf(std::string(" ! CallOnCredit setup error at line 4.\n") + kRunLines + kShutdown));
}

TEST(ControlFile, SecondLogThatCannotOpenLeavesTheRunWithoutLog) {
  Board board;
  board.MakeDir("logs");  // a folder never opens as a file
  board.WriteCtl("LogFile first.log\nUserBbsPath .\nLogFile logs\nMessageCredit\n");
  board.WriteUsers({});
  const RunResult r = board.Run(kVelok);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, std::string(kBanner) + kReading + kRunLines + kShutdown);
  EXPECT_EQ(r.err, " ! Failed to open logs.\n ! MessageCredit setup error at line 4.\n");
  EXPECT_EQ(board.Read("first.log"), LogStart("VELOK 1.22a"));
}

TEST(ControlFile, TextModeDropsCarriageReturnsAndEndsAtCtrlZ) {
  Board board;
  board.WriteFile("VELOK.CTL", "UserBbsPath .\r\nBo\rgus 1\r\n\x1A" "MessageCredit\r\n");
  board.WriteUsers({});
  const RunResult r = board.Run(kVelok);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, std::string(kBanner) + kReading + " ! Unknown control file token (Bogus) at line 2.\n" +
                       kRunLines + kShutdown);
  EXPECT_EQ(r.err, "");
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
  board.WriteUsers({});
  const std::string beside = fs::canonical(program).parent_path().string() + "/VELOK.CTL";

  const RunResult r = board.Run(program.c_str(), {}, {.cwd = "work"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, std::string(kBanner) + " \xFE Reading control file [" + beside + "].\n" +
                       " ! Unknown control file token (Bogus) at line 2.\n"
                       " \xFE Open RemoteAccess database file [../USERS.BBS].\n"
                       " \xFE Processing....\n" +
                       kShutdown);

  // One in the current folder comes first.
  board.WriteFile("work/VELOK.CTL", Crlf("UserBbsPath ..\n"));
  const RunResult here = board.Run(program.c_str(), {}, {.cwd = "work"});
  EXPECT_EQ(here.exit_code, 0);
  EXPECT_THAT(here.out, HasSubstr(kReading));
  EXPECT_THAT(here.out, Not(HasSubstr("Bogus")));
}

TEST(ControlFile, MissingControlFileAbortsWithCodeOneOnStandardErrorOnly) {
  Board board;
  const std::string beside =
      std::filesystem::canonical(kVelok).parent_path().string() + "/VELOK.CTL";
  ASSERT_FALSE(std::filesystem::exists(beside));
  const RunResult r = board.Run(kVelok);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, std::string(kBanner) + " \xFE Reading control file [" + beside + "].\n");
  const std::string failed = "Failed to open control file [" + beside + "].\n";
  EXPECT_TRUE(EndsWithAbortLine(r.err, failed, "READCTL.CPP", false)) << r.err;
}

TEST(ControlFile, ControlFileThatIsAFolderIsChosenAndFailsToOpen) {
  Board board;
  board.MakeDir("VELOK.CTL");
  const RunResult r = board.Run(kVelok);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, std::string(kBanner) + kReading);
  const std::string failed = "Failed to open control file [VELOK.CTL].\n";
  EXPECT_TRUE(EndsWithAbortLine(r.err, failed, "READCTL.CPP", false)) << r.err;
}

}  // namespace
}  // namespace velok::test
