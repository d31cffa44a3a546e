/*
 * Checks the user file reader and the decoding of its 1016-byte records. UserFile walks the
 * records in order or fetches one by number, and SetSecurity followed by WriteBackSecurity puts a
 * new level into the record read last. That write goes through only while the file still holds
 * what the walk knows of the record, so the tests change the file between the read and the write.
 * The remaining tests build record bytes from a fixture and check the decoded fields, marks and
 * template texts.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "support/board.h"
#include "support/decoded_user.h"
#include "support/scoped.h"
#include "users/user_record.h"

namespace velok {
namespace {

using testing::ElementsAre;

TEST(UserFile, WalksWholeRecordsAndRewritesOnlyTheSecurityBytes) {
  test::Board board;
  // The two records have different filler, so a stray write or a record read from the wrong offset
  // would show.
  const std::string a = test::UserRecordBytes({.Name = "Ann", .Security = 20, .Filler = 0x5A});
  const std::string b = test::UserRecordBytes({.Name = "Bob", .Security = 30, .Filler = 0xA5});
  const std::string before = a + b + std::string(100, '\x77');  // a partial record at the end
  board.WriteFile("USERS.BBS", before);

  UserFile users;
  ASSERT_TRUE(users.Open(board.PathOf("USERS.BBS")));
  UserRecord r;
  ASSERT_EQ(users.ReadNext(r), ReadResult::kRecord);
  EXPECT_EQ(r.Name, "Ann");
  // Both bytes of 0x1234 differ from those of the old level 20, so both offsets must appear in the
  // list of changes below.
  SetSecurity(r, 0x1234);
  ASSERT_EQ(users.WriteBackSecurity(r), WriteBack::kWritten);
  ASSERT_EQ(users.ReadNext(r), ReadResult::kRecord);  // the next record after a rewrite
  EXPECT_EQ(r.Name, "Bob");
  EXPECT_EQ(users.ReadNext(r), ReadResult::kEnd);  // the partial tail is no record
  users.Close();

  const std::string after = board.Read("USERS.BBS");
  // Both offsets lie in the first record: the second record and the partial tail come through
  // unchanged.
  EXPECT_THAT(test::ChangedOffsets(before, after), ElementsAre(450, 451));
  // The level is stored low byte first. The two zero bytes before it are the message count.
  EXPECT_EQ(test::HexAt(after, 448, 4), "00 00 34 12");
}

// A plan asks what the write-back would find, and writes nothing: the same
// answer the write-back gives, for the record as the walk read it, one a
// node changed meanwhile, and one cut off the file.
TEST(UserFile, WouldWriteBackAnswersAsTheWriteBackAndWritesNothing) {
  const struct {
    const char* name;
    std::function<void(std::string&)> meanwhile;
    WriteBack expected;
  } cases[] = {
      {"as read", [](std::string&) {}, WriteBack::kWritten},
      {"another level", [](std::string& f) { f[1016 + 450] = 99; }, WriteBack::kChanged},
      {"another name", [](std::string& f) { f[1016 + 1] = 'X'; }, WriteBack::kChanged},
      {"cut off", [](std::string& f) { f.resize(1016 + 500); }, WriteBack::kWriteFailed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::Board board;
    board.WriteUsers({{.Name = "Ann", .Security = 20}, {.Name = "Bob", .Security = 30}});
    UserFile users;
    ASSERT_TRUE(users.Open(board.PathOf("USERS.BBS")));
    UserRecord r;
    ASSERT_EQ(users.ReadNext(r), ReadResult::kRecord);
    // The second read makes Bob the current record, the one that both calls below refer to.
    ASSERT_EQ(users.ReadNext(r), ReadResult::kRecord);
    std::string now = board.Read("USERS.BBS");
    c.meanwhile(now);
    board.WriteFile("USERS.BBS", now);
    // Taken after the change made meanwhile, so that a difference could come only from
    // WouldWriteBack.
    const test::BoardState before = board.State();
    SetSecurity(r, 40);
    EXPECT_EQ(users.WouldWriteBack(), c.expected);
    EXPECT_EQ(board.State(), before);
    // Nothing touches the file between the two calls, so they must agree.
    EXPECT_EQ(users.WriteBackSecurity(r), c.expected);
    if (c.expected == WriteBack::kWritten) {
      EXPECT_EQ(test::U16At(board.Read("USERS.BBS"), 1016 + 450), 40);
    } else {
      // A refused write leaves the other node's change, or the shortened file, as it was.
      EXPECT_EQ(board.Read("USERS.BBS"), now);
    }
  }
}

// Record n starts at n * 1016. An offset kept in 16 bits would wrap, taking record 65 from 66040
// to 504, in the middle of record 0. Numbers start at 0, so 101 is the first one past the end.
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
  ASSERT_TRUE(users.ReadByNumber(65, r));  // offset 66040
  EXPECT_EQ(r.Name, "U65");
  EXPECT_FALSE(users.ReadByNumber(101, r));
  EXPECT_FALSE(users.ReadByNumber(-1, r));
}

TEST(UserFile, ReadErrorIsNotEndOfFile) {
  test::Board board;
  board.WriteUsers({{.Name = "Ann"}});
  UserFile users;
  ASSERT_TRUE(users.Open(board.PathOf("USERS.BBS")));
  // Installed after Open, so that just the reads fail. A walk that took the error for the end of
  // the file would silently skip the remaining users.
  const test::ScopedFaultHook fault(
      [](platform::FaultOp op, const std::string&) { return op == platform::FaultOp::kRead; });
  UserRecord r;
  EXPECT_EQ(users.ReadNext(r), ReadResult::kError);
}

TEST(UserFile, DirectoryOrMissingFileDoesNotOpen) {
  test::Board board;
  // On POSIX systems a directory can be opened for reading and fails at the first read, so Open
  // has to turn it down itself.
  board.MakeDir("USERS.BBS");
  UserFile users;
  EXPECT_FALSE(users.Open(board.PathOf("USERS.BBS")));
  EXPECT_FALSE(users.Open(board.PathOf("NOPE.BBS")));
}

TEST(UserFieldText, GivesEveryFieldAsTemplatesShowIt) {
  const UserRecord r = test::DecodedUser({.Name = "Ann Lee",
                                          .Security = 65535,
                                          .Calls = -7,
                                          .Credit = INT32_MIN,
                                          .MessagesPosted = 40000,
                                          .Uploads = 3,
                                          .Downloads = 4,
                                          .UploadKb = 2147483647,
                                          .DownloadKb = 0});
  std::string all;
  // N is the name, S the level, and A to G follow the letters of the ranking tables. The bars keep
  // neighbouring numbers apart in the joined text.
  for (const char field : std::string_view("NSABCDEFG")) {
    std::string text;
    ASSERT_TRUE(UserFieldText(field, r, text)) << field;
    all += text + "|";
  }
  // 65535 and 40000 must print unsigned, while B and G keep their signs down to the lowest 32-bit
  // value.
  EXPECT_EQ(all, "Ann Lee|65535|40000|-7|3|4|2147483647|0|-2147483648|");
  std::string text = "kept";
  EXPECT_FALSE(UserFieldText('H', r, text));
  EXPECT_FALSE(UserFieldText('n', r, text));  // callers fold first
  // An unknown letter returns false and leaves the caller's text alone.
  EXPECT_EQ(text, "kept");
}

TEST(UserRecord, DecodesFieldsAtTheirOffsets) {
  // The numbers all differ and the gaps hold 0xAA, so a field read from a neighbour's offset or
  // from a gap gives a wrong value.
  test::UserSpec spec{.Name = "Ann Lee",
                      .Security = 0x1234,
                      .Calls = -7,
                      .Credit = 0x01020304,
                      .MessagesPosted = 0xBEEF,
                      .Uploads = 3,
                      .Downloads = 4,
                      .UploadKb = 5,
                      .DownloadKb = 6,
                      .Flags = {1, 2, 3, 4},
                      .Filler = 0xAA};
  const std::string bytes = test::UserRecordBytes(spec);
  // The message count at 448 and the level at 450 are both stored low byte first.
  EXPECT_EQ(test::HexAt(bytes, 448, 4), "ef be 34 12");
  const UserRecord r = test::DecodedUser(spec);
  EXPECT_EQ(r.Name, "Ann Lee");
  EXPECT_EQ(r.Security, 0x1234);
  EXPECT_EQ(r.MessagesPosted, 0xBEEF);
  EXPECT_EQ(r.Calls, -7);
  EXPECT_EQ(r.Credit, 0x01020304);
  EXPECT_EQ(r.Uploads, 3);
  EXPECT_EQ(r.Downloads, 4);
  EXPECT_EQ(r.UploadKb, 5);
  EXPECT_EQ(r.DownloadKb, 6);
  EXPECT_THAT(r.Flags, testing::ElementsAre(1, 2, 3, 4));
}

TEST(DecodeUserRecord, NameTakesTheLengthByteAtMostThirtyFive) {
  // The filler behind the name is a visible letter, so reading past the length byte would give a
  // name made of x.
  const UserRecord empty = test::DecodedUser({.Name = "", .Filler = 'x'});
  EXPECT_EQ(empty.Name, "");
  // The length byte claims 200, but the field holds 35 characters, and the decoder must stop
  // there.
  const UserRecord long_name = test::DecodedUser({.Name = std::string(35, 'n'), .NameLength = 200, .Filler = 'x'});
  EXPECT_EQ(long_name.Name, std::string(35, 'n'));
  // The explicit length keeps the zero byte and the b behind it; from the bare literal the string
  // would end at Bo.
  const UserRecord zero = test::DecodedUser({.Name = std::string("Bo\0b", 4)});
  EXPECT_EQ(zero.Name, "Bo");  // a zero byte ends the name
}

// The board's own marks: bit 0 of Attribute (offset 434) is a deleted record,
// bit 6 of Attribute2 (offset 435) a guest account; no other bit is either.
TEST(UserRecord, DeletedAndGuestMarksAreTheirOwnBits) {
  const struct {
    std::uint8_t attribute, attribute2;
    bool deleted, guest;
  } cases[] = {
      {0x00, 0x00, false, false}, {0x01, 0x00, true, false}, {0x00, 0x40, false, true},
      {0xFE, 0xBF, false, false}, {0xFF, 0xFF, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(test::HexAt(std::string{static_cast<char>(c.attribute), static_cast<char>(c.attribute2)}, 0, 2));
    const UserRecord r = test::DecodedUser({.Name = "Ann", .Attribute = c.attribute, .Attribute2 = c.attribute2});
    EXPECT_EQ(r.Deleted(), c.deleted);
    EXPECT_EQ(r.Guest(), c.guest);
  }
  // Checks the fixture as well: had it swapped the two bytes, a decoder with the same mistake
  // would pass the cases above.
  const std::string bytes = test::UserRecordBytes({.Name = "Ann", .Attribute = 0x01, .Attribute2 = 0x40});
  EXPECT_EQ(test::HexAt(bytes, 434, 2), "01 40");
}

// A level put back after a failed notice goes only where the level just
// written went: the record must still hold the level written, not the one
// first read.
TEST(UserFile, PutBackChecksTheLevelJustWritten) {
  test::Board board;
  board.WriteUsers({{.Name = "Ann", .Security = 20}});
  UserFile users;
  ASSERT_TRUE(users.Open(board.PathOf("USERS.BBS")));
  UserRecord r;
  ASSERT_EQ(users.ReadNext(r), ReadResult::kRecord);
  SetSecurity(r, 30);
  ASSERT_EQ(users.WriteBackSecurity(r), WriteBack::kWritten);
  // The file now holds 30. Compared with the 20 first read, this write would be refused, so a
  // successful write must also renew the level that the next one expects.
  SetSecurity(r, 20);
  ASSERT_EQ(users.WriteBackSecurity(r), WriteBack::kWritten);  // the put-back
  EXPECT_EQ(test::U16At(board.Read("USERS.BBS"), 450), 20);

  // A node that set its own level in between keeps it.
  SetSecurity(r, 30);
  ASSERT_EQ(users.WriteBackSecurity(r), WriteBack::kWritten);
  std::string now = board.Read("USERS.BBS");
  now[450] = 99;
  board.WriteFile("USERS.BBS", now);
  SetSecurity(r, 20);
  // The write expects the 30 it wrote last but finds 99, so it is refused and the other node's
  // level stays.
  EXPECT_EQ(users.WriteBackSecurity(r), WriteBack::kChanged);
  EXPECT_EQ(test::U16At(board.Read("USERS.BBS"), 450), 99);
}

}  // namespace
}  // namespace velok
