// The run's own part of the log: opened at each LogFile line as the control
// file is read, with its date and fire-up lines; and the whole run called in
// this process over memory files, so its failure paths can be reached with
// the fault hook.
#include "run/velok.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/readctl.h"
#include "console/console.h"
#include "platform/host.h"
#include "support/board.h"
#include "support/scoped.h"

namespace velok {
namespace {

constexpr char kId[] = "VELOK 1.22a";

TEST(RunLog, EachLogFileLineOpensTheLogAtOnce) {
  const test::ScopedTz tz("UTC");
  const test::FixedClock clock(831027900);  // Thu May 2 09:05:00 1996 UTC
  const test::ScopedClock clock_guard(clock);
  test::Board board;
  const std::string first = board.PathOf("first.log");
  const std::string second = board.PathOf("second.log");
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  Settings settings;
  ReadControlText("MessageCredit\nLogFile " + first + "\nCallOnCredit\nBogus 1\nLogFile " + second + "\nLogFile " +
                      board.PathOf("missing/third.log") + "\nSysOpCredit\n",
                  kId, settings, [](const std::string& path) { OpenRunLog(path, kId); });
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(LogIsOpen());  // the failed third log leaves none open
  EXPECT_EQ(out, " ! Unknown control file token (Bogus) at line 4.\n");
  EXPECT_EQ(err, " ! MessageCredit setup error at line 1.\n"
                 " ! CallOnCredit setup error at line 3.\n"
                 " ! Failed to open " + board.PathOf("missing/third.log") + ".\n"
                 " ! SysOpCredit setup error at line 7.\n");
  const std::string opening = " ------ Thu May 02 09:05:00 1996 ------\r\n \xFE VELOK 1.22a fire up.\r\n";
  EXPECT_EQ(board.Read("first.log"), opening + " ! CallOnCredit setup error at line 3.\r\n");
  EXPECT_EQ(board.Read("second.log"), opening);
}

// A board in memory: the control file in the current directory, USERS.BBS
// in BOARD, one notice base. Ann's 500 calls raise her to 30; Bob stays.
class MemoryBoard {
 public:
  MemoryBoard() {
    files_.Put("VELOK.CTL",
               "UserBbsPath BOARD\r\nMinSecurity 10\r\nMaxSecurity 100\r\nCallOnCredit 1\r\n"
               "Security 20 0\r\nSecurity 30 100\r\nUpSecurityJAM mail/UP\r\nUpSecurityFile UP.TPL\r\n");
    files_.Put("BOARD/USERS.BBS", users_);
    files_.Put("UP.TPL", "Dear %N, you are now at %S.\r\n");
    std::string jhr(1024, '\0');
    jhr.replace(0, 4, std::string_view("JAM\0", 4));
    files_.Put("mail/UP.jhr", jhr);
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
  const test::FixedClock clock_{1797933600};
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

TEST(RunInMemoryDeathTest, AFailedReadOfTheUserFileAbortsWithExitCode1) {
  MemoryBoard board;
  EXPECT_EXIT(
      {
        const test::ScopedMemoryFiles guard(board.Files());
        const test::ScopedFaultHook hook([](platform::FaultOp op, const std::string& path) {
          return op == platform::FaultOp::kRead && path == "BOARD/USERS.BBS";
        });
        board.Run();
      },
      testing::ExitedWithCode(1), "Failed to read BOARD/USERS\\.BBS\\.\n\nAbort: VELOK\\.CPP\\(");
}

}  // namespace
}  // namespace velok
