/*
 * Tests reading and rewriting a file of fixed-size user records, in sequence and by record number.
 * Each test builds the file on a temporary board, opens it with UserFile and checks the decoded
 * names or the result code. The rewrite test also compares the file byte by byte, since a rewrite
 * may touch nothing but the security word.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/host.h"
#include "support/board.h"
#include "users/user_record.h"

namespace velok {
namespace {

using testing::ElementsAre;

TEST(UserFile, WalksWholeRecordsAndRewritesOnlyTheSecurityBytes) {
  test::Board board;
  const std::string a = test::UserRecordBytes({.Name = "Ann", .Security = 20, .Filler = 0x5A});
  const std::string b = test::UserRecordBytes({.Name = "Bob", .Security = 30, .Filler = 0xA5});
  const std::string before = a + b + std::string(100, '\x77');  // a partial record at the end
  board.WriteFile("USERS.BBS", before);

  UserFile users;
  ASSERT_TRUE(users.Open(board.PathOf("USERS.BBS")));
  UserRecord r;
  ASSERT_EQ(users.ReadNext(r), ReadResult::kRecord);
  EXPECT_EQ(r.Name, "Ann");
  SetSecurity(r, 0x1234);
  ASSERT_TRUE(users.RewriteRecord(r));
  ASSERT_EQ(users.ReadNext(r), ReadResult::kRecord);  // the next record after a rewrite
  EXPECT_EQ(r.Name, "Bob");
  EXPECT_EQ(users.ReadNext(r), ReadResult::kEnd);     // the partial tail is no record
  users.Close();

  const std::string after = board.Read("USERS.BBS");
  // Little-endian, 20 is 14 00 and 0x1234 is 34 12, so both security bytes of Ann's record differ,
  // while Bob's record and the 100-byte tail must stay as they were.
  EXPECT_THAT(test::ChangedOffsets(before, after), ElementsAre(450, 451));
  EXPECT_EQ(test::HexAt(after, 448, 4), "00 00 34 12");
}

TEST(UserFile, ReadsByRecordNumberPastTheFirst64Kb) {
  test::Board board;
  std::string bytes;
  for (int i = 0; i < 101; ++i) bytes += test::UserRecordBytes({.Name = "U" + std::to_string(i)});
  board.WriteFile("USERS.BBS", bytes);
  UserFile users;
  ASSERT_TRUE(users.Open(board.PathOf("USERS.BBS")));
  UserRecord r;
  ASSERT_TRUE(users.ReadByNumber(100, r));  // offset 101600
  EXPECT_EQ(r.Name, "U100");
  // Records are 1016 bytes long and 65 is the first to start past 65535; a 16-bit offset would
  // wrap to 504. Reading it after record 100 also moves backwards in the file.
  ASSERT_TRUE(users.ReadByNumber(65, r));   // offset 66040
  EXPECT_EQ(r.Name, "U65");
  EXPECT_FALSE(users.ReadByNumber(101, r));
  EXPECT_FALSE(users.ReadByNumber(-1, r));
}

TEST(UserFile, ReadErrorIsNotEndOfFile) {
  test::Board board;
  board.WriteUsers({{.Name = "Ann"}});
  UserFile users;
  ASSERT_TRUE(users.Open(board.PathOf("USERS.BBS")));
  // Installed after the last ASSERT, so no early return can skip the reset below and leave reads
  // failing in later tests.
  platform::SetFaultHook([](platform::FaultOp op, const std::string&) { return op == platform::FaultOp::kRead; });
  UserRecord r;
  EXPECT_EQ(users.ReadNext(r), ReadResult::kError);
  platform::SetFaultHook(nullptr);
}

TEST(UserFile, DirectoryOrMissingFileDoesNotOpen) {
  test::Board board;
  board.MakeDir("USERS.BBS");
  UserFile users;
  EXPECT_FALSE(users.Open(board.PathOf("USERS.BBS")));
  EXPECT_FALSE(users.Open(board.PathOf("NOPE.BBS")));
}

}  // namespace
}  // namespace velok
