// Outputs checked on the file they opened: a name switched to a link right
// before the open, an output over the log, and templates that cannot be
// read to their end, with the shipped program on real files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "support/board.h"
#include "support/rows.h"

namespace velok::test {
namespace {

using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

constexpr char kEarlierNight[] = " ------ Mon Dec 21 10:00:00 2026 ------\r\n an earlier night\r\n";
constexpr char kNoStrace[] = "strace is not installed (Debian package strace) or may not trace here";

// Ann Lee rises from 20 to 30 with her notice in mail/up; the single-user
// template is set, and the log holds an earlier night. |outputs| are the
// ListFile and SortFile lines.
void WriteBoard(const Board& board, const std::string& outputs = "") {
  board.WriteCtl(
      "LogFile VELOK.LOG\nUserBbsPath .\nMinSecurity 10\nMaxSecurity 100\nCallOnCredit 1\nSecurity 30 5\n"
      "UpSecurityJAM mail/up\nUpSecurityFile up.tpl\nReportFile plain.tpl\n"
      "DownSecurityJAM notices/down\nDownSecurityFile notices/down.tpl\n" +
      outputs);
  board.WriteNoticeFiles();
  board.WriteUsers({{.Name = "Ann Lee", .Security = 20, .Calls = 9}});
  board.CreateCompleteJamBase("mail/up");
  board.WriteFile("up.tpl", "Dear %N, now %S.\r\n");
  board.WriteFile("top.tpl", "Top: %B01N\r\n");
  board.WriteFile("plain.tpl", "%N\r\n");
  board.WriteFile("VELOK.LOG", kEarlierNight);
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

// A race made certain: strace holds the program at the entry of a system
// call (its first open of a name, say: the checks of the name are behind
// it), the test switches a name meanwhile, and only then does the call go
// on. Each step waits for the first entry of its call after the previous
// step's.
struct HeldStep {
  std::string entry;  // the call's text in the trace: "openat(AT_FDCWD, \"VELOK.LOG\""
  std::function<void()> act;
};

struct SwitchedAtOpen {
  RunResult run;
  bool switched_in_time = false;  // every step acted while its call was held
};

SwitchedAtOpen RunHolding(const Board& board, const std::vector<std::string>& filter,
                          const std::vector<HeldStep>& steps) {
  const std::string trace = board.PathOf("open.trace");
  RunOptions held;
  held.tracer = {"strace", "-qq", "-o", trace};
  held.tracer.insert(held.tracer.end(), filter.begin(), filter.end());
  PendingRun pending = board.Start(kVelok, {}, held);
  SwitchedAtOpen result;
  result.switched_in_time = true;
  std::size_t from = 0;
  for (const HeldStep& step : steps) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::size_t at = std::string::npos;
    while (at == std::string::npos && std::chrono::steady_clock::now() < until) {
      at = ReadWholeFile(trace).find(step.entry, from);
      if (at == std::string::npos) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (at == std::string::npos) {
      result.switched_in_time = false;
      break;
    }
    step.act();
    // The call's line ends only when the call has run.
    const std::string after = ReadWholeFile(trace);
    result.switched_in_time = result.switched_in_time && after.find('\n', at) == std::string::npos;
    from = at + step.entry.size();
  }
  result.run = Board::Finish(pending);
  // strace's own note on the path it watches.
  if (result.run.err.starts_with("strace: ")) result.run.err.erase(0, result.run.err.find('\n') + 1);
  return result;
}

// |name| switched to a link to USERS.BBS while its first open is held.
SwitchedAtOpen RunSwitchingAtOpen(const Board& board, const std::string& name) {
  board.MakeSymlink("switch.lnk", "USERS.BBS");
  return RunHolding(board, {"-P", name, "-e", "trace=openat", "-e", "inject=openat:delay_enter=2000000:when=1"},
                    {{"openat(AT_FDCWD, \"" + name + "\"", [&board, name] {
                        std::rename(board.PathOf("switch.lnk").c_str(), board.PathOf(name).c_str());
                      }}});
}

// Before, the report was opened by a name checked a moment earlier, so a
// program switching ListFile to a link to USERS.BBS in between had the user
// file emptied and the report written into it; and the log was appended to
// the user file. Now the open file itself is checked: the user file stays
// byte for byte, and the refusal is the output's open failure.
struct SwitchedOutput {
  const char* name;  // the output whose open is held
  const char* ctl;   // nobody moves: MinSecurity is above Ann's level
  std::string err;   // standard error, before any abort line
  bool aborts;       // the report's open failure ends the run
};

const std::vector<SwitchedOutput>& SwitchedOutputs() {
  static const std::vector<SwitchedOutput> cases = {
      {"VELOK.LST", "UserBbsPath .\nListFile VELOK.LST\nMinSecurity 50\n",
       "ListFile VELOK.LST would overwrite the user file ./USERS.BBS.\nFailed to open VELOK.LST.\n", true},
      // The user file named before the LogFile line: the log is refused at
      // its open, and nothing is written into the file it opened.
      {"VELOK.LOG", "UserBbsPath .\nLogFile VELOK.LOG\nMinSecurity 50\n",
       " ! LogFile VELOK.LOG would overwrite the user file ./USERS.BBS.\n ! Failed to open VELOK.LOG.\n", false},
      // Named after it: the log's opening lines went into the open file
      // while the control file was read, and are taken back from that file.
      {"VELOK.LOG", "LogFile VELOK.LOG\nUserBbsPath .\nMinSecurity 50\n",
       " ! LogFile VELOK.LOG would overwrite the user file ./USERS.BBS.\n ! Failed to open VELOK.LOG.\n", false},
  };
  return cases;
}

// Each row holds its open for seconds, so the rows are run side by side.
class OpenOutputsSwitched : public testing::TestWithParam<std::size_t> {};

TEST_P(OpenOutputsSwitched, NameSwitchedToTheUserFileRightBeforeTheOpenIsRefused) {
  if (!StraceCanTrace()) GTEST_SKIP() << kNoStrace;
  const SwitchedOutput& c = SwitchedOutputs()[GetParam()];
  SCOPED_TRACE(c.ctl);
  Board board;
  board.WriteCtl(std::string(c.ctl) + kNoticeCtl);
  board.WriteNoticeFiles();
  board.WriteUsers({{.Name = "Ann Lee", .Security = 20, .Calls = 9}, {.Name = "Bob Ray", .Security = 60}});
  board.WriteFile(c.name, "yesterday's\r\n");
  const std::string users = board.Read("USERS.BBS");
  const SwitchedAtOpen r = RunSwitchingAtOpen(board, c.name);
  ASSERT_TRUE(r.switched_in_time) << "the open ran before the switch: " << board.Read("open.trace");
  EXPECT_EQ(board.Read("USERS.BBS"), users);
  if (c.aborts) {
    EXPECT_EQ(r.run.exit_code, 1);
    EXPECT_TRUE(EndsWithAbortLine(r.run.err, c.err, "REPORT.CPP", false)) << r.run.err;
  } else {
    EXPECT_EQ(r.run.exit_code, 0) << r.run.err;
    EXPECT_EQ(r.run.err, c.err);
  }
}

INSTANTIATE_TEST_SUITE_P(OpenOutputs, OpenOutputsSwitched, testing::Range<std::size_t>(0, SwitchedOutputs().size()),
                         [](const testing::TestParamInfo<std::size_t>& row) {
                           return RowName(SwitchedOutputs()[row.param].ctl);
                         });

// The log opened into USERS.BBS by a link, its name switched back to a
// file of its own before the control file names the user file: the log's
// opening lines are taken back from the file the log opened, not from the
// one its name leads to by then (before, that file was left alone and the
// user file kept the lines, a partial record at its end).
TEST(OpenOutputs, LogTakenBackFromTheFileItOpenedAfterItsNameWasSwitchedBack) {
  if (!StraceCanTrace()) GTEST_SKIP() << kNoStrace;
  Board board;
  board.WriteCtl(std::string("LogFile VELOK.LOG\nUserBbsPath .\nMinSecurity 50\n") + kNoticeCtl);
  board.WriteNoticeFiles();
  board.WriteUsers({{.Name = "Ann Lee", .Security = 20, .Calls = 9}});
  board.WriteFile("VELOK.LOG", "yesterday's\r\n");
  board.WriteFile("back.log", "yesterday's\r\n");
  board.MakeSymlink("switch.lnk", "USERS.BBS");
  const std::string users = board.Read("USERS.BBS");
  const auto to = [&board](const char* from) {
    return [&board, from] { std::rename(board.PathOf(from).c_str(), board.PathOf("VELOK.LOG").c_str()); };
  };
  // The log's open, then its first line, into the user file.
  const SwitchedAtOpen r =
      RunHolding(board,
                 {"-P", "VELOK.LOG", "-P", board.PathOf("USERS.BBS"), "-e", "trace=openat,write", "-e",
                  "inject=openat:delay_enter=2000000:when=1", "-e", "inject=write:delay_enter=2000000:when=1"},
                 {{"openat(AT_FDCWD, \"VELOK.LOG\"", to("switch.lnk")}, {"write(", to("back.log")}});
  ASSERT_TRUE(r.switched_in_time) << board.Read("open.trace");
  EXPECT_EQ(r.run.err,
            " ! LogFile VELOK.LOG would overwrite the user file ./USERS.BBS.\n ! Failed to open VELOK.LOG.\n");
  EXPECT_EQ(r.run.exit_code, 0);
  EXPECT_TRUE(board.Read("USERS.BBS") == users)
      << "the user file holds " << board.Read("USERS.BBS").size() << " bytes, not " << users.size();
  EXPECT_EQ(board.Read("VELOK.LOG"), "yesterday's\r\n");
}

// A log and a report that another program (a node) makes between the
// night's look, which found no file, and its exclusive create: the create
// fails, the file is opened as found and counted as there before, so the
// log keeps the node's line and the report is written whole.
// Each row holds an open for seconds, so the two run side by side.
class OpenOutputsMade : public testing::TestWithParam<const char*> {};

TEST_P(OpenOutputsMade, OutputMadeByAnotherProgramRightBeforeTheCreateIsOpenedAsFound) {
  if (!StraceCanTrace()) GTEST_SKIP() << kNoStrace;
  const char* name = GetParam();
  Board board;
  board.WriteCtl(std::string("LogFile VELOK.LOG\nUserBbsPath .\nListFile VELOK.LST\nMinSecurity 50\n") + kNoticeCtl);
  board.WriteNoticeFiles();
  board.WriteUsers({{.Name = "Ann Lee", .Security = 20, .Calls = 9}});
  board.WriteFile("node.txt", "a node's line\r\n");
  // The first open of the name finds nothing; the second is the create.
  const SwitchedAtOpen r =
      RunHolding(board, {"-P", name, "-e", "trace=openat", "-e", "inject=openat:delay_enter=2000000:when=2"},
                 {{std::string("openat(AT_FDCWD, \"") + name + "\", O_WRONLY|O_CREAT|O_EXCL",
                   [&board, name] { std::rename(board.PathOf("node.txt").c_str(), board.PathOf(name).c_str()); }}});
  ASSERT_TRUE(r.switched_in_time) << board.Read("open.trace");
  EXPECT_EQ(r.run.exit_code, 0) << r.run.err;
  EXPECT_EQ(r.run.err, "");
  EXPECT_THAT(board.Read("VELOK.LOG"), StartsWith(std::string(name) == "VELOK.LOG"
                                                      ? "a node's line\r\n ------ Tue Dec 22 10:00:00 2026 ------\r\n"
                                                      : " ------ Tue Dec 22 10:00:00 2026 ------\r\n"));
  EXPECT_THAT(board.Read("VELOK.LST"), Not(HasSubstr("a node's line")));
  EXPECT_THAT(board.Read("VELOK.LST"), HasSubstr("Ann Lee"));
}

INSTANTIATE_TEST_SUITE_P(OpenOutputs, OpenOutputsMade, testing::Values("VELOK.LOG", "VELOK.LST"),
                         [](const testing::TestParamInfo<const char*>& row) { return RowName(row.param); });

// An output that is the log, by name in another case or by identity (a
// link, a hard link), is refused as its open failure: the log keeps its
// earlier nights (before, the report emptied them and the night exited 0).
TEST(OpenOutputs, OutputOverTheLogIsRefusedAndTheLogKeepsItsEarlierNights) {
  const struct {
    const char* how;
    std::string outputs;            // ListFile and SortFile lines
    std::vector<std::string> args;  // the single-user mode's, or none
    std::string err;                // before any abort line
    const char* source;             // the abort's, or "" for none
    const char* log = "VELOK.LOG";  // the log of the run's last LogFile line
  } cases[] = {
      {"report, same name",
       "ListFile VELOK.LOG\n",
       {},
       "ListFile VELOK.LOG would overwrite the log VELOK.LOG.\nFailed to open VELOK.LOG.\n",
       "REPORT.CPP"},
      {"report, other case",
       "ListFile velok.log\n",
       {},
       "ListFile velok.log would overwrite the log VELOK.LOG.\nFailed to open velok.log.\n",
       "REPORT.CPP"},
      {"report, link",
       "ListFile log.lnk\n",
       {},
       "ListFile log.lnk would overwrite the log VELOK.LOG.\nFailed to open log.lnk.\n",
       "REPORT.CPP"},
      {"report, hard link",
       "ListFile HARD.LST\n",
       {},
       "ListFile HARD.LST would overwrite the log VELOK.LOG.\nFailed to open HARD.LST.\n",
       "REPORT.CPP"},
      // VELOK.LOG is the log of an earlier LogFile line: it holds earlier
      // nights all the same (before, the report emptied it).
      {"report, log of an earlier LogFile line",
       "LogFile LATER.LOG\nListFile VELOK.LOG\n",
       {},
       "ListFile VELOK.LOG would overwrite the log VELOK.LOG.\nFailed to open VELOK.LOG.\n",
       "REPORT.CPP",
       "LATER.LOG"},
      {"bulletin, other case",
       "SortFile top.tpl velok.log\n",
       {},
       "SortFile output velok.log would overwrite the log VELOK.LOG.\nFailed to open velok.log.\n",
       "BULLETINS.CPP"},
      {"bulletin, hard link",
       "SortFile top.tpl HARD.LST\n",
       {},
       "SortFile output HARD.LST would overwrite the log VELOK.LOG.\nFailed to open HARD.LST.\n",
       "BULLETINS.CPP"},
      {"single-user, other case",
       "",
       {"0", "velok.log", "0"},
       "Output velok.log would overwrite the log VELOK.LOG.\nFailed to open velok.log.\n",
       ""},
      {"single-user, hard link",
       "",
       {"0", "HARD.LST", "0"},
       "Output HARD.LST would overwrite the log VELOK.LOG.\nFailed to open HARD.LST.\n",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    Board board;
    WriteBoard(board, c.outputs);
    board.MakeSymlink("log.lnk", "VELOK.LOG");
    ASSERT_EQ(::link(board.PathOf("VELOK.LOG").c_str(), board.PathOf("HARD.LST").c_str()), 0);
    // A file of its own that only the name, ignoring case, makes the log.
    if (std::string(c.how).ends_with("other case")) board.WriteFile("velok.log", "not the log\r\n");
    const RunResult r = board.Run(kVelok, c.args);
    EXPECT_EQ(r.exit_code, 1);
    if (*c.source != '\0') {
      EXPECT_TRUE(EndsWithAbortLine(r.err, c.err, c.source, false)) << r.err;
    } else {
      EXPECT_EQ(r.err, c.err);
    }
    EXPECT_THAT(board.Read("VELOK.LOG"),
                StartsWith(std::string(kEarlierNight) + " ------ Tue Dec 22 10:00:00 2026 ------\r\n"));
    EXPECT_THAT(board.Read(c.log), HasSubstr(Crlf(c.err)));
    if (std::string(c.how).ends_with("other case")) {
      EXPECT_EQ(board.Read("velok.log"), "not the log\r\n");
    }
  }
}

// A template of more than one read (the host reads 64 KiB at a time) whose
// second read fails: the template's first part and its codes, as a night
// expands it from a file holding only that part.
std::string BigTemplate(const std::string& head) {
  std::string text = head;
  while (text.size() < 70000) text += "a line of the template that the sysop wrote long ago\r\n";
  return text;
}

RunOptions SecondReadFails(const Board& board, const std::string& name) {
  RunOptions eio;
  eio.tracer = {"strace",           "-qq", "-o",         "/dev/null", "-P",
                board.PathOf(name), "-e",  "trace=read", "-e",        "inject=read:error=EIO:when=2"};
  return eio;
}

// A bulletin whose template cannot be read to its end: "Failed to read",
// the output keeps what the template gave before the error, the next
// bulletin is still made, and the night ends with exit code 1.
TEST(OpenOutputs, BulletinTemplateReadErrorIsReportedAndTheNextBulletinIsMade) {
  if (!StraceCanTrace()) GTEST_SKIP() << kNoStrace;
  const std::string big = BigTemplate("Top: %B01N\r\n");
  Board whole;  // the same night on the template's first 64 KiB
  WriteBoard(whole, "SortFile big.tpl BIG.BBS\nSortFile top.tpl TOP.BBS\n");
  whole.WriteFile("big.tpl", big.substr(0, 64 * 1024));
  ASSERT_EQ(whole.Run(kVelok).exit_code, 0);

  Board board;
  WriteBoard(board, "SortFile big.tpl BIG.BBS\nSortFile top.tpl TOP.BBS\n");
  board.WriteFile("big.tpl", big);
  const RunResult r = board.Run(kVelok, {}, SecondReadFails(board, "big.tpl"));
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "Failed to read big.tpl.\n");
  EXPECT_THAT(r.out, HasSubstr(" \xFE Generate BIG.BBS from big.tpl.\n \xFE Generate TOP.BBS from top.tpl.\n"));
  EXPECT_THAT(board.Read("VELOK.LOG"), HasSubstr(" \xFE Generate BIG.BBS from big.tpl.\r\nFailed to read big.tpl.\r\n"
                                                 " \xFE Generate TOP.BBS from top.tpl.\r\n"));
  EXPECT_EQ(board.Read("BIG.BBS"), whole.Read("BIG.BBS"));
  EXPECT_THAT(board.Read("BIG.BBS"), StartsWith("Top: Ann Lee"));
  EXPECT_EQ(board.Read("TOP.BBS"), "Top: Ann Lee\r\n");
  EXPECT_EQ(board.Read("big.tpl"), big);
}

// The single-user mode's exit code tells a door whether it got its output:
// 1 when the output could not be opened or written, the template is not
// set, missing or not read to its end, or no record is at the number.
// Messages are as before; only a template not read whole has a line of its
// own, "Failed to read".
TEST(OpenOutputs, SingleUserModeExitCodeSaysWhetherTheOutputWasMade) {
  const struct {
    const char* how;
    std::vector<std::string> args;
    std::string err;
    std::string out_part;  // on standard output
    int exit_code;
    bool traced = false;  // the template's second read fails
  } cases[] = {
      {"success", {"0", "out.txt", "0"}, "", "    Generate User Data : Ann Lee [out.txt].\n", 0},
      {"output unopenable", {"0", "nowhere/out.txt", "0"}, "Failed to open nowhere/out.txt.\n", "", 1},
      {"write failure", {"0", "/dev/full", "0"}, "Failed to write /dev/full.\n", "", 1},
      {"template unset", {"0", "out.txt", "1"}, "", "  ERROR! Can't open ''.\n", 1},
      {"template missing", {"0", "out.txt", "0"}, "", "  ERROR! Can't open 'plain.tpl'.\n", 1},
      {"template read error", {"0", "out.txt", "0"}, "Failed to read plain.tpl.\n", "", 1, true},
      {"record past the end", {"1", "out.txt", "0"}, "", "", 1},
  };
  bool untraced = false;  // a row that needs strace was left out
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    if (c.traced && !StraceCanTrace()) {
      untraced = true;
      continue;
    }
    Board board;
    WriteBoard(board);
    const std::string how = c.how;
    if (how == "template missing") std::remove(board.PathOf("plain.tpl").c_str());
    if (c.traced) board.WriteFile("plain.tpl", BigTemplate("%N\r\n"));
    const RunResult r =
        c.traced ? board.Run(kVelok, c.args, SecondReadFails(board, "plain.tpl")) : board.Run(kVelok, c.args);
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.err, c.err);
    EXPECT_THAT(r.out, HasSubstr(c.out_part));
    EXPECT_THAT(r.out, HasSubstr(" shutdown.\n"));
    if (!c.err.empty()) {
      EXPECT_THAT(board.Read("VELOK.LOG"), HasSubstr(Crlf(c.err)));
    }
    EXPECT_EQ(board.Exists("out.txt"), c.exit_code == 0) << c.how;
  }
  if (untraced) GTEST_SKIP() << "the template read error: " << kNoStrace;
}

}  // namespace
}  // namespace velok::test
