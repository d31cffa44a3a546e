// Appending a message to a JAM base: the exact bytes of the three files, the
// numbering, and how a refused base, a failed write and a held lock end.
#include "notices/jam.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "console/console.h"
#include "platform/file.h"
#include "platform/testing/testing.h"
#include "support/board.h"
#include "support/jam_reader.h"
#include "support/scoped.h"

namespace velok {
namespace {

using test::Board;
using test::SparseHex;

// Holds the base lock the way another node does: its own open file
// description of the .jhr with a lock on byte 0.
class ForeignLock {
 public:
  explicit ForeignLock(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_CLOEXEC)) {
    struct flock lk {};
    lk.l_type = F_WRLCK;
    lk.l_whence = SEEK_SET;
    lk.l_start = 0;
    lk.l_len = 1;
    held_ = fd_ >= 0 && ::fcntl(fd_, F_OFD_SETLK, &lk) == 0;
  }
  ~ForeignLock() { Release(); }
  ForeignLock(const ForeignLock&) = delete;
  ForeignLock& operator=(const ForeignLock&) = delete;
  bool Held() const { return held_; }
  void Release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
  bool held_ = false;
};

// Two subfields whose bytes the tests spell out, and an 11-byte text.
JamMessage SampleMessage() {
  JamMessage msg;
  msg.Header.MsgIdCrc = 0x11223344;
  msg.Header.DateWritten = 0x6B2BB8A0;
  msg.Header.Attributes = 0x00800005;
  AddJamSubfield(msg.Subfields, 2, "Sys");
  AddJamSubfield(msg.Subfields, 6, "Hi");
  msg.Text = "Hello\rWorld";
  msg.ReceiverName = "Ann Lee";
  return msg;
}

constexpr char kSampleSubfieldHex[] = "02 00 00 00 03 00 00 00 53 79 73 06 00 00 00 02 00 00 00 48 69";
constexpr std::uint32_t kAnnLeeCrc = 0x9F035799;  // JAM CRC of "ann lee"
constexpr std::size_t kSampleRecordSize = 76 + 21;

class JamAppend : public ::testing::Test {
 protected:
  void SetUp() override {
    board_.MakeDir("MAIL");
    ASSERT_TRUE(OpenLog(board_.PathOf("VELOK.LOG")));
  }
  void TearDown() override { CloseLog(); }

  bool Append(const JamMessage& msg) {
    ::testing::internal::CaptureStdout();
    const bool ok = AppendJamMessage(base_, msg);
    out_ = ::testing::internal::GetCapturedStdout();
    return ok;
  }
  std::string Log() const { return board_.Read("VELOK.LOG"); }
  std::string PostLine() const { return "    Post Message in '" + base_ + "'.\n"; }

