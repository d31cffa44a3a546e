// The host layer at its edges, with the shipped programs: a read error of the
// system itself (not a fault hook's), outputs of no bytes and of one byte,
// and a start with standard input closed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "support/board.h"

namespace velok::test {
namespace {

using testing::HasSubstr;

constexpr char kAnnUp[] = "    User : Ann Lee                             security 20 upto 30.\n";

// Ann Lee rises from 20 to 30 and is told in the base "up"; the single-user
// templates are |plain| and an ANSI one, and the one bulletin is filled from
// |bulletin|.
void WriteBoard(const Board& board, std::string_view plain = "%N\n", std::string_view bulletin = "%B01N\n") {
  board.WriteCtl(
      "LogFile velok.log\nUserBbsPath .\nMinSecurity 10\nMaxSecurity 100\nCallOnCredit 1\n"
      "Security 30 5\nReportFile plain.tpl\nANSIReportFile ansi.tpl\nSortFile top.tpl top.txt\n"
      "UpSecurityJAM up\nUpSecurityFile up.tpl\nMailFromAka 2:335/100\n"
      "DownSecurityJAM notices/down\nDownSecurityFile notices/down.tpl\n");
  board.WriteNoticeFiles();
  board.WriteUsers({{.Name = "Ann Lee", .Security = 20, .Calls = 9}});
  board.WriteFile("plain.tpl", plain);
  board.WriteFile("ansi.tpl", "\x1B[1m%N\x1B[0m\n");
  board.WriteFile("top.tpl", bulletin);
  board.WriteFile("up.tpl", "Dear %N.\n");
  board.CreateJamBase("up");
}

// An EIO of the read(2) of USERS.BBS, injected into the system call: the
// walk reports it and aborts, and the file is as it was.
TEST(HostEdges, ReadErrorOfTheUserFileAborts) {
  if (!StraceCanTrace()) GTEST_SKIP() << "strace is not installed (Debian package strace) or may not trace here";
  Board board;
  WriteBoard(board);
  const std::string before = board.Read("USERS.BBS");
  RunOptions eio;
  eio.tracer = StraceFault(board.PathOf("USERS.BBS"), "read", "error=EIO:when=1");
  const RunResult r = board.Run(kVelok, {}, eio);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, std::string(kBanner) + kReading + kOpenUsers + kProcessing);
  EXPECT_TRUE(EndsWithAbortLine(r.err, "Failed to read ./USERS.BBS.\n", "VELOK.CPP", false)) << r.err;
  EXPECT_TRUE(
      EndsWithAbortLine(board.Read("velok.log"),
                        kLogStart + Crlf(std::string(kOpenUsers) + kProcessing + "Failed to read ./USERS.BBS.\n"),
                        "VELOK.CPP", true));
  EXPECT_EQ(board.Read("USERS.BBS"), before);
  EXPECT_FALSE(board.Exists("top.txt"));
}

// An EIO of the control file's second read(2): the settings after the first
// piece (here the Security table) are never taken as absent; the run stops
// before the user file is opened, and the board is as it was.
TEST(HostEdges, ReadErrorOfTheControlFileAborts) {
  if (!StraceCanTrace()) GTEST_SKIP() << "strace is not installed (Debian package strace) or may not trace here";
  Board board;
  WriteBoard(board);
  // Comment lines past the first 64 KiB piece the host reads at a time.
  std::string ctl = "UserBbsPath .\nMinSecurity 10\nMaxSecurity 100\nCallOnCredit 1\n";
  while (ctl.size() < 70000) ctl += "; a note the sysop keeps about the levels\n";
  board.WriteCtl(ctl + "Security 30 5\nUpSecurityJAM up\nUpSecurityFile up.tpl\n");
  const std::string before = board.Read("USERS.BBS");
  RunOptions eio;
  eio.tracer = StraceFault(board.PathOf("VELOK.CTL"), "read", "error=EIO:when=2");
  const RunResult r = board.Run(kVelok, {}, eio);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, std::string(kBanner) + kReading);
  EXPECT_TRUE(EndsWithAbortLine(r.err, "Failed to read control file [VELOK.CTL].\n", "READCTL.CPP", false)) << r.err;
  EXPECT_EQ(board.Read("USERS.BBS"), before);
  EXPECT_FALSE(board.Exists("top.txt"));
}

// A bulletin and a single-user output of no bytes are written, not failed;
// one of a single byte is written whole.
TEST(HostEdges, OutputsOfNoAndOfOneByteAreWritten) {
  Board board;
  WriteBoard(board, "", "");
  const RunResult night = board.Run(kVelok);
  EXPECT_EQ(night.exit_code, 0);
  EXPECT_EQ(night.err, "");
  EXPECT_TRUE(board.Exists("top.txt"));
  EXPECT_EQ(board.Read("top.txt"), "");

  const RunResult empty = board.Run(kVelok, {"0", "empty.txt", "0"});
  EXPECT_EQ(empty.exit_code, 0);
  EXPECT_EQ(empty.err, "");
  EXPECT_TRUE(board.Exists("empty.txt"));
  EXPECT_EQ(board.Read("empty.txt"), "");

  board.WriteFile("plain.tpl", "x");
  const RunResult one = board.Run(kVelok, {"0", "one.txt", "0"});
  EXPECT_EQ(one.exit_code, 0);
  EXPECT_EQ(one.err, "");
  EXPECT_EQ(board.Read("one.txt"), "x");
}

// Started without a standard input (a scheduler may do so), the night still
// finds VELOK.CTL and runs as always.
TEST(HostEdges, StandardInputClosedStillFindsTheControlFile) {
  Board board;
  WriteBoard(board);
  RunOptions closed;
  closed.fake_time.clear();
  closed.closed_streams = {0};
  const RunResult r = board.Run(kVelok, {}, closed);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_THAT(r.out,
              HasSubstr(std::string(kReading) + kOpenUsers + kProcessing + kAnnUp + "    Post Message in 'up'.\n"));
  EXPECT_EQ(board.Read("USERS.BBS")[450], 30);
  EXPECT_EQ(board.Read("top.txt"), "Ann Lee\n");
}

}  // namespace
}  // namespace velok::test
