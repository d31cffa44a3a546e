// The run as a whole: banner, control file, user file, walk, abort and shutdown.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "support/board.h"

namespace velok::test {
namespace {

// Ann is raised, Bob lowered; Cid is above the managed range, Dee protected,
// Eve below the range: those three keep their levels and get no "User :" line.
void WriteRaiseLowerBoard(const Board& board, bool report_only) {
  board.WriteCtl(std::string("LogFile velok.log\nUserBbsPath .\nMinSecurity 10\nMaxSecurity 100\n"
                             "CallOnCredit 1\nProtectFlag A1\nSecurity 30 5\nSecurity 20 -1\n") +
                 kNoticeCtl + (report_only ? "ReportOnly Yes\n" : ""));
  board.WriteNoticeFiles();
  board.WriteUsers({{.Name = "Ann Lee", .Security = 20, .Calls = 9, .Filler = 0x11},
                    {.Name = "Bob", .Security = 30, .Calls = 0, .Filler = 0x22},
                    {.Name = "Cid", .Security = 200, .Calls = 9},
                    {.Name = "Dee", .Security = 20, .Calls = 9, .Flags = {0x01, 0, 0, 0}},
                    {.Name = "Eve", .Security = 5, .Calls = 9}});
}

constexpr char kReportOnlyLine[] = " ! ReportOnly: this night writes no level and posts no notice.\n";

TEST(Walk, RaisesAndLowersEligibleUsersAndRewritesOnlyTheirSecurityBytes) {
  constexpr char kAnnUp[] = "    User : Ann Lee                             security 20 upto 30.\n";
  constexpr char kBobDown[] = "    User : Bob                                 security 30 downto 20.\n";
  const struct {
    bool report_only;
    int exit_code;
    std::string console;  // the lines between the open line and the shutdown
    std::string log;
    std::vector<std::size_t> changed;
  } cases[] = {
      {false,
       0,
       std::string(kProcessing) + kAnnUp + kPostUp + kBobDown + kPostDown,
       std::string(kProcessing) + kAnnUp + kPostUp + kBobDown + kPostDown,
       {450, kRecordSize + 450}},  // 20 <-> 30: the low bytes only
      // ReportOnly logs the same changes and writes nothing.
      {true, 0, std::string(kProcessing) + kAnnUp + kBobDown, std::string(kProcessing) + kAnnUp + kBobDown, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.report_only ? "ReportOnly" : "full run");
    Board board;
    WriteRaiseLowerBoard(board, c.report_only);
    const std::string before = board.Read("USERS.BBS");
    const RunResult r = board.Run(kVelok);
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.err, "");
    // A ReportOnly night says so once, before the walk, in the log and on
    // standard output, so its log is told apart from a real night's.
    std::string console = ConsoleOfRun(c.console);
    std::string log = LogOfRun(c.log);
    if (c.report_only) {
      console.insert(console.find(kReading) + std::string_view(kReading).size(), kReportOnlyLine);
      log.insert(std::string_view(kLogStart).size(), Crlf(kReportOnlyLine));
    }
    EXPECT_EQ(r.out, console);
    EXPECT_EQ(board.Read("velok.log"), log);
    const std::string after = board.Read("USERS.BBS");
    EXPECT_EQ(ChangedOffsets(before, after), c.changed);
    if (!c.report_only) {
      EXPECT_EQ(U16At(after, 450), 30);
      EXPECT_EQ(U16At(after, kRecordSize + 450), 20);
    }
  }
}

// A ReportOnly night held back by a mistake of the control file gives the
// mistake's line only; the single-user mode says nothing of ReportOnly.
TEST(Walk, ReportOnlyNightWithMistakesGivesTheMistakeLineOnly) {
  Board board;
  WriteRaiseLowerBoard(board, true);
  board.WriteCtl(board.Read("VELOK.CTL") + "Bogus 1\n");
  const RunResult r = board.Run(kVelok);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out.find("ReportOnly:"), std::string::npos) << r.out;
  EXPECT_EQ(r.err, " ! 1 control file mistake(s): this night writes no level and posts no notice.\n");
  EXPECT_EQ(board.Read("velok.log").find("ReportOnly:"), std::string::npos);

  WriteRaiseLowerBoard(board, true);
  std::remove(board.PathOf("velok.log").c_str());
  const RunResult single = board.Run(kVelok, {"0", "ANN.TXT", "0"});
  EXPECT_EQ(single.out.find("ReportOnly:"), std::string::npos) << single.out;
  EXPECT_EQ(board.Read("velok.log").find("ReportOnly:"), std::string::npos);
}