  Board board_;
  const std::string base_ = board_.PathOf("MAIL/NOTICE");
  std::string out_;
};

TEST_F(JamAppend, WritesEveryByteOfTheThreeFiles) {
  const std::string fixed = SparseHex(1024, {{0, "4a 41 4d 00 00 00 00 5f 07 00 00 00 02 00 00 00"},
                                             {16, "aa bb cc dd 0a 00 00 00"},
                                             {1000, "de ad be ef"}});
  const std::string old_index = SparseHex(16, {{0, "01 02 03 04 00 04 00 00 05 06 07 08 40 04 00 00"}});
  board_.WriteFile("MAIL/NOTICE.jhr", fixed);
  board_.WriteFile("MAIL/NOTICE.jdt", "ABC");
  board_.WriteFile("MAIL/NOTICE.jdx", old_index);

  ASSERT_TRUE(Append(SampleMessage()));

  // Modification counter and active count one higher, everything else as read;
  // then the header of message 12 (2 index records + base number 10), its
  // text at offset 3, and the subfields.
  const std::string expected_jhr = SparseHex(1024, {{0, "4a 41 4d 00 00 00 00 5f 08 00 00 00 03 00 00 00"},
                                                    {16, "aa bb cc dd 0a 00 00 00"},
                                                    {1000, "de ad be ef"}}) +
                                   SparseHex(76, {{0, "4a 41 4d 00 01 00 00 00 15 00 00 00"},
                                                  {16, "44 33 22 11 ff ff ff ff"},  // MSGID CRC, no reply CRC
                                                  {36, "a0 b8 2b 6b"},
                                                  {48, "0c 00 00 00 05 00 80 00 00 00 00 00 03 00 00 00 0b 00 00 00"},
                                                  {68, "ff ff ff ff"}}) +  // no password CRC
                                   SparseHex(21, {{0, kSampleSubfieldHex}});
  EXPECT_EQ(board_.Read("MAIL/NOTICE.jhr"), expected_jhr);
  EXPECT_EQ(board_.Read("MAIL/NOTICE.jdt"), "ABCHello\rWorld");
  EXPECT_EQ(board_.Read("MAIL/NOTICE.jdx"), old_index + SparseHex(8, {{0, "99 57 03 9f 00 04 00 00"}}));
  EXPECT_EQ(out_, PostLine());
  EXPECT_EQ(Log(), test::Crlf(PostLine()));
}

TEST_F(JamAppend, NumbersFromTheBaseNumberAndCountersWrap) {
  board_.WriteFile("MAIL/NOTICE.jhr", test::JamFixedHeader(0x5F000000, 0xFFFFFFFF, 0xFFFFFFFF, 0, 500));

  ASSERT_TRUE(Append(SampleMessage()));
  ASSERT_TRUE(Append(SampleMessage()));

  const std::string subfields = SparseHex(21, {{0, kSampleSubfieldHex}});
  test::ExpectedJamHeader first{.MsgIdCrc = 0x11223344,
                                .DateWritten = 0x6B2BB8A0,
                                .MessageNumber = 500,
                                .Attribute = 0x00800005,
                                .TxtOffset = 0,
                                .TxtLen = 11};
  test::ExpectedJamHeader second = first;
  second.MessageNumber = 501;
  second.TxtOffset = 11;
  EXPECT_EQ(board_.Read("MAIL/NOTICE.jhr"), test::JamFixedHeader(0x5F000000, 1, 1, 0, 500) +
                                                test::JamMessageBytes(first, subfields) +
                                                test::JamMessageBytes(second, subfields));
  EXPECT_EQ(board_.Read("MAIL/NOTICE.jdx"),
            test::JamIndexRecord(kAnnLeeCrc, 1024) + test::JamIndexRecord(kAnnLeeCrc, 1024 + kSampleRecordSize));
  EXPECT_EQ(board_.Read("MAIL/NOTICE.jdt"), "Hello\rWorldHello\rWorld");
  EXPECT_EQ(Log(), test::Crlf(PostLine() + PostLine()));
}

TEST_F(JamAppend, FileThatCannotBeOpenedStopsTheAppend) {
  struct Case {
    const char* what;
    const char* directory;  // made where the file should be
    bool with_header;
    const char* ext;  // the file named by the message
    bool text_created, index_created;
    bool fifo = false;  // a FIFO made there instead of a directory
  } const cases[] = {
      {"missing header", nullptr, false, ".jhr", false, false},
      {"header is a directory", "MAIL/NOTICE.jhr", false, ".jhr", false, false},
      {"text is a directory", "MAIL/NOTICE.jdt", true, ".jdt", true, false},
      {"index is a directory", "MAIL/NOTICE.jdx", true, ".jdx", true, false},
      {"header is a FIFO", "MAIL/NOTICE.jhr", false, ".jhr", false, false, true},
      {"text is a FIFO", "MAIL/NOTICE.jdt", true, ".jdt", true, false, true},
      {"index is a FIFO", "MAIL/NOTICE.jdx", true, ".jdx", true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Board board;
    board.MakeDir("MAIL");
    const std::string base = board.PathOf("MAIL/NOTICE");
    const std::string fixed = test::JamFixedHeader(0x5F000000, 0, 0, 0, 1);
    if (c.with_header) board.WriteFile("MAIL/NOTICE.jhr", fixed);
    if (c.directory != nullptr && !c.fifo) board.MakeDir(c.directory);
    if (c.directory != nullptr && c.fifo) board.MakeFifo(c.directory);
    ASSERT_TRUE(OpenLog(board.PathOf("VELOK.LOG")));

    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(AppendJamMessage(base, SampleMessage()));
    const std::string out = ::testing::internal::GetCapturedStdout();
    CloseLog();

    const std::string name = base + c.ext;
    EXPECT_EQ(out, "  ERROR! Can't open '" + name + "'.\n");
    EXPECT_EQ(board.Read("VELOK.LOG"), "! ERROR! Can't open '" + name + "'.\r\n");
    if (c.with_header) {
      EXPECT_EQ(board.Read("MAIL/NOTICE.jhr"), fixed);
    }
    if (std::string(c.ext) != ".jdt") {
      EXPECT_EQ(board.Exists("MAIL/NOTICE.jdt"), c.text_created);
    }
    if (std::string(c.ext) != ".jdx") {
      EXPECT_EQ(board.Exists("MAIL/NOTICE.jdx"), c.index_created);
    }
  }
}

TEST_F(JamAppend, BadFixedHeaderIsRefusedAndLeftAsFound) {
  struct Case {
    const char* what;
    std::string jhr;
  } const cases[] = {
      {"empty", ""},
      {"one byte short", SparseHex(1023, {{0, "4a 41 4d 00"}, {20, "01"}})},
      {"blank for the zero", SparseHex(1024, {{0, "4a 41 4d 20"}, {20, "01"}})},
      {"lower case", SparseHex(1024, {{0, "6a 61 6d 00"}, {20, "01"}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    board_.WriteFile("MAIL/NOTICE.jhr", c.jhr);
    std::remove((base_ + ".jdt").c_str());
    std::remove((base_ + ".jdx").c_str());
    board_.WriteFile("VELOK.LOG", "");

    EXPECT_FALSE(Append(SampleMessage()));

    const std::string name = base_ + ".jhr";
    EXPECT_EQ(out_, "  ERROR! Bad JAM header '" + name + "'.\n");
    EXPECT_EQ(Log(), "! ERROR! Bad JAM header '" + name + "'.\r\n");
    EXPECT_EQ(board_.Read("MAIL/NOTICE.jhr"), c.jhr);
    // Opened before the header could be checked: created, and left empty.
    EXPECT_TRUE(board_.Exists("MAIL/NOTICE.jdt"));
    EXPECT_TRUE(board_.Exists("MAIL/NOTICE.jdx"));
    EXPECT_EQ(board_.Read("MAIL/NOTICE.jdt"), "");
    EXPECT_EQ(board_.Read("MAIL/NOTICE.jdx"), "");
  }
}

// Whichever write, flush or close of the append fails, the base is put back
// byte for byte as the lock found it, and no post is reported. The .jhr is
// closed after the lock is released: a failure there is only reported.
TEST_F(JamAppend, FailedWriteLeavesTheBaseAsFound) {
  using platform::FaultOp;
  struct Case {
    FaultOp op;
    const char* ext;
    int nth;  // which of the append's operations of that kind on that file fails
    bool undone;
  } const cases[] = {
      {FaultOp::kWrite, ".jdt", 1, true},                                      // the text
      {FaultOp::kFlush, ".jdt", 1, true}, {FaultOp::kWrite, ".jhr", 1, true},  // the message header
      {FaultOp::kFlush, ".jhr", 1, true}, {FaultOp::kWrite, ".jdx", 1, true},  // the index record
      {FaultOp::kFlush, ".jdx", 1, true}, {FaultOp::kWrite, ".jhr", 2, true},  // the fixed header
      {FaultOp::kFlush, ".jhr", 2, true}, {FaultOp::kClose, ".jdt", 1, true},
      {FaultOp::kClose, ".jdx", 1, true}, {FaultOp::kClose, ".jhr", 1, false},
  };
  const char* const op_names[] = {"read", "write", "flush", "close"};
  // A base holding one message, and the same base after a second one.
  board_.WriteFile("MAIL/NOTICE.jhr", test::JamFixedHeader(0x5F000000, 4, 4, 0, 1));
  ASSERT_TRUE(Append(SampleMessage()));
  const std::string jhr = board_.Read("MAIL/NOTICE.jhr"), jdt = board_.Read("MAIL/NOTICE.jdt"),
                    jdx = board_.Read("MAIL/NOTICE.jdx");
  ASSERT_TRUE(Append(SampleMessage()));
  const std::string jhr2 = board_.Read("MAIL/NOTICE.jhr"), jdt2 = board_.Read("MAIL/NOTICE.jdt"),
                    jdx2 = board_.Read("MAIL/NOTICE.jdx");
  for (const Case& c : cases) {
    const std::string name = base_ + c.ext;
    SCOPED_TRACE(std::string(op_names[static_cast<int>(c.op)]) + " " + std::to_string(c.nth) + " of " + c.ext);
    board_.WriteFile("MAIL/NOTICE.jhr", jhr);
    board_.WriteFile("MAIL/NOTICE.jdt", jdt);
    board_.WriteFile("MAIL/NOTICE.jdx", jdx);
    board_.WriteFile("VELOK.LOG", "");
    int seen = 0;
    {
      test::ScopedFaultHook fault(
          [&](FaultOp op, const std::string& path) { return op == c.op && path == name && ++seen == c.nth; });
      EXPECT_FALSE(Append(SampleMessage()));
    }

    EXPECT_GE(seen, c.nth);  // the undo's own writes are counted too
    EXPECT_EQ(out_, "  ERROR! Can't write '" + name + "'.\n");
    EXPECT_EQ(Log(), "! ERROR! Can't write '" + name + "'.\r\n");
    EXPECT_EQ(board_.Read("MAIL/NOTICE.jhr"), c.undone ? jhr : jhr2);
    EXPECT_EQ(board_.Read("MAIL/NOTICE.jdt"), c.undone ? jdt : jdt2);
    EXPECT_EQ(board_.Read("MAIL/NOTICE.jdx"), c.undone ? jdx : jdx2);
    // Released: another node takes the lock at once.
    ForeignLock lock(base_ + ".jhr");
    EXPECT_TRUE(lock.Held());
  }
}

// A torn index tail (a record another writer left cut short) is written
// over by the new record; an append that fails puts the torn bytes back.
TEST_F(JamAppend, TornIndexTailIsOverwrittenOrPutBack) {
  using platform::FaultOp;
  const std::string whole = test::JamIndexRecord(1, 1024);
  const std::string torn = whole + "\x01\x02\x03\x04\x05";
  struct Case {
    FaultOp op;
    const char* ext;  // nullptr: nothing fails
  } const cases[] = {{FaultOp::kWrite, nullptr},
                     {FaultOp::kWrite, ".jdt"},
                     {FaultOp::kWrite, ".jdx"},
                     {FaultOp::kWrite, ".jhr"},
                     {FaultOp::kFlush, ".jdx"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ext != nullptr ? c.ext : "no failure");
    const std::string fixed = test::JamFixedHeader(0x5F000000, 1, 1, 0, 1);
    board_.WriteFile("MAIL/NOTICE.jhr", fixed);
    board_.WriteFile("MAIL/NOTICE.jdt", "");
    board_.WriteFile("MAIL/NOTICE.jdx", torn);
    const std::string failing = c.ext != nullptr ? base_ + c.ext : "";
    int seen = 0;  // only the append's own operation fails, not the undo's
    {
      test::ScopedFaultHook fault(
          [&](FaultOp op, const std::string& path) { return op == c.op && path == failing && ++seen == 1; });
      EXPECT_EQ(Append(SampleMessage()), c.ext == nullptr);
    }
    if (c.ext == nullptr) {
      EXPECT_EQ(board_.Read("MAIL/NOTICE.jdx"), whole + test::JamIndexRecord(kAnnLeeCrc, 1024));
      EXPECT_EQ(test::U32At(board_.Read("MAIL/NOTICE.jhr"), 1024 + 48), 2u);  // numbered from the whole records
    } else {
      EXPECT_EQ(board_.Read("MAIL/NOTICE.jdx"), torn);
      EXPECT_EQ(board_.Read("MAIL/NOTICE.jhr"), fixed);
      EXPECT_EQ(board_.Read("MAIL/NOTICE.jdt"), "");
    }
  }
}

TEST_F(JamAppend, LockHeldByAnotherNodeLeavesTheBaseAsFound) {
  const std::string fixed = test::JamFixedHeader(0x5F000000, 4, 4, 0, 1);
  board_.WriteFile("MAIL/NOTICE.jhr", fixed);
  board_.WriteFile("MAIL/NOTICE.jdt", "ABC");
  ForeignLock lock(base_ + ".jhr");
  ASSERT_TRUE(lock.Held());
  // The pauses between the attempts pass at once; they add up to the second
  // the lock is waited for.
  std::vector<int> pauses;
  const test::ScopedSleepHook no_wait([&pauses](int ms) { pauses.push_back(ms); });

  EXPECT_FALSE(Append(SampleMessage()));

  EXPECT_EQ(pauses, std::vector<int>(100, 10)) << "101 attempts, 10 ms apart";
  EXPECT_EQ(out_, "  ERROR! Lock failed.\n");
  EXPECT_EQ(Log(), "!  ERROR! Lock failed.\r\n");
  EXPECT_EQ(board_.Read("MAIL/NOTICE.jhr"), fixed);
  EXPECT_EQ(board_.Read("MAIL/NOTICE.jdt"), "ABC");
  EXPECT_TRUE(board_.Exists("MAIL/NOTICE.jdx"));
  EXPECT_EQ(board_.Read("MAIL/NOTICE.jdx"), "");
}

TEST_F(JamAppend, LockReleasedWithinTheRetriesStillPosts) {
  board_.WriteFile("MAIL/NOTICE.jhr", test::JamFixedHeader(0x5F000000, 0, 0, 0, 1));
  ForeignLock lock(base_ + ".jhr");
  ASSERT_TRUE(lock.Held());
  // A node's brief write: the lock goes away 200 ms into the second of
  // retries, and the next attempt takes it.
  int waited_ms = 0;
  const test::ScopedSleepHook node([&](int ms) {
    waited_ms += ms;
    if (waited_ms == 200) lock.Release();
  });

  const bool posted = Append(SampleMessage());

  EXPECT_EQ(waited_ms, 200);
  EXPECT_TRUE(posted);
  EXPECT_EQ(out_, PostLine());
  EXPECT_EQ(test::ReadJamFixedCounts(board_.Read("MAIL/NOTICE.jhr")).ActiveMsgs, 1u);
  EXPECT_EQ(board_.Read("MAIL/NOTICE.jdx"), test::JamIndexRecord(kAnnLeeCrc, 1024));
}

// Windows: a program that holds a base file open without sharing it refuses
// every open of it meanwhile (a sharing violation). Such an open is tried
// again as a held lock is, its pauses taken from the lock's 101 attempts:
// the header refused 100 times opens at the 101st; refused 101 times it is
// the header's "Can't open", with nothing written. The opens of one append
// share the attempts, so a header refused 60 times leaves the index 40
// refusals. Memory files stand in for the host's files: POSIX has no sharing
// violations, and wine's cannot be counted.
TEST(JamAppendInMemory, OpenRefusedBySharingIsTriedAgainWithinTheLocksAttempts) {
  struct Case {
    int header_refusals, index_refusals;
    const char* failed;  // the file whose open failed, or nullptr: posted
  } const cases[] = {
      {100, 0, nullptr},
      {101, 0, "MAIL/NOTICE.jhr"},
      {60, 40, nullptr},
      {60, 41, "MAIL/NOTICE.jdx"},
  };
  platform::MemoryFiles files;
  const test::ScopedMemoryFiles guard(files);
  // The pauses between the tries take no time here.
  const test::ScopedSleepHook no_wait([](int) {});
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.header_refusals) + " and " + std::to_string(c.index_refusals) + " refusals");
    files.Clear();
    const std::string fixed = test::JamFixedHeader(0x5F000000, 0, 0, 0, 1);
    files.Put("MAIL/NOTICE.jhr", fixed);
    files.Put("MAIL/NOTICE.jdt", "");
    files.Put("MAIL/NOTICE.jdx", "");
    files.RefuseOpensBySharing("MAIL/NOTICE.jhr", c.header_refusals);
    files.RefuseOpensBySharing("MAIL/NOTICE.jdx", c.index_refusals);

    testing::internal::CaptureStdout();
    const bool posted = AppendJamMessage("MAIL/NOTICE", SampleMessage());
    const std::string out = testing::internal::GetCapturedStdout();

    EXPECT_EQ(posted, c.failed == nullptr);
    EXPECT_EQ(out, c.failed == nullptr ? std::string("    Post Message in 'MAIL/NOTICE'.\n")
                                       : "  ERROR! Can't open '" + std::string(c.failed) + "'.\n");
    EXPECT_EQ(*files.Find("MAIL/NOTICE.jdx"), c.failed == nullptr ? test::JamIndexRecord(kAnnLeeCrc, 1024) : "");
    if (c.failed != nullptr) {
      EXPECT_EQ(*files.Find("MAIL/NOTICE.jhr"), fixed);
      EXPECT_EQ(*files.Find("MAIL/NOTICE.jdt"), "");
    }
  }
}

// Every way an append ends releases the lock before the files close: Windows
// does not promise the release at the close. Memory files keep a lock a
// close leaves, so a lock not released first is still held for the next
// node that asks.
TEST(JamAppendInMemory, EveryEndReleasesTheLockBeforeTheFilesClose) {
  using platform::FaultOp;
  struct Case {
    const char* what;
    bool good_header;
    FaultOp op;
    const char* failing;  // the file whose |op| fails, or nullptr
    bool posted;
  } const cases[] = {
      {"posted", true, FaultOp::kWrite, nullptr, true},
      {"refused: bad header", false, FaultOp::kWrite, nullptr, false},
      {"failed: the text's write", true, FaultOp::kWrite, "MAIL/NOTICE.jdt", false},
      {"failed: the index's close", true, FaultOp::kClose, "MAIL/NOTICE.jdx", false},
      {"failed: the header's close, after the release", true, FaultOp::kClose, "MAIL/NOTICE.jhr", false},
  };
  platform::MemoryFiles files;
  const test::ScopedMemoryFiles guard(files);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    files.Clear();
    files.Put("MAIL/NOTICE.jhr", c.good_header ? test::JamFixedHeader(0x5F000000, 0, 0, 0, 1) : "JAM");
    testing::internal::CaptureStdout();
    {
      const test::ScopedFaultHook fault(
          [&](FaultOp op, const std::string& path) { return c.failing != nullptr && op == c.op && path == c.failing; });
      EXPECT_EQ(AppendJamMessage("MAIL/NOTICE", SampleMessage()), c.posted);
    }
    testing::internal::GetCapturedStdout();
    platform::File next;
    ASSERT_TRUE(next.Open("MAIL/NOTICE.jhr", platform::OpenMode::kReadWriteExisting));
    EXPECT_TRUE(next.TryLockByte0());
    EXPECT_TRUE(next.UnlockByte0());
  }
}

}  // namespace
}  // namespace velok
