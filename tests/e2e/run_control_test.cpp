// The run as a whole: banner, control file, user file, walk, abort and shutdown.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

#include "support/board.h"

namespace velok::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;


bool IsAbortLine(const std::string& text, const char* source, const char* lead, const char* line_end) {
  const std::regex line(std::string(lead) + "Abort: " + source +
                        "\\([0-9]+\\) [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}" + line_end);
  return std::regex_match(text, line);
}

// Ann is raised, Bob lowered; Cid is above the managed range, Dee protected,
// Eve below the range: those three keep their levels and get no "User :" line.
void WriteRaiseLowerBoard(const Board& board, bool report_only) {
  board.WriteCtl(std::string("LogFile velok.log\nUserBbsPath .\nMinSecurity 10\nMaxSecurity 100\n"
                             "CallOnCredit 1\nProtectFlag A1\nSecurity 30 5\nSecurity 20 -1\n") +
                 (report_only ? "ReportOnly Yes\n" : ""));
  board.WriteUsers({{.Name = "Ann Lee", .Security = 20, .Calls = 9, .Filler = 0x11},
                    {.Name = "Bob", .Security = 30, .Calls = 0, .Filler = 0x22},
                    {.Name = "Cid", .Security = 200, .Calls = 9},
                    {.Name = "Dee", .Security = 20, .Calls = 9, .Flags = {0x01, 0, 0, 0}},
                    {.Name = "Eve", .Security = 5, .Calls = 9}});
}

TEST(Walk, RaisesAndLowersEligibleUsersAndRewritesOnlyTheirSecurityBytes) {
  Board board;
  WriteRaiseLowerBoard(board, false);
  const std::string before = board.Read("USERS.BBS");
  const RunResult r = board.Run(kVelok);

  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, std::string(kBanner) +
                       " \xFE Reading control file [VELOK.CTL].\n"
                       " \xFE Open RemoteAccess database file [./USERS.BBS].\n"
                       " \xFE Processing....\n"
                       "    User : Ann Lee                             security 20 upto 30.\n"
                       "  ERROR! Can't open ''.\n"
                       "    User : Bob                                 security 30 downto 20.\n"
                       "  ERROR! Can't open ''.\n"
                       " \xFE VELOK 1.22a shutdown.\n\n");
  EXPECT_EQ(board.Read("velok.log"),
            std::string(kLogStart) +
                " \xFE Open RemoteAccess database file [./USERS.BBS].\r\n"
                " \xFE Processing....\r\n"
                "    User : Ann Lee                             security 20 upto 30.\r\n"
                "! ERROR! Can't open ''.\r\n"
                "    User : Bob                                 security 30 downto 20.\r\n"
                "! ERROR! Can't open ''.\r\n"
                " \xFE VELOK 1.22a shutdown.\r\n\r\n");
  const std::string after = board.Read("USERS.BBS");
  EXPECT_THAT(ChangedOffsets(before, after), ElementsAre(450, kRecordSize + 450));  // 20 <-> 30: low bytes
  EXPECT_EQ(U16At(after, 450), 30);
  EXPECT_EQ(U16At(after, kRecordSize + 450), 20);
}

TEST(Walk, ReportOnlyLogsTheSameChangesAndWritesNothing) {
  Board board;
  WriteRaiseLowerBoard(board, true);
  const std::string before = board.Read("USERS.BBS");
  const RunResult r = board.Run(kVelok);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, std::string(kBanner) +
                       " \xFE Reading control file [VELOK.CTL].\n"
                       " \xFE Open RemoteAccess database file [./USERS.BBS].\n"
                       " \xFE Processing....\n"
                       "    User : Ann Lee                             security 20 upto 30.\n"
                       "    User : Bob                                 security 30 downto 20.\n"
                       " \xFE VELOK 1.22a shutdown.\n\n");
  EXPECT_EQ(board.Read("USERS.BBS"), before);
}

