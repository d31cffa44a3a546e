// Console and log lines at the edges: a line that just fills the formatting
// room, and the log an earlier LogFile line opened, closed when a later one
// opens.
#include "console/console.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <string>

#include "support/board.h"

namespace velok {
namespace {

// A progress line of each length around the 512 bytes the message room
// starts with (16 of them kept for the lead-in): every byte reaches the
// console and the log, and nothing after it.
TEST(Console, LinesOfEveryLengthAroundTheRoomArriveWhole) {
  test::Board board;
  for (const std::size_t size : {495u, 496u, 497u, 511u, 512u, 1000u}) {
    SCOPED_TRACE(size);
    const std::string text = std::string(size - 1, 'x') + "\n";
    ASSERT_TRUE(OpenLog(board.PathOf("velok.log")));
    ::testing::internal::CaptureStdout();
    Progress(First::Console, "%s", text.c_str());
    const std::string out = ::testing::internal::GetCapturedStdout();
    CloseLog();
    EXPECT_EQ(out, kProgressLead + text);
    EXPECT_EQ(board.Read("velok.log"), kProgressLead + test::Crlf(text));
    std::filesystem::remove(board.PathOf("velok.log"));
  }
  EXPECT_FALSE(WriteFailed());
}

// A later LogFile line closes the log of the earlier one first: a write of
// that log that fails is reported with the earlier log's name.
TEST(Console, LogClosedByALaterOneIsNamedInItsFailure) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this machine";
  test::Board board;
  ClearWriteFailures();
  ASSERT_TRUE(OpenLog("/dev/full"));
  LogOnly("a line the full disk does not take\n");
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(OpenLog(board.PathOf("second.log")));
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "Failed to write /dev/full.\n");
  EXPECT_TRUE(WriteFailed());
  EXPECT_EQ(LogPath(), board.PathOf("second.log"));
  CloseLog();
  ClearWriteFailures();
}

}  // namespace
}  // namespace velok
