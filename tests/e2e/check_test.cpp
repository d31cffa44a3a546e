// --check: it reads the control file as a night does, names every problem of
// the night's files, and creates, opens for writing and changes nothing; nor
// do --help and --version, on the same boards.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/board.h"

namespace velok::test {
namespace {

constexpr char kGoodCtl[] =
    "LogFile logs/velok.log\nUserBbsPath .\nListFile VELOK.LST\n"
    "UpSecurityJAM mail/NOTICE\nUpSecurityFile up.tpl\nDownSecurityJAM mail/NOTICE\nDownSecurityFile down.tpl\n"
    "ReportFile user.tpl\nSortFile top.tpl TOP.BBS\n"
    "MaxSecurity 100\nCallOnCredit 1\nSecurity 30 5\n";

// A board whose night would raise Ann, post her notice, and write the log,
// the report and a bulletin.
void WriteGoodBoard(const Board& board) {
  board.WriteCtl(kGoodCtl);
  board.WriteUsers({{.Name = "Ann Lee", .Security = 20, .Calls = 9}});
  board.CreateCompleteJamBase("mail/NOTICE");
  for (const char* tpl : {"up.tpl", "down.tpl", "user.tpl", "top.tpl"}) board.WriteFile(tpl, "@N\r\n");
  board.MakeDir("logs");
}

std::string CheckOutput(const std::string& findings, const std::string& count,
                        const char* banner = kBanner) {
  return std::string(banner) + kReading + findings + " \xFE Check done: " + count + ".\n";
}

// Runs the three options on |board| and expects each to leave every file as
// it was; returns the run of --check.
RunResult RunOptionsTouchingNothing(const Board& board) {
  const BoardState before = board.State();
  RunResult check;
  for (const char* option : {"--check", "--help", "--version"}) {
    const RunResult r = board.Run(kVelok, {option});
    EXPECT_EQ(board.State(), before) << option;
    if (std::string(option) == "--check") check = r;
  }
  return check;
}

TEST(Check, GoodBoardHasNoProblemAndStaysAsItWas) {
  Board board;
  WriteGoodBoard(board);
  const RunResult r = RunOptionsTouchingNothing(board);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, CheckOutput("", "no problems"));
  EXPECT_EQ(r.err, "");
  EXPECT_FALSE(board.Exists("logs/velok.log"));
}

TEST(Check, SixteenBitBuildChecksAlike) {
  Board board;
  WriteGoodBoard(board);
  const RunResult r = board.Run(kVelok16, {"--check"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, CheckOutput("", "no problems",
                               "VELOK/16 1.22a, Velokeeper\n                Copyright (C) The Velokeeper authors\n"));
}

// The bundled sample board, with its JAM base completed where the copy lacks
// a file (as the board's own tools would have made it).
TEST(Check, SampleBoardHasNoProblem) {
  Board board;
  const std::filesystem::path sample = std::filesystem::path(VELOK_TEST_DATA) / ".." / ".." / "sample";
  std::filesystem::copy(sample, board.Dir(), std::filesystem::copy_options::recursive);
  for (const char* ext : {".jdt", ".jdx", ".jlr"}) {
    if (!board.Exists(std::string("mail/NOTICE") + ext)) board.WriteFile(std::string("mail/NOTICE") + ext, "");
  }
  const RunResult r = RunOptionsTouchingNothing(board);
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.out, CheckOutput("", "no problems"));
}

// Without a control file to read there is nothing to check: the run stops
// the way a night stops.
TEST(Check, ControlFileThatCannotBeOpenedStopsTheCheck) {
  Board board;
  WriteGoodBoard(board);
  std::filesystem::remove(board.PathOf("VELOK.CTL"));
  board.MakeDir("VELOK.CTL");
  const RunResult r = RunOptionsTouchingNothing(board);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, std::string(kBanner) + kReading);
  EXPECT_TRUE(EndsWithAbortLine(r.err, "Failed to open control file [VELOK.CTL].\n", "READCTL.CPP", false)) << r.err;
}