TEST(Walk, SixteenBitBuildDiffersOnlyInItsIdentifier) {
  Board board;
  board.WriteCtl("UserBbsPath .\n");
  board.WriteUsers({});
  const RunResult r = board.Run(kVelok16);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out,
            "VELOK/16 1.22a, Velokeeper\n"
            "                Copyright (C) The Velokeeper authors\n"
            " \xFE Reading control file [VELOK.CTL].\n"
            " \xFE Open RemoteAccess database file [./USERS.BBS].\n"
            " \xFE Processing....\n"
            " \xFE VELOK/16 1.22a shutdown.\n\n");
}

TEST(Walk, PartialTrailingRecordIsNeitherProcessedNorChanged) {
  Board board;
  board.WriteCtl("UserBbsPath .\nMaxSecurity 100\nSecurity 50 -1\nReportOnly No\n");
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

TEST(Walk, AnyArgumentCountButThreeIsAFullRun) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"1"}, {"1", "2"}, {"1", "2", "3", "4"}}) {
    Board board;
    board.WriteCtl("UserBbsPath .\n");
    board.WriteUsers({{.Name = "Ann"}});
    const RunResult r = board.Run(kVelok, args);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_THAT(r.out, testing::HasSubstr(" \xFE Processing....\n")) << args.size();
  }
}

TEST(Walk, BackslashesInTheUserFilePathAreSeparators) {
  Board board;
  board.WriteCtl("UserBbsPath ra\\data\\\n");
  board.WriteFile("ra/data/USERS.BBS", UserRecordBytes({.Name = "Ann"}));
  const RunResult r = board.Run(kVelok);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_THAT(r.out, testing::HasSubstr(" \xFE Open RemoteAccess database file [ra\\data\\USERS.BBS].\n"));
}

TEST(Abort, MissingUserFileEndsTheRunWithCodeOne) {
  Board board;
  board.WriteCtl("LogFile velok.log\nUserBbsPath nowhere\n");
  const RunResult r = board.Run(kVelok);
  EXPECT_EQ(r.exit_code, 1);
  ASSERT_EQ(r.err.rfind("Failed to open nowhere/USERS.BBS.\n", 0), 0u) << r.err;
  EXPECT_TRUE(IsAbortLine(r.err.substr(34), "VELOK\\.CPP", "\n", "\r\n")) << r.err;
  EXPECT_EQ(r.out, std::string(kBanner) + " \xFE Reading control file [VELOK.CTL].\n" +
                       " \xFE Open RemoteAccess database file [nowhere/USERS.BBS].\n");
  const std::string log = board.Read("velok.log");
  const std::string head = std::string(kLogStart) +
                           " \xFE Open RemoteAccess database file [nowhere/USERS.BBS].\r\n"
                           "Failed to open nowhere/USERS.BBS.\r\n";
  ASSERT_EQ(log.rfind(head, 0), 0u) << log;
  // The abort line ends the run's part of the log, every LF of it written as CR LF.
  EXPECT_TRUE(IsAbortLine(log.substr(head.size()), "VELOK\\.CPP", "\r\n", "\r\r\n")) << log;
}

TEST(Abort, UserFileThatIsAFolderDoesNotOpen) {
  Board board;
  board.WriteCtl("UserBbsPath .\n");
  board.MakeDir("USERS.BBS");
  const RunResult r = board.Run(kVelok);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err.rfind("Failed to open ./USERS.BBS.\n", 0), 0u) << r.err;
}

TEST(Abort, EmptyUserBbsPathMeansTheRootFolder) {
  Board board;
  board.WriteCtl("ReportOnly Yes\n");
  const RunResult r = board.Run(kVelok);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_THAT(r.out, testing::HasSubstr("[/USERS.BBS]"));
  EXPECT_EQ(r.err.rfind("Failed to open /USERS.BBS.\n", 0), 0u) << r.err;
}

}  // namespace
}  // namespace velok::test
