// Memory files: while a set is installed, every open of the host layer finds
// its file in the set, with the modes' own rules, and no file of the host is
// touched.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "platform/file.h"
#include "platform/paths.h"
#include "platform/testing/testing.h"
#include "platform/text_streams.h"
#include "support/board.h"
#include "support/scoped.h"

namespace velok::platform {
namespace {

// Reads on from the current position in pieces of up to 64 bytes. A failed read ends the loop just
// as the end of the file does, so a caller that must tell them apart has to ask HadError.
std::string ReadAll(File& f) {
  std::array<std::uint8_t, 64> buf{};
  std::string text;
  std::size_t got = 0;
  while (f.Read(buf, got) && got > 0) text.append(reinterpret_cast<const char*>(buf.data()), got);
  return text;
}

TEST(MemoryFiles, EachModeKeepsItsRules) {
  MemoryFiles files;
  const test::ScopedMemoryFiles guard(files);
  files.Put("A.DAT", "abcdef");

  File f;
  ASSERT_TRUE(f.Open("A.DAT", OpenMode::kRead));
  EXPECT_EQ(ReadAll(f), "abcdef");
  EXPECT_FALSE(f.Write("x") && f.Flush());  // read only
  EXPECT_TRUE(f.HadError());
  EXPECT_TRUE(f.Close());

  ASSERT_TRUE(f.Open("A.DAT", OpenMode::kReadWriteExisting));
  std::array<std::uint8_t, 2> first{};
  std::size_t got_first = 0;
  EXPECT_TRUE(f.Read(first, got_first) && got_first == 2);
  EXPECT_TRUE(f.Write("XY"));  // where the reading ended
  EXPECT_EQ(f.Tell(), 4);
  EXPECT_EQ(f.Size(), 6);
  EXPECT_EQ(f.Tell(), 4);  // Size keeps the position
  EXPECT_EQ(ReadAll(f), "ef");
  std::array<std::uint8_t, 3> at{};
  std::size_t got_at = 0;
  ASSERT_TRUE(f.ReadAt(1, at, got_at));  // at an offset, the position kept
  EXPECT_EQ(std::string(at.begin(), at.begin() + static_cast<std::ptrdiff_t>(got_at)), "bXY");
  EXPECT_TRUE(f.WriteAt(0, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>("A"), 1)));
  EXPECT_EQ(f.Tell(), 6);  // where the reading ended
  EXPECT_TRUE(f.WriteAt(8, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>("!"),
                                                         1)));  // past the end: zero bytes fill the gap
  EXPECT_TRUE(f.Close());
  EXPECT_EQ(*files.Find("A.DAT"), std::string("AbXYef\0\0!", 9));

  ASSERT_TRUE(f.Open("A.DAT", OpenMode::kAppend));
  EXPECT_EQ(f.Tell(), 9);
  EXPECT_TRUE(f.Write("+"));  // every write at the end
  std::size_t got = 0;
  std::array<std::uint8_t, 4> buf{};
  EXPECT_FALSE(f.Read(buf, got));  // write only
  EXPECT_TRUE(f.Close());
  EXPECT_EQ(*files.Find("A.DAT"), std::string("AbXYef\0\0!+", 10));

  ASSERT_TRUE(f.Open("A.DAT", OpenMode::kCreateTruncate));
  EXPECT_TRUE(f.Write("new"));
  EXPECT_TRUE(f.Close());
  EXPECT_EQ(*files.Find("A.DAT"), "new");
}

// Two streams on one file compete for its lock even within one process, while a stream on another
// file locks freely.
TEST(MemoryFiles, TheLockAndTheIdentityAreEachFilesOwn) {
  MemoryFiles files;
  const test::ScopedMemoryFiles guard(files);
  files.Put("A.JHR", "a");
  files.Put("B.JHR", "b");
  File first, second, other;
  ASSERT_TRUE(first.Open("A.JHR", OpenMode::kReadWriteExisting));
  ASSERT_TRUE(second.Open("A.JHR", OpenMode::kReadWriteExisting));
  ASSERT_TRUE(other.Open("B.JHR", OpenMode::kReadWriteExisting));
  EXPECT_TRUE(first.TryLockByte0());
  EXPECT_FALSE(second.TryLockByte0());
  EXPECT_TRUE(other.TryLockByte0());
  EXPECT_TRUE(first.UnlockByte0());
  EXPECT_TRUE(second.TryLockByte0());
  EXPECT_TRUE(second.UnlockByte0());
  EXPECT_TRUE(first.TryLockByte0());
  // A lock left to the close stays held, even for the next open of the file.
  EXPECT_TRUE(first.Close());
  File again;
  ASSERT_TRUE(again.Open("A.JHR", OpenMode::kReadWriteExisting));
  EXPECT_FALSE(again.TryLockByte0());
  // Identify needs an open stream, and first was closed above to leave its lock behind. Opening
  // works although the lock is still held.
  ASSERT_TRUE(first.Open("A.JHR", OpenMode::kReadWriteExisting));

  std::int64_t size = 0;
  EXPECT_EQ(first.Identify(size), IdentifyFile("A.JHR"));
  EXPECT_NE(first.Identify(size), other.Identify(size));
  EXPECT_EQ(IdentifyFile("MISSING"), std::nullopt);
}

