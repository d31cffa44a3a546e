// The run's own part of the log: opened at each LogFile line as the control
// file is read, with its date and fire-up lines; the walk's failures, reached
// through the fault hook in a child process; and the whole run over memory
// files, as the fuzz targets run it.
#include "run/velok.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "config/readctl.h"
#include "config/settings.h"
#include "console/console.h"
#include "platform/fault_points.h"
#include "platform/testing/testing.h"
#include "support/board.h"
#include "support/control_text.h"
#include "support/jam_check.h"
#include "support/scoped.h"

namespace velok {
namespace {

constexpr char kId[] = "VELOK " VELOK_VERSION;

TEST(RunLog, EachLogFileLineOpensTheLogAtOnce) {
  const test::ScopedTz tz("UTC");
  const test::FixedClock clock(831027900);  // Thu May 2 09:05:00 1996 UTC
  const test::ScopedClock clock_guard(clock);
  platform::MemoryFiles files;
  files.Put("logs/old.log", "");  // so logs is a folder, which no log opens
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  Settings settings;
  test::ReadControlBytes(files,
                         "MessageCredit\nLogFile first.log\nCallOnCredit\nBogus 1\nLogFile second.log\n"
                         "LogFile logs\nSysOpCredit\n",
                         kId, settings, [](const std::string& path) { OpenRunLog(path, kId); });
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(LogIsOpen());  // the failed third log leaves none open
  EXPECT_EQ(out, std::string(test::kReading) + " ! Unknown control file token (Bogus) at line 4.\n");
  EXPECT_EQ(err,
            " ! MessageCredit setup error at line 1.\n"
            " ! CallOnCredit setup error at line 3.\n"
            " ! Failed to open logs.\n"
            " ! SysOpCredit setup error at line 7.\n");
  const std::string opening = " ------ Thu May 02 09:05:00 1996 ------\r\n \xFE VELOK " VELOK_VERSION " fire up.\r\n";
  ASSERT_NE(files.Find("first.log"), nullptr);
  ASSERT_NE(files.Find("second.log"), nullptr);
  EXPECT_EQ(*files.Find("first.log"), opening +
                                          " ! CallOnCredit setup error at line 3.\r\n"
                                          " ! Unknown control file token (Bogus) at line 4.\r\n");
  EXPECT_EQ(*files.Find("second.log"), opening);
}

// The whole program run in a child process on |board|, with the test's clock
// and fault hook: the failures only the hook can make.
test::RunResult RunInChild(const test::Board& board) {
  return board.RunInChild([] {
    char name[] = "velok";
    char* argv[] = {name, nullptr};
    return RunVelok(1, argv, kId);
  });
}

// Ann keeps her level 30; Bob, Cy and Dee rise from 20 to 30, each told in
// the base "up".
void WriteRisingBoard(const test::Board& board) {
  board.WriteCtl(
      "LogFile velok.log\nUserBbsPath .\nMinSecurity 10\nMaxSecurity 100\nCallOnCredit 1\n"
      "Security 30 5\nUpSecurityJAM up\nUpSecurityFile up.tpl\nMailFromAka 2:335/100\n"
      "DownSecurityJAM notices/down\nDownSecurityFile notices/down.tpl\n");
  board.WriteNoticeFiles();
  board.WriteUsers({{.Name = "Ann", .Security = 30, .Calls = 9},
                    {.Name = "Bob", .Security = 20, .Calls = 9},
                    {.Name = "Cy", .Security = 20, .Calls = 9},
                    {.Name = "Dee", .Security = 20, .Calls = 9}});
  board.WriteFile("up.tpl", "Dear %N.\n");
  board.CreateJamBase("up");
}

std::string UserLine(const std::string& name) {
  return "    User : " + name + std::string(35 - name.size(), ' ') + " security 20 upto 30.\n";
}

// A failure of the walk that ends the run: its message, the abort, and a user
// file and JAM base that hold exactly what was done before it.
TEST(RunFaults, WalkFailuresAbortWithTheirMessageAndNoNotice) {
  const test::ScopedTz tz("UTC");
  const test::FixedClock clock(test::kBoardTime);
  const test::ScopedClock clock_guard(clock);
  struct Case {
    const char* what;  // the file, or nullptr for the rankings' allocation
    platform::FaultOp op;
    int at_call;          // the failing call of |op| on |what|, from 1
    bool cut;             // the call cuts the user file to its first record instead of failing
    std::string message;  // on standard error and in the log, before the abort line
    int exit_code;
    std::string walk;  // standard output after the processing line
    bool bob_raised;   // Bob's level written back and his notice posted
  };
  const Case cases[] = {
      {nullptr, platform::FaultOp::kRead, 1, false, "Memory not enough.\n", 2, "", false},
      {"./USERS.BBS", platform::FaultOp::kRead, 1, false, "Failed to read ./USERS.BBS.\n", 1, "", false},
      // Read 3 reads Bob's record again before his level is written back.
      {"./USERS.BBS", platform::FaultOp::kRead, 3, false, "Failed to read ./USERS.BBS.\n", 1, UserLine("Bob"), false},
      {"./USERS.BBS", platform::FaultOp::kRead, 4, false, "Failed to read ./USERS.BBS.\n", 1,
       UserLine("Bob") + "    Post Message in 'up'.\n", true},
      {"./USERS.BBS", platform::FaultOp::kWrite, 1, false, "Failed to write ./USERS.BBS.\n", 1, UserLine("Bob"), false},
      // The board packs the file as Bob's record is read (from the program's
      // buffer): his record is no longer in the file, so nothing is written
      // back, the file does not grow again, and he is told nothing.
      {"./USERS.BBS", platform::FaultOp::kRead, 2, true, "Failed to write ./USERS.BBS.\n", 1, UserLine("Bob"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what != nullptr ? c.what : "rankings") + " call " + std::to_string(c.at_call));
    test::Board board;
    WriteRisingBoard(board);
    const std::string before = board.Read("USERS.BBS");
    int calls = 0;
    const std::string cut_path = board.PathOf("USERS.BBS");
    const test::ScopedAllocationHook allocation(
        [&](platform::Allocation what) { return c.what == nullptr && what == platform::Allocation::kRankings; });
    const test::ScopedFaultHook hook([&](platform::FaultOp op, const std::string& path) {
      if (c.what == nullptr || op != c.op || path != c.what || ++calls != c.at_call) return false;
      if (!c.cut) return true;
      std::filesystem::resize_file(cut_path, test::kRecordSize);
      return false;
    });
    const test::RunResult r = RunInChild(board);
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_TRUE(test::EndsWithAbortLine(r.err, c.message, "VELOK.CPP", false)) << r.err;
    const std::string walk_start = c.what == nullptr ? "" : test::kProcessing;
    EXPECT_EQ(r.out, std::string(test::kBanner) + test::kReading + test::kOpenUsers + walk_start + c.walk);
    const std::string log = board.Read("velok.log");
    EXPECT_TRUE(
        test::EndsWithAbortLine(log, test::kLogStart + test::Crlf(test::kOpenUsers + walk_start + c.walk + c.message),
                                "VELOK.CPP", true))
        << log;
    std::string expected = before.substr(0, c.cut ? test::kRecordSize : before.size());
    if (c.bob_raised) expected[test::kRecordSize + 450] = 30;
    EXPECT_EQ(board.Read("USERS.BBS"), expected);
    EXPECT_EQ(test::CheckJamBase(board, "up"), std::vector<std::string>{});
    EXPECT_EQ(test::U32At(board.Read("up.jhr"), 12), c.bob_raised ? 1u : 0u);  // active count
  }
}

// Memory that runs out while a control-file line is stored ends the run at
// that line, before the user file is opened, with exit code 1.
TEST(RunFaults, NoMemoryForAControlFileLineAbortsThere) {
  const test::ScopedTz tz("UTC");
  const test::FixedClock clock(test::kBoardTime);
  const test::ScopedClock clock_guard(clock);
  test::Board board;
  WriteRisingBoard(board);
  const std::string before = board.Read("USERS.BBS");
  int lines = 0;
  const test::ScopedAllocationHook allocation(
      [&](platform::Allocation what) { return what == platform::Allocation::kControlFileLine && ++lines == 3; });
  const test::RunResult r = RunInChild(board);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, std::string(test::kBanner) + test::kReading);
  EXPECT_TRUE(test::EndsWithAbortLine(r.err, " ! Memory not enough at line 3.\n", "READCTL.CPP", false)) << r.err;
  EXPECT_TRUE(test::EndsWithAbortLine(board.Read("velok.log"),
                                      test::kLogStart + test::Crlf(" ! Memory not enough at line 3.\n"), "READCTL.CPP",
                                      true));
  EXPECT_EQ(board.Read("USERS.BBS"), before);
}

// A put-back that cannot be written ends the night as a failed write-back
// does: Bob's notice fails (the base's index is a folder), his old level
// cannot go back, and the night stops there, his new level in the file.
TEST(RunFaults, PutBackThatCannotBeWrittenAborts) {
  const test::ScopedTz tz("UTC");
  const test::FixedClock clock(test::kBoardTime);
  const test::ScopedClock clock_guard(clock);
  test::Board board;
  WriteRisingBoard(board);
  board.MakeDir("up.jdx");
  int writes = 0;
  const test::ScopedFaultHook hook([&](platform::FaultOp op, const std::string& path) {
    return op == platform::FaultOp::kWrite && path == "./USERS.BBS" && ++writes == 2;
  });
  const test::RunResult r = RunInChild(board);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_TRUE(test::EndsWithAbortLine(r.err, "Failed to write ./USERS.BBS.\n", "VELOK.CPP", false)) << r.err;
  EXPECT_EQ(r.out, std::string(test::kBanner) + test::kReading + test::kOpenUsers + test::kProcessing +
                       UserLine("Bob") + "  ERROR! Can't open 'up.jdx'.\n");
  EXPECT_EQ(test::U16At(board.Read("USERS.BBS"), test::kRecordSize + 450), 30);
}

// Memory that runs out after a mistake above the LogFile line: the mistake
// held for the log is in it once, right after its opening lines, and the
// abort is last; before any log opened, none is made.
TEST(RunFaults, NoMemoryAfterAHeldMistakeLogsItOnceBeforeTheAbort) {
  const test::ScopedTz tz("UTC");
  const test::FixedClock clock(test::kBoardTime);
  const test::ScopedClock clock_guard(clock);
  const struct {
    int failing_line;
    bool logged;
  } cases[] = {{4, true}, {2, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failing_line);
    test::Board board;
    board.WriteCtl("Bogus 1\nHidden \"Sysop\"\nLogFile velok.log\nHidden \"Ann\"\n");
    board.WriteUsers({{.Name = "Ann"}});
    int lines = 0;
    const test::ScopedAllocationHook allocation([&](platform::Allocation what) {
      return what == platform::Allocation::kControlFileLine && ++lines == c.failing_line;
    });
    const test::RunResult r = RunInChild(board);
    EXPECT_EQ(r.exit_code, 1);
    const std::string memory = " ! Memory not enough at line " + std::to_string(c.failing_line) + ".\n";
    EXPECT_TRUE(test::EndsWithAbortLine(r.err, memory, "READCTL.CPP", false)) << r.err;
    EXPECT_EQ(board.Exists("velok.log"), c.logged);
    if (!c.logged) continue;
    EXPECT_TRUE(test::EndsWithAbortLine(board.Read("velok.log"),
                                        test::kLogStart +
                                            test::Crlf(" ! Unknown control file token (Bogus) at line 1.\n" + memory),
                                        "READCTL.CPP", true))
        << board.Read("velok.log");
  }
}

// A board in memory: the control file in the current directory, USERS.BBS
// in BOARD, one notice base. Ann's 500 calls raise her to 30; Bob stays.
class MemoryBoard {
 public:
  MemoryBoard() {
    files_.Put("VELOK.CTL",
               "UserBbsPath BOARD\r\nMinSecurity 10\r\nMaxSecurity 100\r\nCallOnCredit 1\r\n"
               "Security 20 0\r\nSecurity 30 100\r\nUpSecurityJAM mail/UP\r\nUpSecurityFile UP.TPL\r\n"
               "DownSecurityJAM mail/DOWN\r\nDownSecurityFile DOWN.TPL\r\n");
    files_.Put("DOWN.TPL", "Dear %N, you are now at %S.\r\n");
    files_.Put("BOARD/USERS.BBS", users_);
    files_.Put("UP.TPL", "Dear %N, you are now at %S.\r\n");
    std::string jhr(1024, '\0');
    jhr.replace(0, 4, std::string_view("JAM\0", 4));
    files_.Put("mail/UP.jhr", jhr);
    files_.Put("mail/DOWN.jhr", jhr);
  }

