// The run's own part of the log: opened at each LogFile line as the control
// file is read, with its date and fire-up lines.
#include "run/velok.h"

#include <gtest/gtest.h>

#include <string>

#include "config/readctl.h"
#include "console/console.h"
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

}  // namespace
}  // namespace velok
