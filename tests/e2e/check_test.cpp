// --check: it reads the control file as a night does, names every problem of
// the night's files, and creates, opens for writing and changes nothing; nor
// do --help and --version, on the same boards.
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/board.h"
#include "support/rows.h"

namespace velok::test {
namespace {

using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

constexpr char kGoodCtl[] =
    "LogFile logs/velok.log\nUserBbsPath .\nListFile VELOK.LST\n"
    "UpSecurityJAM mail/NOTICE\nUpSecurityFile up.tpl\nDownSecurityJAM mail/NOTICE\nDownSecurityFile down.tpl\n"
    "ReportFile user.tpl\nSortFile top.tpl TOP.BBS\n"
    "MaxSecurity 100\nCallOnCredit 1\nSecurity 30 5\n";

// A board whose night would raise Ann, post her notice, and write the log,
// the report and a bulletin.
void WriteGoodBoard(const Board& board) {
  board.WriteCtl(kGoodCtl);
  // Nine calls at one point each give a score of 9, past the 5 that level 30 asks for, so a night
  // raises Ann from 20 to 30. Many night tests below read that level to tell whether the night
  // wrote it.
  board.WriteUsers({{.Name = "Ann Lee", .Security = 20, .Calls = 9}});
  // Both notice directions name this one base. A finding about the base itself is therefore
  // expected once, under UpSecurityJAM, while a held direction is reported for each of the two.
  board.CreateCompleteJamBase("mail/NOTICE");
  for (const char* tpl : {"up.tpl", "down.tpl", "user.tpl", "top.tpl"}) board.WriteFile(tpl, "@N\r\n");
  // The folder is made but not the log in it, so the check has to judge whether a file could be
  // created without creating it.
  board.MakeDir("logs");
}

std::string CheckOutput(const std::string& findings, const std::string& count, const char* banner = kBanner) {
  // Callers compare the whole output with this text, so a finding too many, one out of order or a
  // wrong count fails the test just as a missing one does.
  return std::string(banner) + kReading + findings + " \xFE Check done: " + count + ".\n";
}

// Runs the three options on |board| and expects each to leave every file as
// it was; returns the run of --check.
RunResult RunOptionsTouchingNothing(const Board& board) {
  // The state is taken once, before the first option, and each run is compared with it. A change
  // made by one option would also fail the options after it, so read the first failure.
  const BoardState before = board.State();
  RunResult check;
  for (const char* option : {"--check", "--help", "--version"}) {
    const RunResult r = board.Run(kVelok, {option});
    EXPECT_EQ(board.State(), before) << option;
    // The output of --help and --version is dropped here; those two runs count just for leaving
    // the board alone.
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
  // This runs --check alone, without the comparison of the board's state. What it adds is that the
  // findings and the count line are the same and that the banner alone differs.
  const RunResult r = board.Run(kVelok16, {"--check"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, CheckOutput("", "no problems",
                               "VELOK/16 " VELOK_VERSION
                               ", Velokeeper\n                Copyright (C) The Velokeeper authors\n"));
}

// The bundled sample board, with its JAM base completed where the copy lacks
// a file (as the board's own tools would have made it).
TEST(Check, SampleBoardHasNoProblem) {
  Board board;
  // The sample lies outside the test data, two folders up from it. It is copied into the board's
  // own folder so that no run works on the original.
  const std::filesystem::path sample = std::filesystem::path(VELOK_TEST_DATA) / ".." / ".." / "sample";
  std::filesystem::copy(sample, board.Dir(), std::filesystem::copy_options::recursive);
  // The header .jhr is not in this list because an empty one would not do: the check wants at
  // least 1024 bytes and the signature. The three others may be empty.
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
  // A folder takes the control file's name, so the name exists but cannot be read as a file. The
  // output must then stop after the reading line, with no "Check done" line.
  board.MakeDir("VELOK.CTL");
  const RunResult r = RunOptionsTouchingNothing(board);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, std::string(kBanner) + kReading);
  EXPECT_TRUE(EndsWithAbortLine(r.err, "Failed to open control file [VELOK.CTL].\n", "READCTL.CPP", false)) << r.err;
}

// What the night does on a spoiled board, to show that the --check line is
// right: nothing (nullptr), or a test of the night's run.
using NightTest = std::function<void(const Board&, const RunResult&)>;

// The night raised Ann (level 30 in the user file) and posted nothing, or did
// not raise her.
NightTest AnnLevelIs(std::uint16_t level) {
  // The level is captured by value because the returned test runs long after this call has ended.
  // Offset 450 lies in the first record, which is Ann's on the good board. The exit code is not
  // looked at, so a case that cares about it needs its own test.
  return [level](const Board& b, const RunResult&) { EXPECT_EQ(U16At(b.Read("USERS.BBS"), 450), level); };
}
// The --check line of a notice direction the night holds, and the night's own.
std::string HeldCheck(const std::string& direction, const std::string& reason, const std::string& where) {
  // The reason is worded the same in the check's line and in the night's. The check adds where to
  // mend it, as a keyword with its line number or as a hint when the keyword is not set.
  return "  Problem: no " + direction + " notice can be posted (" + reason +
         "): its users are left for the next night (" + where + ").\n";
}
std::string HeldNight(const std::string& direction, const std::string& reason) {
  return " ! No " + direction + " notice can be posted (" + reason + "): those users are left for the next night.\n";
}

NightTest NightEndsWith(int code, const std::string& out_part) {
  // Both values are copied into the test, which outlives this call. Standard output and standard
  // error are joined before the search, so a case need not say which of the two carries its text;
  // the text may stand anywhere in them.
  return [code, out_part](const Board&, const RunResult& r) {
    EXPECT_EQ(r.exit_code, code);
    EXPECT_NE((r.out + r.err).find(out_part), std::string::npos) << r.out << r.err;
  };
}

// One spoiled board: what spoils it, the findings --check prints, their
// count line, its standard error, and what the night then does.
struct SpoiledBoard {
  // This text also becomes the name of the test row through RowName, and googletest wants those
  // names to differ within the suite.
  const char* name;
  // It is run on a board that WriteGoodBoard has already filled, so it has to make just the one
  // change its case is about.
  std::function<void(const Board&)> spoil;
  // This is the full text between the reading line and the count line, in the order printed.
  // Control file mistakes of the "setup error" and "Definition error" kinds go to standard error
  // instead and belong in err.
  std::string out_findings;
  // The test also takes the expected exit code from this text: a count that starts with "no
  // problems" means 0, with or without warnings, and anything else means 1.
  std::string count;
  std::string err;
  // A nullptr means that no night is run on the board. It is used where the outcome is not tested,
  // as for the report in the root folder.
  NightTest night;
};

const std::vector<SpoiledBoard>& SpoiledBoards() {
  // The path is the folder from UserBbsPath, a slash and the file's name, joined as they are. That
  // is why "." gives ./USERS.BBS, and why an unset folder gives /USERS.BBS in the UTF-16 findings.
  const std::string kUsers = "user file ./USERS.BBS";
  const std::string kCopy = "copy an empty base, such as the example board's mail/NOTICE.*, to mail/NOTICE.*";
  // A control file saved as UTF-16 keeps only the first letter of each line,
  // whichever byte comes first: these findings, for either order.
  const std::string kUtf16Findings =
      "  Warning: the control file VELOK.CTL is saved as UTF-16; save it as plain text.\n" +
      HeldCheck("raise", "UpSecurityFile is not set",
                "UpSecurityFile: set it to a notice template, such as the example board's templates/UP.TPL") +
      HeldCheck("lowering", "DownSecurityFile is not set",
                "DownSecurityFile: set it to a notice template, such as the example board's templates/DOWN.TPL") +
      "  Warning: there is no Security line: every managed user would be set to MinSecurity 0 (add the table "
      "of levels).\n"
      "  Problem: user file /USERS.BBS is missing (UserBbsPath is not set: set it to the folder of USERS.BBS).\n";
  // The table is built at the first call and kept, so references into it stay valid and the row
  // count, the row names and the tests all see the same list.
  static const std::vector<SpoiledBoard> cases = {
      {"control file mistakes count",
       [](const Board& b) { b.WriteCtl(std::string(kGoodCtl) + "MessageCredit\nBogus 1\nReportOnly 1\n"); },
       " ! Unknown control file token (Bogus) at line 14.\n", "3 problems",
       " ! MessageCredit setup error at line 13.\n ! Definition error at line 15.\n"
       " ! 3 control file mistake(s): this night writes no level and posts no notice.\n",
       AnnLevelIs(20)},
      {"user file missing", [](const Board& b) { std::filesystem::remove(b.PathOf("USERS.BBS")); },
       "  Problem: " + kUsers + " is missing (UserBbsPath, line 2).\n", "1 problem", "",
       NightEndsWith(1, "Failed to open ./USERS.BBS.")},
      {"user file a folder",
       [](const Board& b) {
         // The file has to go first, since the folder takes over its very name. A test for mere
         // existence would pass here, so the check must also look at the kind of file.
         std::filesystem::remove(b.PathOf("USERS.BBS"));
         b.MakeDir("USERS.BBS");
       },
       "  Problem: " + kUsers + " is a folder, not a file (UserBbsPath, line 2).\n", "1 problem", "",
       NightEndsWith(1, "Failed to open ./USERS.BBS.")},
      {"user file a FIFO",
       [](const Board& b) {
         std::filesystem::remove(b.PathOf("USERS.BBS"));
         // Opening a FIFO for reading waits until something writes to it. The check therefore has
         // to tell the kind of file without such an open, or the run would hang here instead of
         // failing.
         b.MakeFifo("USERS.BBS");
       },
       "  Problem: " + kUsers + " is not a regular file (UserBbsPath, line 2).\n", "1 problem", "",
       NightEndsWith(1, "Failed to open ./USERS.BBS.")},
      {"user file with a partial record",
       [](const Board& b) { b.WriteFile("USERS.BBS", UserRecordBytes({.Name = "Ann Lee"}) + "tail"); },
       "  Problem: " + kUsers + " ends in a partial record (1020 bytes is not a multiple of 1016).\n", "1 problem", "",
       [](const Board& b, const RunResult&) { EXPECT_EQ(b.Read("USERS.BBS").substr(1016), "tail"); }},
      {"user file empty", [](const Board& b) { b.WriteUsers({}); }, "  Warning: " + kUsers + " holds no users.\n",
       "no problems, 1 warning", "",
       [](const Board& b, const RunResult& r) {
         // No users is worth a warning, not a problem: the night itself ends well and posts
         // nothing.
         EXPECT_EQ(r.exit_code, 0);
         EXPECT_EQ(b.Read("mail/NOTICE.jdt"), "");  // nobody to tell
       }},
      {"templates missing",
       [](const Board& b) {
         // The two losses weigh differently. A missing notice template just holds back its
         // direction, while a missing bulletin template ends the night, so it is top.tpl that the
         // night's message names.
         std::filesystem::remove(b.PathOf("down.tpl"));
         std::filesystem::remove(b.PathOf("top.tpl"));
       },
       HeldCheck("lowering", "lowering notice template down.tpl is missing", "DownSecurityFile, line 7") +
           "  Problem: bulletin template top.tpl is missing (SortFile, line 9).\n",
       "2 problems", "", NightEndsWith(1, "Failed to open top.tpl.")},
      {"a base with only its header",
       [](const Board& b) {
         // The header stays, and it is the one file of the four that the night cannot do without.
         // The others give warnings, and the night still posts its notice. The base is named by
         // both directions, yet each file is reported once.
         std::filesystem::remove(b.PathOf("mail/NOTICE.jdt"));
         std::filesystem::remove(b.PathOf("mail/NOTICE.jdx"));
         std::filesystem::remove(b.PathOf("mail/NOTICE.jlr"));
       },
       "  Warning: JAM base file mail/NOTICE.jdt is missing; the night makes it (UpSecurityJAM, line 4).\n"
       "  Warning: JAM base file mail/NOTICE.jdx is missing; the night makes it (UpSecurityJAM, line 4).\n"
       "  Warning: JAM base file mail/NOTICE.jlr is missing: some JAM tools then re-create the base, emptying it "
       "(UpSecurityJAM, line 4: an empty file mail/NOTICE.jlr will do).\n",
       "no problems, 3 warnings", "", NightEndsWith(0, "    Post Message in 'mail/NOTICE'.\n")},
      {"a torn index record", [](const Board& b) { b.WriteFile("mail/NOTICE.jdx", "12345"); },
       "  Warning: JAM base file mail/NOTICE.jdx ends in a torn index record (5 bytes is not a multiple of 8); the "
       "night writes over it (UpSecurityJAM, line 4).\n",
       "no problems, 1 warning", "", NightEndsWith(0, "    Post Message in 'mail/NOTICE'.\n")},
      {"JAM header missing", [](const Board& b) { std::filesystem::remove(b.PathOf("mail/NOTICE.jhr")); },
       HeldCheck("raise", "JAM base file mail/NOTICE.jhr is missing", "UpSecurityJAM, line 4: " + kCopy) +
           HeldCheck("lowering", "JAM base file mail/NOTICE.jhr is missing", "DownSecurityJAM, line 6: " + kCopy),
       "2 problems", "", NightEndsWith(1, HeldNight("raise", "JAM base file mail/NOTICE.jhr is missing"))},
      {"user file behind a drive letter",
       [](const Board& b) { b.WriteCtl(std::string(kGoodCtl) + "UserBbsPath C:\\RA\n"); },
       "  Problem: user file C:\\RA/USERS.BBS is missing (UserBbsPath, line 13: a drive letter names nothing on "
       "this host: give UserBbsPath as a folder of this machine, or as a relative path such as . that serves every "
       "host).\n",
       "1 problem", "", NightEndsWith(1, "Failed to open C:\\RA/USERS.BBS.")},
      {"two names that differ only in case, neither as written",
       [](const Board& b) {
         // With two candidates and neither spelt as configured, the check does not pick one: the
         // template counts as missing. A single candidate would be taken with a warning, as the
         // next case shows.
         std::filesystem::remove(b.PathOf("down.tpl"));
         b.WriteFile("DOWN.TPL", "@N\r\n");
         b.WriteFile("Down.Tpl", "@N\r\n");
       },
       HeldCheck("lowering", "lowering notice template down.tpl is missing", "DownSecurityFile, line 7"), "1 problem",
       "", nullptr},
      {"a name found only in another case",
       [](const Board& b) {
         // One warning comes from the template and four from the files of the base, since renaming
         // the folder changes the path of each of them: five in all. The night finds them too, and
         // its message still gives the base as the control file spells it.
         std::filesystem::rename(b.PathOf("up.tpl"), b.PathOf("UP.TPL"));
         std::filesystem::rename(b.PathOf("mail"), b.PathOf("MAIL"));
       },
       "  Warning: raise notice template up.tpl is found only ignoring case, as UP.TPL (UpSecurityFile, line 5).\n"
       "  Warning: JAM base file mail/NOTICE.jhr is found only ignoring case, as MAIL/NOTICE.jhr (UpSecurityJAM, "
       "line 4).\n"
       "  Warning: JAM base file mail/NOTICE.jdt is found only ignoring case, as MAIL/NOTICE.jdt (UpSecurityJAM, "
       "line 4).\n"
       "  Warning: JAM base file mail/NOTICE.jdx is found only ignoring case, as MAIL/NOTICE.jdx (UpSecurityJAM, "
       "line 4).\n"
       "  Warning: JAM base file mail/NOTICE.jlr is found only ignoring case, as MAIL/NOTICE.jlr (UpSecurityJAM, "
       "line 4).\n",
       "no problems, 5 warnings", "", NightEndsWith(0, "    Post Message in 'mail/NOTICE'.\n")},
      {"JAM header short",
       [](const Board& b) {
         // One byte less than the 1024 needed, with the signature in place, so the length alone is
         // wrong. This is a single problem of the base, and the night meets it while posting; it
         // does not hold back the directions beforehand.
         b.WriteFile("mail/NOTICE.jhr", SparseHex(1023, {{0, "4a 41 4d 00"}}));
       },
       "  Problem: JAM base file mail/NOTICE.jhr is shorter than the 1024-byte JAM header (UpSecurityJAM, line 4: " +
           kCopy + ").\n",
       "1 problem", "", NightEndsWith(1, "  ERROR! Bad JAM header 'mail/NOTICE.jhr'.\n")},
      {"JAM header without signature",
       [](const Board& b) {
         // Here the length is right and just the fourth byte differs, 20 in place of 00. A wrong
         // signature makes the base unusable for both directions, so two problems are counted and
         // the night holds the notices back.
         b.WriteFile("mail/NOTICE.jhr", SparseHex(1024, {{0, "4a 41 4d 20"}}));
       },
       HeldCheck("raise", "JAM base file mail/NOTICE.jhr does not start with the JAM signature",
                 "UpSecurityJAM, line 4: " + kCopy) +
           HeldCheck("lowering", "JAM base file mail/NOTICE.jhr does not start with the JAM signature",
                     "DownSecurityJAM, line 6: " + kCopy),
       "2 problems", "",
       NightEndsWith(1, HeldNight("raise", "JAM base file mail/NOTICE.jhr does not start with the JAM signature"))},
      {"output folders",
       [](const Board& b) {
         // A later LogFile or ListFile line takes the place of the earlier one, while a SortFile
         // line adds a pair. VELOK.CTL serves as a folder that is really a file. The night's abort
         // names the report, so a log that cannot be created does not end it before that.
         b.WriteCtl(std::string(kGoodCtl) +
                    "LogFile nologs/velok.log\nListFile VELOK.CTL/VELOK.LST\n"
                    "SortFile top.tpl logs\n");
       },
       "  Problem: log nologs/velok.log cannot be created: folder nologs/ is missing (LogFile, line 13).\n"
       "  Problem: report VELOK.CTL/VELOK.LST cannot be created: VELOK.CTL/ is not a folder (ListFile, line 14).\n"
       "  Problem: bulletin logs is a folder, not a file (SortFile, line 15).\n",
       "3 problems", "", NightEndsWith(1, "Failed to open VELOK.CTL/VELOK.LST.\n")},
      // The folder asked about is the path's own less its last separator:
      // a one-letter file is no folder, and the root folder stays "/".
      {"a report under a file of one letter",
       [](const Board& b) {
         // The name "u" has to stay one letter long, as the case is about cutting the separator
         // off a path that short.
         b.WriteFile("u", "a plain file");
         b.WriteCtl(std::string(kGoodCtl) + "ListFile u/VELOK.LST\n");
       },
       "  Problem: report u/VELOK.LST cannot be created: u/ is not a folder (ListFile, line 13).\n", "1 problem", "",
       NightEndsWith(1, "Failed to open u/VELOK.LST.\n")},
      {"a report in the root folder",
       [](const Board& b) { b.WriteCtl(std::string(kGoodCtl) + "ListFile /velok-check-test.lst\n"); },
       ::access("/", W_OK) == 0 ? ""
                                : "  Problem: report /velok-check-test.lst cannot be created: folder / cannot be "
                                  "written (ListFile, line 13).\n",
       ::access("/", W_OK) == 0 ? "no problems" : "1 problem", "", nullptr},
      {"outputs over the night's inputs and base files",
       [](const Board& b) {
         // The four outputs reach a forbidden file in four ways: by its own name, through this
         // link, by a path with ".." in it and by a name in another case. Comparing the configured
         // names as plain text would catch the first alone.
         b.MakeSymlink("users.lnk", "USERS.BBS");
         b.WriteCtl(std::string(kGoodCtl) +
                    "LogFile up.tpl\nListFile users.lnk\n"
                    "SortFile top.tpl mail/../mail/NOTICE.jdx\nSortFile top.tpl TOP.TPL\n");
       },
       "  Problem: log up.tpl would overwrite the raise notice template up.tpl (LogFile, line 13: name a file of its "
       "own).\n"
       "  Problem: report users.lnk would overwrite the user file ./USERS.BBS (ListFile, line 14: name a file of its "
       "own).\n"
       "  Problem: bulletin mail/../mail/NOTICE.jdx would overwrite JAM base file mail/NOTICE.jdx (SortFile, line 15: "
       "name a file of its own).\n"
       "  Problem: bulletin TOP.TPL would overwrite the bulletin template top.tpl (SortFile, line 16: name a file of "
       "its own).\n",
       "4 problems", "", NightEndsWith(1, "ListFile users.lnk would overwrite the user file ./USERS.BBS.\n")},
      {"a report in the place of a base file not made yet",
       [](const Board& b) {
         // With the file gone there is nothing on disk to compare the report with, so the clash
         // has to be seen from the paths. The warning about the missing file is still given beside
         // the problem.
         std::filesystem::remove(b.PathOf("mail/NOTICE.jdx"));
         b.WriteCtl(std::string(kGoodCtl) + "ListFile mail/NOTICE.jdx\n");
       },
       "  Problem: report mail/NOTICE.jdx would overwrite JAM base file mail/NOTICE.jdx (ListFile, line 13: name a "
       "file of its own).\n"
       "  Warning: JAM base file mail/NOTICE.jdx is missing; the night makes it (UpSecurityJAM, line 4).\n",
       "1 problem, 1 warning", "", NightEndsWith(1, "Failed to open mail/NOTICE.jdx.\n")},
      {"a base file that is the user file",
       [](const Board& b) {
         std::filesystem::remove(b.PathOf("mail/NOTICE.jdt"));
         // A link's relative target is taken from the folder that holds the link, here mail/, so
         // the leading ".." is needed to reach the user file. Text written into the base would
         // otherwise land among the user records.
         b.MakeSymlink("mail/NOTICE.jdt", "../USERS.BBS");
       },
       "  Problem: JAM base file mail/NOTICE.jdt is the " + kUsers +
           ": the night posts no notice there "
           "(UpSecurityJAM, line 4: name a base of its own).\n",
       "1 problem", "", NightEndsWith(1, "  ERROR! Can't open 'mail/NOTICE.jdt'.\n")},
      {"a base file that is the control file",
       [](const Board& b) {
         // The same clash through another file of the base and with the control file as its
         // target. The night's message names the index, so each file of the base has to be
         // compared, not just the first.
         std::filesystem::remove(b.PathOf("mail/NOTICE.jdx"));
         b.MakeSymlink("mail/NOTICE.jdx", "../VELOK.CTL");
       },
       "  Problem: JAM base file mail/NOTICE.jdx is the control file VELOK.CTL: the night posts no notice there "
       "(UpSecurityJAM, line 4: name a base of its own).\n",
       "1 problem", "", NightEndsWith(1, "  ERROR! Can't open 'mail/NOTICE.jdx'.\n")},
      {"the report over the control file",
       [](const Board& b) { b.WriteCtl(std::string(kGoodCtl) + "ListFile VELOK.CTL\n"); },
       "  Problem: report VELOK.CTL would overwrite the control file VELOK.CTL (ListFile, line 13: name a file of its "
       "own).\n",
       "1 problem", "", NightEndsWith(1, "Failed to open VELOK.CTL.\n")},
      {"the report in the place of the log",
       [](const Board& b) {
         // The log gets a line of an earlier night, so the night test can tell a log that was
         // added to from one that was emptied for the report.
         b.WriteFile("logs/velok.log", "an earlier night\r\n");
         b.WriteCtl(std::string(kGoodCtl) + "ListFile logs/velok.log\n");
       },
       "  Problem: report logs/velok.log is also the log logs/velok.log: the night refuses it and stops, keeping "
       "the log's earlier nights (ListFile, line 13: name a file of its own).\n",
       "1 problem", "",
       [](const Board& b, const RunResult& r) {
         // The night refuses the report and keeps the log's earlier nights.
         EXPECT_EQ(r.exit_code, 1);
         // Two messages are expected in a row: first the reason for the refusal, then the same
         // "Failed to open" line that a report gives for other causes.
         EXPECT_THAT(r.err, HasSubstr("ListFile logs/velok.log would overwrite the log logs/velok.log.\n"
                                      "Failed to open logs/velok.log.\n"));
         // The old line must still be at the start, followed by this night's heading. The log is
         // thus opened and written before the report is refused.
         EXPECT_THAT(b.Read("logs/velok.log"), StartsWith("an earlier night\r\n ------ "));
       }},
      {"a bulletin over the report",
       [](const Board& b) { b.WriteCtl(std::string(kGoodCtl) + "SortFile top.tpl VELOK.LST\n"); },
       "  Warning: bulletin VELOK.LST is also the report VELOK.LST: the night writes the later over the earlier "
       "(SortFile, line 13: name a file of its own).\n",
       "no problems, 1 warning", "",
       [](const Board& b, const RunResult&) { EXPECT_EQ(b.Read("VELOK.LST"), b.Read("TOP.BBS")); }},
      {"the log, the report and a bulletin all into /dev/null",
       [](const Board& b) {
         // Three outputs share one path here, which for a regular file would be a finding. The
         // device keeps nothing that one output could take from another, so the check must stay
         // silent.
         b.WriteCtl(std::string(kGoodCtl) + "LogFile /dev/null\nListFile /dev/null\nSortFile top.tpl /dev/null\n");
       },
       "", "no problems", "", NightEndsWith(0, "    Post Message in 'mail/NOTICE'.\n")},
      {"a bulletin made from an earlier bulletin, on the first night",
       [](const Board& b) { b.WriteCtl(std::string(kGoodCtl) + "SortFile TOP.BBS TOP2.BBS\n"); }, "", "no problems", "",
       [](const Board& b, const RunResult& r) {
         // When the check runs, TOP.BBS does not exist yet, though the second pair uses it as a
         // template. It is the output of the pair before it, so it must not be called missing; the
         // order of the SortFile lines is what makes this work.
         EXPECT_EQ(r.exit_code, 0);
         EXPECT_EQ(b.Read("TOP2.BBS"), b.Read("TOP.BBS"));
       }},
      {"outputs that are a FIFO, a dangling link and a loop",
       [](const Board& b) {
         // Each output fails in its own way: nothing reads the FIFO, the link's folder does not
         // exist, and the last link names itself. The night is expected to fail on the report, so
         // it must get past the FIFO without waiting for a reader.
         b.MakeFifo("fifo.log");
         b.MakeSymlink("gone.lst", "nowhere/VELOK.LST");
         b.MakeSymlink("loop.bbs", "loop.bbs");
         b.WriteCtl(std::string(kGoodCtl) + "LogFile fifo.log\nListFile gone.lst\nSortFile top.tpl loop.bbs\n");
       },
       "  Problem: log fifo.log is a FIFO: a night with no reader at its other end cannot open it (LogFile, line "
       "13).\n"
       "  Problem: report gone.lst is a symbolic link to a file that does not exist (ListFile, line 14).\n"
       "  Problem: bulletin loop.bbs is a symbolic link that leads round in a loop (SortFile, line 15).\n",
       "3 problems", "", NightEndsWith(1, "Failed to open gone.lst.\n")},
      {"no base and no template for the notices",
       [](const Board& b) {
         std::string ctl = kGoodCtl;
         // Both lines are cut out in one piece, and they have to stand together in kGoodCtl. If
         // that text changes, find gives npos and replace throws std::out_of_range, so the case
         // fails instead of testing an unspoiled board. With both unset, just the template is
         // named.
         ctl.replace(ctl.find("UpSecurityJAM mail/NOTICE\nUpSecurityFile up.tpl\n"),
                     std::string_view("UpSecurityJAM mail/NOTICE\nUpSecurityFile up.tpl\n").size(), "");
         b.WriteCtl(ctl);
       },
       HeldCheck("raise", "UpSecurityFile is not set",
                 "UpSecurityFile: set it to a notice template, such as the example board's templates/UP.TPL"),
       "1 problem", "", NightEndsWith(1, HeldNight("raise", "UpSecurityFile is not set"))},
      {"no base for the raise notices",
       [](const Board& b) {
         std::string ctl = kGoodCtl;
         // The template stays set this time, so the reason moves on to the base. Together with the
         // case before, this fixes the order in which the two settings are looked at.
         ctl.replace(ctl.find("UpSecurityJAM mail/NOTICE\n"), std::string_view("UpSecurityJAM mail/NOTICE\n").size(),
                     "");
         b.WriteCtl(ctl);
       },
       HeldCheck("raise", "UpSecurityJAM is not set",
                 "UpSecurityJAM: set it to a JAM base, such as the example board's mail/NOTICE"),
       "1 problem", "", NightEndsWith(1, HeldNight("raise", "UpSecurityJAM is not set"))},
      {"no Security line",
       [](const Board& b) {
         // The 14 is the length of "Security 30 5" with its line end. The line becomes a comment
         // instead of being removed, so the table is empty while the line is still there. Ann's
         // score of 9 then finds no step and she drops to MinSecurity, which is 0.
         b.WriteCtl(
             std::string(kGoodCtl).replace(std::string(kGoodCtl).find("Security 30 5\n"), 14, "; Security 30 5\n"));
       },
       "  Warning: there is no Security line: every managed user would be set to MinSecurity 0 (add the table of "
       "levels).\n",
       "no problems, 1 warning", "", AnnLevelIs(0)},
      {"a Security line with its numbers swapped",
       [](const Board& b) { b.WriteCtl(std::string(kGoodCtl) + "Security 1500 6\n"); },
       "  Warning: Security 1500 6 sets a level above MaxSecurity 100: a user moved there is managed no more "
       "(Security, line 13: the level comes first, then the score).\n",
       "no problems, 1 warning", "", AnnLevelIs(1500)},
      {"MinSecurity above MaxSecurity", [](const Board& b) { b.WriteCtl(std::string(kGoodCtl) + "MinSecurity 200\n"); },
       "  Warning: MinSecurity 200 is above MaxSecurity 100: no user is managed (MinSecurity, line 13: lower it, or "
       "raise MaxSecurity).\n",
       "no problems, 1 warning", "", AnnLevelIs(20)},
      {"a path with a blank",
       [](const Board& b) {
         // The folder is really there, so the path fails for its blank alone. Reading stops at the
         // blank, and the night writes its report to a file called My.
         b.MakeDir("My Board");
         b.WriteCtl(std::string(kGoodCtl) + "ListFile My Board/VELOK.LST\n");
       },
       "  Warning: ListFile My has more after its path: \"Board/VELOK.LST\" is not part of it (ListFile, line 13: a "
       "path holds no blank; start a comment with ;).\n",
       "no problems, 1 warning", "", [](const Board& b, const RunResult&) { EXPECT_TRUE(b.Exists("My")); }},
      {"a drive letter", [](const Board& b) { b.WriteCtl(std::string(kGoodCtl) + "ListFile C:\\BBS\\VELOK.LST\n"); },
       "  Warning: ListFile C:\\BBS\\VELOK.LST starts with a drive letter, which names no drive here (ListFile, line "
       "13: give a path of this machine, or a relative one).\n"
       "  Problem: report C:\\BBS\\VELOK.LST cannot be created: folder C:\\BBS\\ is missing (ListFile, line 13).\n",
       "1 problem, 1 warning", "", NightEndsWith(1, "Failed to open C:\\BBS\\VELOK.LST.\n")},
      {"a byte-order mark, CR-only line ends and text after Ctrl-Z",
       [](const Board& b) {
         std::string ctl = kGoodCtl;
         // The line ends are swapped one for one, so the file has no LF left and a reader that
         // splits at LF alone would see one long line. Ann still reaches 30, which shows that the
         // table was read and that the MinSecurity 50 behind the Ctrl-Z was not.
         for (char& c : ctl) c = c == '\n' ? '\r' : c;
         b.WriteFile("VELOK.CTL", "\xEF\xBB\xBF" + ctl +
                                      "\x1A"
                                      "MinSecurity 50\r");
       },
       "  Warning: the control file VELOK.CTL starts with a byte-order mark (skipped; save it without one).\n"
       "  Warning: the control file VELOK.CTL has lines ended by a CR alone (each ends a line).\n"
       "  Warning: the control file VELOK.CTL has text after a Ctrl-Z, which ends the file: it is not read.\n",
       "no problems, 3 warnings", "", AnnLevelIs(30)},
      // Saved as UTF-16 every line loses its text after its first letter:
      // one warning says why, in place of one per zero byte and CR.
      {"a control file saved as UTF-16",
       [](const Board& b) {
         const std::string plain = Crlf(kGoodCtl);
         std::string wide = "\xFF\xFE";
         // Each character is followed by a zero byte, which puts the low byte first as the mark FF
         // FE announces. The first line then reads as the two mark bytes and the L of LogFile,
         // hence the odd keyword in the expected error. That mistake and the three problems in the
         // findings make 4.
         for (const char c : plain) wide += std::string(1, c) + '\0';
         b.WriteFile("VELOK.CTL", wide);
       },
       kUtf16Findings, "4 problems, 2 warnings",
       " ! \xFF\xFEL setup error at line 1.\n"
       " ! 1 control file mistake(s): this night writes no level and posts no notice.\n",
       NightEndsWith(1, "Failed to open /USERS.BBS.")},
      {"a control file saved as UTF-16, high byte first",
       [](const Board& b) {
         std::string wide = "\xFE\xFF";
         // With the high byte first, a zero byte follows the mark at once, so the error shows the
         // mark alone where the other byte order also shows an L.
         for (const char c : Crlf("UserBbsPath .\nSecurity 30 5\n" + std::string(kGoodCtl))) {
           wide += std::string(1, '\0') + c;
         }
         b.WriteFile("VELOK.CTL", wide);
       },
       kUtf16Findings, "4 problems, 2 warnings",
       " ! \xFE\xFF setup error at line 1.\n"
       " ! 1 control file mistake(s): this night writes no level and posts no notice.\n",
       AnnLevelIs(20)},
      // The night reads no line of a misspelt keyword: MinSecurity stays 0.
      {"a keyword misspelt",
       [](const Board& b) { b.WriteCtl(std::string(kGoodCtl) + "minsecurty 25\nBogus 1\nListFiles X.LST\n"); },
       " ! Unknown control file token (minsecurty) at line 13.\n"
       " ! Unknown control file token (Bogus) at line 14.\n"
       " ! Unknown control file token (ListFiles) at line 15.\n"
       "  Warning: minsecurty at line 13 is no keyword, so its line is not read (did you mean MinSecurity?).\n"
       "  Warning: ListFiles at line 15 is no keyword, so its line is not read (did you mean ListFile?).\n",
       "3 problems, 2 warnings", " ! 3 control file mistake(s): this night writes no level and posts no notice.\n",
       [](const Board& b, const RunResult& r) {
         // A NightTest is itself a function, so the ready-made one is called here and a check of
         // the log is added to it. One mistake of this kind is enough to keep Ann at 20.
         AnnLevelIs(20)(b, r);
         EXPECT_THAT(b.Read("logs/velok.log"), HasSubstr(" ! Unknown control file token (minsecurty) at line 13.\r\n"));
       }},
      // Ann's score of 9 passes 5, 7 and 8: the highest level of those wins.
      {"Security steps no score reaches",
       [](const Board& b) { b.WriteCtl(std::string(kGoodCtl) + "Security 25 8\nSecurity 40 7\nSecurity 20 9\n"); },
       "  Warning: Security 25 8 can never be reached: Security 30 5 (line 12), Security 40 7 (line 14) give their "
       "higher levels to every score above 8 (Security, line 13: give a higher level a higher score).\n"
       "  Warning: Security 20 9 can never be reached: Security 30 5 (line 12), Security 25 8 (line 13), Security 40 "
       "7 (line 14) give their higher levels to every score above 9 (Security, line 15: give a higher level a higher "
       "score).\n",
       "no problems, 2 warnings", "", AnnLevelIs(40)},
      // A Hidden name is compared ignoring the case of a..z, as the rankings
      // compare it: ANN LEE hides Ann; Bob W hides nobody, so Bob Wu still
      // stands in the bulletin.
      {"a Hidden name no user has",
       [](const Board& b) {
         b.WriteCtl(std::string(kGoodCtl) + "Hidden \"Bob W\"\nHidden \"ANN LEE\"\nHidden \"Nobody\"\n");
         b.WriteUsers(
             {{.Name = "Ann Lee", .Security = 20, .Calls = 9}, {.Name = "Bob Wu", .Security = 30, .Calls = 8}});
         // The good board's template names no place of a ranking, so it could not show whom a
         // Hidden line leaves out. This one prints the first two places.
         b.WriteFile("top.tpl", "[%B01N][%B02N]\r\n");
       },
       "  Warning: Hidden \"Bob W\" is the name of no user in ./USERS.BBS: it hides nobody (Hidden, line 13: write "
       "the name as the user file holds it).\n"
       "  Warning: Hidden \"Nobody\" is the name of no user in ./USERS.BBS: it hides nobody (Hidden, line 15: write "
       "the name as the user file holds it).\n",
       "no problems, 2 warnings", "",
       [](const Board& b, const RunResult& r) {
         EXPECT_EQ(r.exit_code, 0);
         EXPECT_THAT(b.Read("TOP.BBS"), HasSubstr("Bob Wu"));
         EXPECT_THAT(b.Read("TOP.BBS"), Not(HasSubstr("Ann Lee")));  // ANN LEE hid her
       }},
      // A DOS board's base: the path as written, the extensions upper case.
      {"a base whose extensions are upper case",
       [](const Board& b) {
         for (const char* ext : {"jhr", "jdt", "jdx", "jlr"}) {
           std::string upper = ext;
           // This arithmetic holds for the letters a to z alone, which is all that the four
           // extensions contain.
           for (char& c : upper) c = static_cast<char>(c - 'a' + 'A');
           std::filesystem::rename(b.PathOf(std::string("mail/NOTICE.") + ext), b.PathOf("mail/NOTICE." + upper));
         }
       },
       "", "no problems", "",
       [](const Board& b, const RunResult& r) {
         NightEndsWith(0, "    Post Message in 'mail/NOTICE'.\n")(b, r);
         // The night must use the files it found; a lower-case header beside them would mean it
         // had started a second base. The size on the next line shows that the notice text went
         // into the upper-case file.
         EXPECT_FALSE(b.Exists("mail/NOTICE.jhr"));
         EXPECT_GT(b.Read("mail/NOTICE.JDT").size(), 0u);
       }},
      // A base named with backslashes: the hint to type gives the host's
      // separators, or a POSIX shell would take each for part of one name.
      {"a missing base named with backslashes",
       [](const Board& b) {
         std::string ctl = kGoodCtl;
         // The loop ends because the replacement no longer contains the text searched for; 11 is
         // the length of that text. Both notice directions are changed, so they still name one and
         // the same base.
         for (std::size_t at; (at = ctl.find("mail/NOTICE")) != std::string::npos;) ctl.replace(at, 11, "mail\\NOTICE");
         b.WriteCtl(ctl);
         std::filesystem::remove(b.PathOf("mail/NOTICE.jhr"));
         // The two files left in place get no finding, which shows that the backslash path does
         // lead to them. What is missing is quoted as configured, and just the hint of what to
         // create uses forward slashes.
         std::filesystem::remove(b.PathOf("mail/NOTICE.jlr"));
       },
       HeldCheck("raise", "JAM base file mail\\NOTICE.jhr is missing", "UpSecurityJAM, line 4: " + kCopy) +
           HeldCheck("lowering", "JAM base file mail\\NOTICE.jhr is missing", "DownSecurityJAM, line 6: " + kCopy) +
           "  Warning: JAM base file mail\\NOTICE.jlr is missing: some JAM tools then re-create the base, emptying "
           "it (UpSecurityJAM, line 4: an empty file mail/NOTICE.jlr will do).\n",
       "2 problems, 1 warning", "", NightEndsWith(1, HeldNight("raise", "JAM base file mail\\NOTICE.jhr is missing"))},
      // A board copied from DOS: every path is missing for its drive letter,
      // said once for all of them.
      {"every path behind a drive letter",
       [](const Board& b) {
         b.WriteCtl(
             "LogFile C:\\RA\\VELOK.LOG\nUserBbsPath C:\\RA\nListFile C:\\RA\\VELOK.LST\n"
             "UpSecurityJAM C:\\RA\\MSG\\NOTICE\nUpSecurityFile C:\\RA\\UP.TPL\nDownSecurityJAM C:\\RA\\MSG\\NOTICE\n"
             "DownSecurityFile C:\\RA\\DOWN.TPL\nReportFile C:\\RA\\USER.TPL\nSortFile C:\\RA\\TOP.TPL "
             "C:\\RA\\TOP.BBS\n"
             "MaxSecurity 100\nCallOnCredit 1\nSecurity 30 5\n");
       },
       "  Problem: 9 paths start with a drive letter, which names nothing on this host, and are not found: "
       "LogFile C:\\RA\\VELOK.LOG (line 1), UserBbsPath C:\\RA (line 2), ListFile C:\\RA\\VELOK.LST (line 3), "
       "UpSecurityJAM C:\\RA\\MSG\\NOTICE (line 4), UpSecurityFile C:\\RA\\UP.TPL (line 5), DownSecurityFile "
       "C:\\RA\\DOWN.TPL (line 7), ReportFile C:\\RA\\USER.TPL (line 8), SortFile C:\\RA\\TOP.TPL (line 9), SortFile "
       "C:\\RA\\TOP.BBS (line 9) (give folders of this machine, or relative paths such as . that serve every "
       "host).\n",
       "1 problem", "",
       [](const Board& b, const RunResult& r) {
         // The log fails first but gives just a line marked with "!", and the night goes on; the
         // user file is what ends it.
         NightEndsWith(1, "Failed to open C:\\RA/USERS.BBS.\n")(b, r);
         EXPECT_THAT(r.err, HasSubstr(" ! Failed to open C:\\RA\\VELOK.LOG.\n"));
       }},
      {"a line starting with a zero byte",
       [](const Board& b) { b.WriteCtl(std::string(kGoodCtl) + std::string("\0MinSecurity 25\n", 16)); },
       "  Warning: line 13 of the control file holds a zero byte: the rest of the line is not read.\n",
       "no problems, 1 warning", "", AnnLevelIs(30)},
  };
  return cases;
}

// Each spoiled board is a row of its own, so ctest runs them side by side.
class CheckOnASpoiledBoard : public testing::TestWithParam<std::size_t> {};

TEST_P(CheckOnASpoiledBoard, NamesEachProblemAndChangesNothing) {
  // The parameter is an index rather than the case itself, and the reference stays good because
  // the table is kept for the whole run.
  const SpoiledBoard& c = SpoiledBoards()[GetParam()];
  SCOPED_TRACE(c.name);
  Board board;
  WriteGoodBoard(board);
  // The board is spoiled before the options run, so the state they must leave alone is the spoiled
  // one, with its links, FIFOs and missing files.
  c.spoil(board);
  const RunResult r = RunOptionsTouchingNothing(board);
  // Searching backwards from position 0 can match at the start alone, so this is a prefix test:
  // "no problems, 3 warnings" passes it and "3 problems" does not. Warnings alone thus leave the
  // exit code at 0.
  const bool ok = c.count.rfind("no problems", 0) == 0;
  EXPECT_EQ(r.exit_code, ok ? 0 : 1);
  EXPECT_EQ(r.out, CheckOutput(c.out_findings, c.count));
  EXPECT_EQ(r.err, c.err);
  if (c.night) {
    // The night comes last because it changes the board. By then the findings have been compared,
    // and it starts from the same files that the check saw.
    const RunResult night = board.Run(kVelok);
    c.night(board, night);
  }
}

// The end of the range is not part of it, so the indexes run from 0 to the last case and a new
// case gets its row without a change here.
INSTANTIATE_TEST_SUITE_P(Check, CheckOnASpoiledBoard, testing::Range<std::size_t>(0, SpoiledBoards().size()),
                         [](const testing::TestParamInfo<std::size_t>& row) {
                           // googletest takes letters, digits and underscores in a row's name,
                           // while the cases are named in plain words, so the text goes through
                           // RowName.
                           return RowName(SpoiledBoards()[row.param].name);
                         });

// A base that another program holds locked while the check runs is named;
// the night on it then fails the notice on the lock. The check asks without taking any lock itself; once the lock is
// let go it has nothing to say.
TEST(Check, NamesABaseLockedAtThisMoment) {
  Board board;
  WriteGoodBoard(board);
  const std::string kLocked =
      "  Warning: JAM base mail/NOTICE is locked by another program at this moment: a notice into it waits about a "
      "second for the lock, then fails (Lock failed) while it is held (UpSecurityJAM, line 4).\n";
  {
    // The lock sits on the header's first bytes and lasts as long as this object. The inner block
    // exists to end it, so that the last check of the test finds the base free.
    HeldLock tosser(board.PathOf("mail/NOTICE.jhr"), 0);
    ASSERT_TRUE(tosser.Held());
    const RunResult r = RunOptionsTouchingNothing(board);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, CheckOutput(kLocked, "no problems, 1 warning"));
    // The findings alone cannot show how the check asked about the lock, so the system calls are
    // looked at where tracing works. Elsewhere this part is left out and the rest of the test
    // still counts.
    if (StraceCanTrace()) {
      RunOptions traced;
      // The trace is written beside the board's folder, not into it, so the run under test finds
      // no extra file on its board. That is also why it is removed by hand below.
      traced.tracer = {"strace", "-qq", "-f", "-e", "trace=fcntl,flock", "-o", board.PathOf("../check.trace")};
      EXPECT_EQ(board.Run(kVelok, {"--check"}, traced).exit_code, 0);
      const std::string trace = board.Read("../check.trace");
      std::filesystem::remove(board.PathOf("../check.trace"));
      EXPECT_THAT(trace, HasSubstr("F_OFD_GETLK"));
      // The short text covers F_SETLK, F_SETLKW and the F_OFD_SETLK forms together. Taking a lock
      // even for a moment could make another program's own attempt fail.
      EXPECT_THAT(trace, Not(HasSubstr("SETLK")));
      EXPECT_THAT(trace, Not(HasSubstr("flock(")));
    }
    // This has to run inside the block, while the lock is still held; after it the notice would
    // simply be posted.
    const RunResult night = board.Run(kVelok);
    NightEndsWith(1, "  ERROR! Lock failed.\n")(board, night);
  }
  const RunResult r = board.Run(kVelok, {"--check"});
  EXPECT_EQ(r.out, CheckOutput("", "no problems"));
}

// A file marked append-only or immutable refuses the night's writes whatever
// its mode says (root included); an append-only log still takes them, and a
// base's text and index still take the notices but cannot be cut back when
// one fails. The night on the marked board fails as the line says.
TEST(Check, NamesFilesMarkedAgainstWriting) {
  const std::string kTorn = "12345";  // a torn index record, which the night cuts off
  const struct {
    const char* file;
    // The sign is part of the text, as chattr takes it; the clean-up below puts a minus in its
    // place.
    const char* mark;
    // When set, the file is filled with the torn bytes before it is marked, since an append-only
    // file cannot be rewritten afterwards.
    bool torn_index;
    std::string findings;  // empty: no problem
    std::string count;
    NightTest night;
  } cases[] = {
      {"USERS.BBS", "+a", false,
       "  Problem: user file ./USERS.BBS is marked append-only (chattr +a): the night cannot write it in place "
       "(UserBbsPath, line 2).\n",
       "1 problem", NightEndsWith(1, "Failed to open ./USERS.BBS.\n")},
      {"mail/NOTICE.jhr", "+i", false,
       HeldCheck("raise", "JAM base file mail/NOTICE.jhr is marked immutable (chattr +i): the night cannot write it",
                 "UpSecurityJAM, line 4") +
           HeldCheck("lowering",
                     "JAM base file mail/NOTICE.jhr is marked immutable (chattr +i): the night cannot write it",
                     "DownSecurityJAM, line 6"),
       "2 problems",
       NightEndsWith(1, HeldNight("raise",
                                  "JAM base file mail/NOTICE.jhr is marked immutable (chattr +i): the night cannot "
                                  "write it"))},
      {"VELOK.LST", "+a", false,
       "  Problem: report VELOK.LST is marked append-only (chattr +a): the night cannot write it in place "
       "(ListFile, line 3).\n",
       "1 problem", NightEndsWith(1, "Failed to open VELOK.LST.\n")},
      {"logs/velok.log", "+a", false, "", "no problems", NightEndsWith(0, "    Post Message in 'mail/NOTICE'.\n")},
      {"mail/NOTICE.jdx", "+a", false,
       "  Problem: JAM base file mail/NOTICE.jdx is marked append-only (chattr +a): the night cannot cut it back "
       "when a notice fails (UpSecurityJAM, line 4).\n",
       "1 problem", NightEndsWith(0, "    Post Message in 'mail/NOTICE'.\n")},
      // Each notice fails, and the index keeps its torn bytes once: they are
      // put back only where they were cut off.
      {"mail/NOTICE.jdx", "+a", true,
       "  Problem: JAM base file mail/NOTICE.jdx is marked append-only (chattr +a): the night cannot cut it back "
       "when a notice fails (UpSecurityJAM, line 4).\n"
       "  Problem: JAM base file mail/NOTICE.jdx ends in a torn index record (5 bytes is not a multiple of 8), which "
       "the night cannot cut off while the file is append-only: every notice into the base would fail "
       "(UpSecurityJAM, line 4).\n",
       "2 problems",
       [kTorn](const Board& b, const RunResult& r) {
         // After the failed notice both files must be as before it: the index with its five torn
         // bytes once, not doubled, and the text file still empty.
         NightEndsWith(1, "  ERROR! Can't write 'mail/NOTICE.jdx'.\n")(b, r);
         EXPECT_EQ(b.Read("mail/NOTICE.jdx"), kTorn);
         EXPECT_EQ(b.Read("mail/NOTICE.jdt"), "");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + (c.torn_index ? " torn" : ""));
    Board board;
    WriteGoodBoard(board);
    // A file that is there gets its own content back. VELOK.LST and logs/velok.log are not part of
    // the good board, so for them this creates the file that chattr needs.
    board.WriteFile(c.file, c.torn_index ? kTorn : board.Read(c.file));
    const std::string jhr = board.Read("mail/NOTICE.jhr");
    const std::string chattr = std::string("chattr ") + c.mark + " '" + board.PathOf(c.file) + "' 2>/dev/null";
    // The skip leaves the whole test at the first mark that cannot be set, as the later rows need
    // the same rights and file system.
    if (std::system(chattr.c_str()) != 0)
      GTEST_SKIP() << "chattr " << c.mark << " does not work here (needs root and a file system that keeps the mark)";
    // The check runs first and the night second, both while the mark is set. Their results are
    // kept and compared after the mark is off.
    const RunResult r = board.Run(kVelok, {"--check"});
    const RunResult night = board.Run(kVelok);
    // Adding 1 to the pointer steps over the plus sign, so "+a" becomes "chattr -a".
    const std::string unmark = std::string("chattr -") + (c.mark + 1) + " '" + board.PathOf(c.file) + "'";
    // The mark comes off before the results are tested, because a marked file can be neither
    // deleted nor replaced, even by root, and the board's folder could not be cleared. No
    // statement between setting and removing it may leave the test early.
    EXPECT_EQ(std::system(unmark.c_str()), 0);
    EXPECT_EQ(r.exit_code, c.findings.empty() ? 0 : 1);
    EXPECT_EQ(r.out, CheckOutput(c.findings, c.count));
    c.night(board, night);
    if (night.exit_code != 0) {
      // A failed night must leave the header as it was when the board was made. This is tested for
      // failed nights alone, since a posted notice does change the header.
      EXPECT_EQ(board.Read("mail/NOTICE.jhr"), jhr);  // no notice half-posted
    }
  }
}

// Files the night would write to that refuse writes; as root a read-only
// mount stands for the missing permission.
TEST(Check, NamesWhatCannotBeWritten) {
  const struct {
    const char* denied;
    std::string finding;
  } cases[] = {
      {"USERS.BBS", "user file ./USERS.BBS cannot be written (UserBbsPath, line 2)"},
      {"mail/NOTICE.jdx", "JAM base file mail/NOTICE.jdx cannot be written (UpSecurityJAM, line 4)"},
      {"logs", "log logs/velok.log cannot be created: folder logs/ cannot be written (LogFile, line 1)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.denied);
    Board board;
    WriteGoodBoard(board);
    // The object is declared after the board, so it is destroyed first and the denial is lifted
    // before the board itself goes. It has to live through the run below, so it needs its name; a
    // temporary would end at once.
    const DeniedPath denied(board.PathOf(c.denied), DeniedPath::Deny::kWrite);
    if (!denied.Unavailable().empty()) GTEST_SKIP() << denied.Unavailable();
    const RunResult r = RunOptionsTouchingNothing(board);
    EXPECT_EQ(r.exit_code, 1);
    // Exactly one problem is expected in each case. For "logs" the folder is denied and the log
    // does not exist, so the finding speaks of creating the file, while the two others speak of
    // writing one that is there.
    EXPECT_EQ(r.out, CheckOutput("  Problem: " + c.finding + ".\n", "1 problem"));
  }
}

TEST(Check, NamesWhatCannotBeRead) {
  Board board;
  WriteGoodBoard(board);
  // Here reading is denied, and just for one template. The template is there, so the finding must
  // say that it cannot be read and not that it is missing, and no other file may be named with it.
  const DeniedPath denied(board.PathOf("up.tpl"), DeniedPath::Deny::kRead);
  if (!denied.Unavailable().empty()) GTEST_SKIP() << denied.Unavailable();
  const RunResult r = RunOptionsTouchingNothing(board);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, CheckOutput("  Problem: raise notice template up.tpl cannot be read (UpSecurityFile, line 5).\n",
                               "1 problem"));
}

}  // namespace
}  // namespace velok::test