TEST(MemoryFiles, OnlyTheCreatingModesAddAFile) {
  MemoryFiles files;
  const test::ScopedMemoryFiles guard(files);
  File f;
  EXPECT_FALSE(f.Open("NEW.DAT", OpenMode::kRead));
  EXPECT_FALSE(f.Open("NEW.DAT", OpenMode::kReadWriteExisting));
  EXPECT_FALSE(FileExists("NEW.DAT"));
  // Append makes the file at the open, so it is there, empty, before anything is written.
  ASSERT_TRUE(f.Open("NEW.DAT", OpenMode::kAppend));
  EXPECT_TRUE(FileExists("NEW.DAT"));
  EXPECT_EQ(*files.Find("NEW.DAT"), "");
  // The set drops the file while it is open: the stream keeps its bytes.
  files.Remove("NEW.DAT");
  // Write and close still succeed on the dropped file, but they must not put its name back into
  // the set.
  EXPECT_TRUE(f.Write("kept") && f.Close());
  EXPECT_EQ(files.Find("NEW.DAT"), nullptr);
}

// BOARD is a folder only because a file was put below it; nothing creates it by itself.
TEST(MemoryFiles, APathNamingNoFileNeverOpens) {
  MemoryFiles files;
  const test::ScopedMemoryFiles guard(files);
  files.Put("BOARD/USERS.BBS", "users");
  File f;
  // The list holds an empty path, folders with and without a closing separator, and a path that
  // uses a file as a folder. Both modes may create files, so a wrong match could add or empty one;
  // the check after the loop shows that the users file kept its bytes.
  for (const char* path : {"", ".", "BOARD", "BOARD/", "BOARD\\", "BOARD/USERS.BBS/X"}) {
    EXPECT_FALSE(f.Open(path, OpenMode::kCreateTruncate)) << path;
    EXPECT_FALSE(f.Open(path, OpenMode::kAppend)) << path;
  }
  EXPECT_EQ(*files.Find("BOARD/USERS.BBS"), "users");
  EXPECT_EQ(QueryPath("BOARD/USERS.BBS").Kind, PathKind::kFile);
  EXPECT_EQ(QueryPath("BOARD").Kind, PathKind::kFolder);
  EXPECT_EQ(QueryPath("BOARD/OTHER").Kind, PathKind::kMissing);
  EXPECT_EQ(QueryPath(".").Kind, PathKind::kFolder);
  // One file or folder has every name a disk without links would give it.
  EXPECT_EQ(files.Find("./BOARD//USERS.BBS"), files.Find("BOARD/USERS.BBS"));
  // The set has no mail folder, yet the part before the two dots drops out and both names give one
  // identity.
  EXPECT_EQ(IdentifyFile("mail/../BOARD/USERS.BBS"), IdentifyFile("BOARD/USERS.BBS"));
  // A closing separator asks for a folder, so a file named that way has no identity, while BOARD
  // keeps its own.
  EXPECT_EQ(IdentifyFile("BOARD/USERS.BBS/"), std::nullopt);
  EXPECT_EQ(IdentifyFile("BOARD"), IdentifyFile("./BOARD/"));
  EXPECT_NE(IdentifyFile("BOARD"), IdentifyFile("."));
  EXPECT_NE(IdentifyFile("BOARD"), IdentifyFile("BOARD/USERS.BBS"));
  EXPECT_EQ(IdentifyFile("MISSING/"), std::nullopt);
}

