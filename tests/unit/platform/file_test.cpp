#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/file.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "support/board.h"

namespace velok {
namespace {

std::string Text(std::span<const std::uint8_t> bytes, std::size_t n) {
  return std::string(reinterpret_cast<const char*>(bytes.data()), n);
}

// A write at an offset lands in the file and in the bytes already buffered,
// and neither it nor a read at an offset moves the position of the reads.
TEST(File, WritesAndReadsAtAnOffsetKeepThePosition) {
  test::Board board;
  board.WriteFile("f.bin", "0123456789abcdef");
  platform::File f;
  ASSERT_TRUE(f.Open(board.PathOf("f.bin"), platform::OpenMode::kReadWriteExisting));
  std::array<std::uint8_t, 4> got{};
  std::size_t n = 0;
  ASSERT_TRUE(f.Read(got, n));  // the whole file is buffered now
  EXPECT_EQ(Text(got, n), "0123");

  const std::array<std::uint8_t, 2> xy = {'X', 'Y'};
  ASSERT_TRUE(f.WriteAt(1, xy));  // behind the position
  ASSERT_TRUE(f.WriteAt(6, xy));  // ahead of it, inside the buffer
  ASSERT_TRUE(f.ReadAt(0, got, n));
  EXPECT_EQ(Text(got, n), "0XY3");
  ASSERT_TRUE(f.Read(got, n));
  EXPECT_EQ(Text(got, n), "45XY");
  EXPECT_EQ(f.Tell(), 8);
  ASSERT_TRUE(f.ReadAt(14, got, n));
  EXPECT_EQ(Text(got, n), "ef");  // short at the end of the file
  ASSERT_TRUE(f.Close());
  EXPECT_EQ(board.Read("f.bin"), "0XY345XY89abcdef");
}

// A read that came back short marks the end of the file: the reads after it
// end there too, while a read at an offset asks the system and finds what
// another program has added since, and so does the next open.
TEST(File, ReadsEndAtAShortRead) {
  test::Board board;
  board.WriteFile("f.bin", "abc");
  platform::File f;
  ASSERT_TRUE(f.Open(board.PathOf("f.bin"), platform::OpenMode::kRead));
  std::array<std::uint8_t, 8> got{};
  std::size_t n = 0;
  ASSERT_TRUE(f.Read(got, n));
  EXPECT_EQ(Text(got, n), "abc");
  board.WriteFile("f.bin", "abcde");  // the same file, grown by another program
  ASSERT_TRUE(f.Read(got, n));
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(f.GetByte(), -1);
  ASSERT_TRUE(f.ReadAt(3, got, n));
  EXPECT_EQ(Text(got, n), "de");
  ASSERT_TRUE(f.Read(got, n));
  EXPECT_EQ(n, 0u);
  EXPECT_FALSE(f.HadError());
  ASSERT_TRUE(f.Close());
  ASSERT_TRUE(f.Open(board.PathOf("f.bin"), platform::OpenMode::kRead));
  ASSERT_TRUE(f.Read(got, n));
  EXPECT_EQ(Text(got, n), "abcde");
}

// The file's own write at its end is no other program's: the reads on from
// there find it without a seek.
TEST(File, ReadsFindWhatAWriteAtAddedPastAShortRead) {
  test::Board board;
  board.WriteFile("f.bin", "abc");
  platform::File f;
  ASSERT_TRUE(f.Open(board.PathOf("f.bin"), platform::OpenMode::kReadWriteExisting));
  std::array<std::uint8_t, 8> got{};
  std::size_t n = 0;
  ASSERT_TRUE(f.Read(got, n));
  EXPECT_EQ(Text(got, n), "abc");
  ASSERT_TRUE(f.WriteAt(2, std::array<std::uint8_t, 3>{'C', 'd', 'e'}));
  ASSERT_TRUE(f.Read(got, n));
  EXPECT_EQ(Text(got, n), "de");
  ASSERT_TRUE(f.ReadAt(0, got, n));
  EXPECT_EQ(Text(got, n), "abCde");
}

TEST(File, NoWriteAtAnOffsetOfAnAppend) {
  test::Board board;
  platform::File f;
  ASSERT_TRUE(f.Open(board.PathOf("a.txt"), platform::OpenMode::kAppend));
  EXPECT_FALSE(f.WriteAt(0, std::array<std::uint8_t, 1>{'x'}));
  ASSERT_TRUE(f.Close());
  EXPECT_EQ(board.Read("a.txt"), "");
}

// The range lock tells a holder apart from a lock that cannot be had: a
// second open file of the same file is refused as held elsewhere, and asks
// find it held; once the first is closed, the lock is free again.
TEST(File, RangeLockIsRefusedWhileAnotherOpenFileHoldsIt) {
  test::Board board;
  board.WriteFile("USERS.BBS", std::string(16, '\0'));
  const std::string path = board.PathOf("USERS.BBS");
  constexpr std::int64_t kAt = std::int64_t{1} << 40;
  platform::File first, second, reader;
  ASSERT_TRUE(first.Open(path, platform::OpenMode::kReadWriteExisting));
  ASSERT_TRUE(second.Open(path, platform::OpenMode::kReadWriteExisting));
  ASSERT_TRUE(reader.Open(path, platform::OpenMode::kRead));
  EXPECT_EQ(reader.QueryRangeLock(kAt, 1), platform::LockHolder::kNobody);
  EXPECT_EQ(first.TryLockRange(kAt, 1), platform::LockResult::kTaken);
  EXPECT_EQ(second.TryLockRange(kAt, 1), platform::LockResult::kHeldElsewhere);
  EXPECT_EQ(reader.QueryRangeLock(kAt, 1), platform::LockHolder::kAnother);
  EXPECT_EQ(second.TryLockRange(kAt + 1, 1), platform::LockResult::kTaken);  // other bytes
  first.Close();
  EXPECT_EQ(second.TryLockRange(kAt, 1), platform::LockResult::kTaken);
  platform::File closed;
  EXPECT_EQ(closed.TryLockRange(kAt, 1), platform::LockResult::kFailed);
  EXPECT_EQ(closed.QueryRangeLock(kAt, 1), platform::LockHolder::kUnknown);
}

// Owners as the host keeps them: of an open file, of a path, and the names
// the user database gives them.
TEST(File, OwnersAreTheFilesOwnUserIds) {
  test::Board board;
  board.WriteFile("owned", "x");
  platform::File f;
  ASSERT_TRUE(f.Open(board.PathOf("owned"), platform::OpenMode::kRead));
  const std::optional<std::uint32_t> runs_as = platform::EffectiveUserId();
  ASSERT_TRUE(runs_as.has_value());
  EXPECT_EQ(*runs_as, static_cast<std::uint32_t>(::geteuid()));
  EXPECT_EQ(f.OwnerId(), runs_as);  // a file this process made
  EXPECT_EQ(platform::QueryPath(board.PathOf("owned")).Owner, runs_as);
  EXPECT_EQ(platform::QueryPath(board.PathOf("missing")).Owner, std::nullopt);
  EXPECT_EQ(platform::UserName(0), std::optional<std::string>("root"));
  // A user id far above any the user database hands out has no name.
  EXPECT_EQ(platform::UserName(4000000000u), std::nullopt);
  if (*runs_as == 0) {
    ASSERT_EQ(::chown(board.PathOf("owned").c_str(), 4242, static_cast<gid_t>(-1)), 0);
    EXPECT_EQ(f.OwnerId(), std::optional<std::uint32_t>(4242));
    EXPECT_EQ(platform::QueryPath(board.PathOf("owned")).Owner, std::optional<std::uint32_t>(4242));
  }
}

// An open that makes its file says so; one that finds it there does not, and
// kCreateKeep never cuts what it finds. A link to nothing yet gets its file
// made where it leads, which counts as made.
TEST(File, CreatedSaysWhetherTheOpenMadeTheFile) {
  test::Board board;
  board.WriteFile("old.txt", "kept");
  board.MakeSymlink("new.lnk", "made.txt");
  const struct {
    const char* name;
    platform::OpenMode mode;
    bool created;
    const char* bytes;  // afterwards
  } cases[] = {
      {"old.txt", platform::OpenMode::kCreateKeep, false, "kept"},
      {"old.txt", platform::OpenMode::kAppend, false, "kept"},
      {"new.txt", platform::OpenMode::kCreateKeep, true, ""},
      {"new.log", platform::OpenMode::kAppend, true, ""},
      {"new.lnk", platform::OpenMode::kCreateKeep, true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::File f;
    ASSERT_TRUE(f.Open(board.PathOf(c.name), c.mode));
    EXPECT_EQ(f.Created(), c.created);
    EXPECT_TRUE(f.Close());
    EXPECT_EQ(board.Read(c.name), c.bytes);
  }
  EXPECT_TRUE(board.Exists("made.txt"));
}

}  // namespace
}  // namespace velok