TEST(Walk, SixteenBitBuildDiffersOnlyInItsIdentifier) {
  Board board;
  board.WriteCtl(std::string("UserBbsPath .\n") + kNoticeCtl);
  board.WriteNoticeFiles();
  board.WriteUsers({});
  const RunResult r = board.Run(kVelok16);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "VELOK/16 " VELOK_VERSION
                   ", Velokeeper\n"
                   "                Copyright (C) The Velokeeper authors\n" +
                       std::string(kReading) + kOpenUsers + kProcessing +
                       " \xFE VELOK/16 " VELOK_VERSION " shutdown.\n\n");
}

TEST(Walk, PartialTrailingRecordIsNeitherProcessedNorChanged) {
  Board board;
  board.WriteCtl(std::string("UserBbsPath .\nMaxSecurity 100\nSecurity 50 -1\nReportOnly No\n") + kNoticeCtl);
  board.WriteNoticeFiles();
  const std::string tail(500, '\x33');
  board.WriteFile("USERS.BBS", UserRecordBytes({.Name = "Ann", .Security = 10}) + tail);
  const RunResult r = board.Run(kVelok);
  EXPECT_EQ(r.exit_code, 0);
  const std::string after = board.Read("USERS.BBS");
  ASSERT_EQ(after.size(), kRecordSize + tail.size());
  EXPECT_EQ(U16At(after, 450), 50);
  EXPECT_EQ(after.substr(kRecordSize), tail);
  EXPECT_THAT(r.out, testing::HasSubstr("    User : Ann"));
  EXPECT_EQ(r.out.find("    User : ", r.out.find("    User : Ann") + 1), std::string::npos);
}

TEST(Walk, BackslashesInTheUserFilePathAreSeparators) {
  Board board;
  board.WriteCtl(std::string("UserBbsPath ra\\data\\\n") + kNoticeCtl);
  board.WriteNoticeFiles();
  board.WriteFile("ra/data/USERS.BBS", UserRecordBytes({.Name = "Ann"}));
  const RunResult r = board.Run(kVelok);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_THAT(r.out, testing::HasSubstr(" \xFE Open RemoteAccess database file [ra\\data\\USERS.BBS].\n"));
}

TEST(Abort, MissingUserFileEndsTheRunWithCodeOne) {
  Board board;
  // Without a trailing separator the path gets a slash, giving nowhere/USERS.BBS in the messages.
  board.WriteCtl("LogFile velok.log\nUserBbsPath nowhere\n");
  const RunResult r = board.Run(kVelok);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_TRUE(EndsWithAbortLine(r.err, "Failed to open nowhere/USERS.BBS.\n", "VELOK.CPP", false)) << r.err;
  // Standard output must stop at the open line, with neither "Processing" nor the shutdown after
  // it; the failure itself goes to standard error.
  EXPECT_EQ(r.out, std::string(kBanner) + kReading + " \xFE Open RemoteAccess database file [nowhere/USERS.BBS].\n");
  const std::string log = board.Read("velok.log");
  const std::string head = std::string(kLogStart) +
                           " \xFE Open RemoteAccess database file [nowhere/USERS.BBS].\r\n"
                           "Failed to open nowhere/USERS.BBS.\r\n";
  // The abort line ends the run's part of the log, every LF of it written as CR LF.
  EXPECT_TRUE(EndsWithAbortLine(log, head, "VELOK.CPP", true)) << log;
}

TEST(Abort, UserFileThatIsAFolderDoesNotOpen) {
  Board board;
  board.WriteCtl("UserBbsPath .\n");
  // The name exists but is a folder, so a check for mere existence would not be enough to reject
  // it.
  board.MakeDir("USERS.BBS");
  const RunResult r = board.Run(kVelok);
  EXPECT_EQ(r.exit_code, 1);
  // Searching backwards from position 0 can match just at the very start, which makes this a
  // prefix test; the abort line that follows is left open.
  EXPECT_EQ(r.err.rfind("Failed to open ./USERS.BBS.\n", 0), 0u) << r.err;
}

TEST(Abort, EmptyUserBbsPathMeansTheRootFolder) {
  Board board;
  // UserBbsPath is left out, and the slash added to an empty path gives /USERS.BBS. The test needs
  // a machine without such a file in its root folder; if there were one, ReportOnly would keep the
  // run from rewriting it.
  board.WriteCtl("ReportOnly Yes\n");
  const RunResult r = board.Run(kVelok);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_THAT(r.out, testing::HasSubstr("[/USERS.BBS]"));
  EXPECT_EQ(r.err.rfind("Failed to open /USERS.BBS.\n", 0), 0u) << r.err;
}

}  // namespace
}  // namespace velok::test