TEST(Check, NamesEachProblemAndChangesNothing) {
  const std::string kUsers = "user file ./USERS.BBS";
  const struct {
    const char* name;
    std::function<void(const Board&)> spoil;
    std::string out_findings;
    std::string count;
    std::string err;
  } cases[] = {
      {"control file mistakes count",
       [](const Board& b) { b.WriteCtl(std::string(kGoodCtl) + "MessageCredit\nBogus 1\nReportOnly 1\n"); },
       " ! Unknown control file token (Bogus) at line 14.\n", "3 problems",
       " ! MessageCredit setup error at line 13.\n ! Definition error at line 15.\n"
       " ! 3 control file mistake(s): this night writes no level and posts no notice.\n"},
      {"user file missing", [](const Board& b) { std::filesystem::remove(b.PathOf("USERS.BBS")); },
       "  Problem: " + kUsers + " is missing.\n", "1 problem", ""},
      {"user file a folder",
       [](const Board& b) {
         std::filesystem::remove(b.PathOf("USERS.BBS"));
         b.MakeDir("USERS.BBS");
       },
       "  Problem: " + kUsers + " is a folder, not a file.\n", "1 problem", ""},
      {"user file a FIFO",
       [](const Board& b) {
         std::filesystem::remove(b.PathOf("USERS.BBS"));
         b.MakeFifo("USERS.BBS");
       },
       "  Problem: " + kUsers + " is not a regular file.\n", "1 problem", ""},
      {"user file with a partial record",
       [](const Board& b) { b.WriteFile("USERS.BBS", UserRecordBytes({.Name = "Ann Lee"}) + "tail"); },
       "  Problem: " + kUsers + " ends in a partial record (1020 bytes is not a multiple of 1016).\n", "1 problem",
       ""},
      {"user file empty", [](const Board& b) { b.WriteUsers({}); },
       "  Warning: " + kUsers + " holds no users.\n", "no problems, 1 warning", ""},
      {"templates missing",
       [](const Board& b) {
         std::filesystem::remove(b.PathOf("down.tpl"));
         std::filesystem::remove(b.PathOf("top.tpl"));
       },
       "  Problem: lowering notice template down.tpl is missing.\n"
       "  Problem: bulletin template top.tpl is missing.\n",
       "2 problems", ""},
      {"JAM files missing",
       [](const Board& b) {
         std::filesystem::remove(b.PathOf("mail/NOTICE.jdt"));
         std::filesystem::remove(b.PathOf("mail/NOTICE.jdx"));
         std::filesystem::remove(b.PathOf("mail/NOTICE.jlr"));
       },
       "  Problem: JAM base file mail/NOTICE.jdt is missing.\n"
       "  Problem: JAM base file mail/NOTICE.jdx is missing.\n"
       "  Warning: JAM base file mail/NOTICE.jlr is missing (some JAM tools then re-create the base, emptying it).\n",
       "2 problems, 1 warning", ""},
      {"JAM header missing", [](const Board& b) { std::filesystem::remove(b.PathOf("mail/NOTICE.jhr")); },
       "  Problem: JAM base file mail/NOTICE.jhr is missing: copy an empty base, such as the example board's "
       "mail/NOTICE.*, to mail/NOTICE.*.\n",
       "1 problem", ""},
      {"user file behind a drive letter",
       [](const Board& b) { b.WriteCtl(std::string(kGoodCtl) + "UserBbsPath C:\\RA\n"); },
       "  Problem: user file C:\\RA/USERS.BBS is missing (a drive letter names nothing on this host: give "
       "UserBbsPath as a folder of this machine, or as a relative path such as . that serves every host).\n",
       "1 problem", ""},
      {"two names that differ only in case, neither as written",
       [](const Board& b) {
         std::filesystem::remove(b.PathOf("down.tpl"));
         b.WriteFile("DOWN.TPL", "@N\r\n");
         b.WriteFile("Down.Tpl", "@N\r\n");
       },
       "  Problem: lowering notice template down.tpl is missing.\n", "1 problem", ""},
      {"a name found only in another case",
       [](const Board& b) {
         std::filesystem::rename(b.PathOf("up.tpl"), b.PathOf("UP.TPL"));
         std::filesystem::rename(b.PathOf("mail"), b.PathOf("MAIL"));
       },
       "  Warning: raise notice template up.tpl is found only ignoring case, as UP.TPL.\n"
       "  Warning: JAM base file mail/NOTICE.jhr is found only ignoring case, as MAIL/NOTICE.jhr.\n"
       "  Warning: JAM base file mail/NOTICE.jdt is found only ignoring case, as MAIL/NOTICE.jdt.\n"
       "  Warning: JAM base file mail/NOTICE.jdx is found only ignoring case, as MAIL/NOTICE.jdx.\n"
       "  Warning: JAM base file mail/NOTICE.jlr is found only ignoring case, as MAIL/NOTICE.jlr.\n",
       "no problems, 5 warnings", ""},
      {"JAM header short", [](const Board& b) { b.WriteFile("mail/NOTICE.jhr", SparseHex(1023, {{0, "4a 41 4d 00"}})); },
       "  Problem: JAM base file mail/NOTICE.jhr is shorter than the 1024-byte JAM header.\n", "1 problem", ""},
      {"JAM header without signature",
       [](const Board& b) { b.WriteFile("mail/NOTICE.jhr", SparseHex(1024, {{0, "4a 41 4d 20"}})); },
       "  Problem: JAM base file mail/NOTICE.jhr does not start with the JAM signature.\n", "1 problem", ""},
      {"output folders",
       [](const Board& b) {
         b.WriteCtl(std::string(kGoodCtl) + "LogFile nologs/velok.log\nListFile VELOK.CTL/VELOK.LST\n"
                                            "SortFile top.tpl logs\n");
       },
       "  Problem: log nologs/velok.log cannot be created: folder nologs/ is missing.\n"
       "  Problem: report VELOK.CTL/VELOK.LST cannot be created: VELOK.CTL/ is not a folder.\n"
       "  Problem: bulletin logs is a folder, not a file.\n",
       "3 problems", ""},
      {"outputs over the user file and a JAM base file",
       [](const Board& b) {
         b.MakeSymlink("users.lnk", "USERS.BBS");
         b.WriteCtl(std::string(kGoodCtl) + "ListFile users.lnk\nSortFile top.tpl mail/../mail/NOTICE.jdx\n");
       },
       "  Problem: report users.lnk would overwrite the user file ./USERS.BBS.\n"
       "  Problem: bulletin mail/../mail/NOTICE.jdx would overwrite JAM base file mail/NOTICE.jdx.\n",
       "2 problems", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Board board;
    WriteGoodBoard(board);
    c.spoil(board);
    const RunResult r = RunOptionsTouchingNothing(board);
    const bool ok = c.count.rfind("no problems", 0) == 0;
    EXPECT_EQ(r.exit_code, ok ? 0 : 1);
    EXPECT_EQ(r.out, CheckOutput(c.out_findings, c.count));
    EXPECT_EQ(r.err, c.err);
  }
}

// Files the night would write to that refuse writes; as root a read-only
// mount stands for the missing permission.
TEST(Check, NamesWhatCannotBeWritten) {
  const struct {
    const char* denied;
    std::string finding;
  } cases[] = {
      {"USERS.BBS", "user file ./USERS.BBS cannot be written"},
      {"mail/NOTICE.jdx", "JAM base file mail/NOTICE.jdx cannot be written"},
      {"logs", "log logs/velok.log cannot be created: folder logs/ cannot be written"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.denied);
    Board board;
    WriteGoodBoard(board);
    const DeniedPath denied(board.PathOf(c.denied), DeniedPath::Deny::kWrite);
    if (!denied.Unavailable().empty()) GTEST_SKIP() << denied.Unavailable();
    const RunResult r = RunOptionsTouchingNothing(board);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, CheckOutput("  Problem: " + c.finding + ".\n", "1 problem"));
  }
}

TEST(Check, NamesWhatCannotBeRead) {
  Board board;
  WriteGoodBoard(board);
  const DeniedPath denied(board.PathOf("up.tpl"), DeniedPath::Deny::kRead);
  if (!denied.Unavailable().empty()) GTEST_SKIP() << denied.Unavailable();
  const RunResult r = RunOptionsTouchingNothing(board);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, CheckOutput("  Problem: raise notice template up.tpl cannot be read.\n", "1 problem"));
}

}  // namespace
}  // namespace velok::test