// The edges where memory files answer as a disk does: ".." at the top of a
// relative path or at the root, a lock released only by its holder, the
// writes a mode refuses, a removal of nothing, and a folder a night may write.
TEST(MemoryFiles, TheEdgesAnswerAsADiskDoes) {
  MemoryFiles files;
  const test::ScopedMemoryFiles guard(files);
  files.Put("../../UP2.DAT", "two up");
  files.Put("UP2.DAT", "here");
  files.Put("/ROOT.DAT", "root");
  EXPECT_EQ(*files.Find("../../UP2.DAT"), "two up");
  EXPECT_EQ(files.Find("../UP2.DAT"), nullptr);
  EXPECT_EQ(*files.Find("/../ROOT.DAT"), "root");  // the root has no folder above it

  files.Put("A.JHR", "abc");
  File holder, other, third;
  ASSERT_TRUE(holder.Open("A.JHR", OpenMode::kReadWriteExisting));
  ASSERT_TRUE(other.Open("A.JHR", OpenMode::kReadWriteExisting));
  ASSERT_TRUE(third.Open("A.JHR", OpenMode::kReadWriteExisting));
  ASSERT_TRUE(holder.TryLockByte0());
  other.UnlockByte0();  // not its lock: nothing is released
  EXPECT_FALSE(third.TryLockByte0());
  EXPECT_TRUE(holder.UnlockByte0());

  File reading, appending;
  ASSERT_TRUE(reading.Open("A.JHR", OpenMode::kRead));
  EXPECT_FALSE(reading.Truncate(1));
  ASSERT_TRUE(appending.Open("A.JHR", OpenMode::kAppend));
  EXPECT_FALSE(appending.WriteAt(0, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>("Z"), 1)));
  EXPECT_EQ(*files.Find("A.JHR"), "abc");

  EXPECT_FALSE(RemoveFile("MISSING.DAT"));
  EXPECT_TRUE(RemoveFile("UP2.DAT"));
  files.Put("mail/NOTICE.jhr", "");
  const PathInfo mail = QueryPath("mail");
  EXPECT_EQ(mail.Kind, PathKind::kFolder);
  EXPECT_TRUE(mail.Writable);
}

// The same full path is used on disk and in memory. The inner block ends the set before the last
// check, and the disk file must still hold its old text although the memory file was truncated and
// rewritten.
TEST(MemoryFiles, TheHostsFilesAreNotTouched) {
  const test::Board board;
  board.WriteFile("ON.DISK", "disk");
  {
    MemoryFiles files;
    const test::ScopedMemoryFiles guard(files);
    File f;
    EXPECT_FALSE(f.Open(board.PathOf("ON.DISK"), OpenMode::kRead));
    EXPECT_FALSE(FileExists(board.PathOf("ON.DISK")));
    ASSERT_TRUE(f.Open(board.PathOf("ON.DISK"), OpenMode::kCreateTruncate));
    EXPECT_TRUE(f.Write("memory") && f.Close());
    EXPECT_EQ(*files.Find(board.PathOf("ON.DISK")), "memory");
  }
  EXPECT_EQ(board.Read("ON.DISK"), "disk");
}

TEST(MemoryFiles, TextFormsAndTheFaultHookWorkOnThem) {
  MemoryFiles files;
  const test::ScopedMemoryFiles guard(files);
  files.Put("IN.TXT",
            "a\r\nb\x1A"
            "c");
  TextIn in;
  ASSERT_TRUE(in.Open("IN.TXT"));
  std::array<std::uint8_t, 8> got{};
  EXPECT_EQ(std::string(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(in.GetSome(got))), "a\nb");
  TextOut out;
  ASSERT_TRUE(out.Open("OUT.TXT", false));
  EXPECT_TRUE(out.Write("x\ny\n") && out.Close());
  EXPECT_EQ(*files.Find("OUT.TXT"), "x\r\ny\r\n");
  // A file opened to be written anew holds only the new text.
  files.Put("AGAIN.TXT", "yesterday's longer text\r\n");
  ASSERT_TRUE(out.Open("AGAIN.TXT", false));
  EXPECT_TRUE(out.Write("z\n") && out.Close());
  EXPECT_EQ(*files.Find("AGAIN.TXT"), "z\r\n");

  const test::ScopedFaultHook hook([](FaultOp op, const std::string&) { return op == FaultOp::kWrite; });
  File f;
  ASSERT_TRUE(f.Open("OUT.TXT", OpenMode::kAppend));
  EXPECT_FALSE(f.Write("z"));
  EXPECT_TRUE(f.HadError());
  EXPECT_TRUE(f.Close());
  EXPECT_EQ(*files.Find("OUT.TXT"), "x\r\ny\r\n");
}

}  // namespace
}  // namespace velok::platform