  int Run() {
    std::vector<std::string> words = {"velok"};
    std::vector<char*> argv = {words[0].data(), nullptr};
    return RunVelok(1, argv.data(), kId);
  }

  platform::MemoryFiles& Files() { return files_; }
  const std::string& Users() const { return users_; }

 private:
  platform::MemoryFiles files_;
  const std::string users_ = test::UserRecordBytes({.Name = "Ann Lee", .Security = 20, .Calls = 500}) +
                             test::UserRecordBytes({.Name = "Bob Stone", .Security = 20, .Calls = 5});
  const test::ScopedTz tz_{"UTC"};
  const test::FixedClock clock_{test::kBoardTime};
  const test::ScopedClock clock_guard_{clock_};
};

TEST(RunInMemory, TheWalkOverMemoryFilesWritesOnlyTheRaisedLevel) {
  MemoryBoard board;
  const test::ScopedMemoryFiles guard(board.Files());
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const int code = board.Run();
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(code, 0);
  const std::string* users = board.Files().Find("BOARD/USERS.BBS");
  ASSERT_NE(users, nullptr);
  EXPECT_EQ(test::ChangedOffsets(board.Users(), *users), std::vector<std::size_t>{450});
  EXPECT_EQ(test::U16At(*users, 450), 30);
  const std::string* jhr = board.Files().Find("mail/UP.jhr");
  ASSERT_NE(jhr, nullptr);
  EXPECT_EQ(test::U32At(*jhr, 12), 1u);  // one notice, for Ann
}

}  // namespace
}  // namespace velok
