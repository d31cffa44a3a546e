// The security change notices of a full run: every byte they leave in the JAM
// bases, the runs that post nothing, and what an independent JAM reader makes
// of a base the program wrote.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/board.h"
#include "support/jam_reader.h"

namespace velok::test {
namespace {

const std::string kWalkStart = std::string(kOpenUsers) + kProcessing;
constexpr char kAnnUp[] = "    User : Ann Lee                             security 20 upto 30.\n";
constexpr char kBobDown[] = "    User : Bob Wu                              security 50 downto 10.\n";

// 2026-12-22 10:00:00, the frozen clock of every run, in UTC.
constexpr std::uint32_t kWritten = 1797933600;
constexpr std::uint32_t kCreated = 0x5F000000;  // what CreateJamBase stores
constexpr std::uint32_t kNoticeAttributes = 0x00800005;
constexpr char kAka[] = "2:335/100";
constexpr char kSubjectBig5[] = "\xB5\xA5\xAF\xC5\xBD\xD5\xBE\xE3\xB3\x71\xAA\xBE";

constexpr char kAnnText[] =
    "Dear Ann Lee,\ryour level rose from 20 to 30.\r\r--- VELOK " VELOK_VERSION "\r * Origin: Velokeeper (2:335/100)";
constexpr char kBobText[] =
    "Dear Bob Wu,\rlevel 50 down to 10 (score 0).\r--- VELOK " VELOK_VERSION "\r * Origin: Velokeeper (2:335/100)";
// The address, a blank and the serial: CRC-32 of the text exclusive-or CRC-32
// of the four little-endian bytes of the time stamp (20 4a 2a 6b).
constexpr char kAnnMsgId[] = "2:335/100 7fdd919c";
constexpr char kBobMsgId[] = "2:335/100 235b4887";

// Ann rises from 20 to 30 into the raise base (a path with a backslash), Bob
// falls from 50 to 10 into the lowering base. The raise template ends with a
// line feed; the lowering one has CR LF lines and no final line end.
void WriteNoticeBoard(const Board& board, std::string_view extra_ctl = "") {
  board.WriteCtl(std::string("LogFile velok.log\nUserBbsPath .\nMinSecurity 10\nMaxSecurity 100\n"
                             "CallOnCredit 1\nSecurity 30 5\n"
                             "UpSecurityJAM mail\\up\nUpSecurityFile up.tpl\n"
                             "DownSecurityJAM down\nDownSecurityFile down.tpl\n"
                             "MailFromName \"Velok Robot\"\nMailFromAka 2:335/100\n") +
                 std::string(extra_ctl));
  board.WriteUsers({{.Name = "Ann Lee", .Security = 20, .Calls = 9}, {.Name = "Bob Wu", .Security = 50}});
  board.WriteFile("up.tpl", "Dear %N,\nyour level rose from %O to %S.\n");
  board.WriteFile("down.tpl", "Dear %N,\r\nlevel %O down to %S (score %Y).");
  board.MakeDir("mail");
}

std::string NoticeSubfields(std::string_view receiver, std::string_view msgid) {
  return JamSubfield(2, "Velok Robot") + JamSubfield(0, kAka) + JamSubfield(3, receiver) + JamSubfield(1, kAka) +
         JamSubfield(4, msgid) + JamSubfield(6, kSubjectBig5) + JamSubfield(7, "VELOK " VELOK_VERSION);
}

// A base holding one notice, as first message of a fresh base.
struct OneNotice {
  std::string jhr, jdt, jdx;
};

OneNotice ExpectedOneNotice(std::string_view receiver, std::string_view msgid, std::string_view text) {
  const ExpectedJamHeader header{.MsgIdCrc = ReferenceJamCrc32(msgid),
                                 .DateWritten = kWritten,
                                 .MessageNumber = 1,
                                 .Attribute = kNoticeAttributes,
                                 .TxtOffset = 0,
                                 .TxtLen = static_cast<std::uint32_t>(text.size())};
  return {JamFixedHeader(kCreated, 1, 1, 0, 1) + JamMessageBytes(header, NoticeSubfields(receiver, msgid)),
          std::string(text), JamIndexRecord(ReferenceJamCrc32(receiver), 1024)};
}

TEST(Notice, FullRunPostsTheRaiseAndTheLoweringNotice) {
  Board board;
  WriteNoticeBoard(board);
  board.CreateJamBase("mail/up");
  board.CreateJamBase("down");

  const RunResult r = board.Run(kVelok);

  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  const std::string walk =
      std::string(kAnnUp) + "    Post Message in 'mail\\up'.\n" + kBobDown + "    Post Message in 'down'.\n";
  EXPECT_EQ(r.out, std::string(kBanner) + kReading + kWalkStart + walk + kShutdown);
  EXPECT_EQ(board.Read("velok.log"), std::string(kLogStart) + Crlf(std::string(kWalkStart) + walk + kShutdown));

  const OneNotice up = ExpectedOneNotice("Ann Lee", kAnnMsgId, kAnnText);
  EXPECT_EQ(board.Read("mail/up.jhr"), up.jhr);
  EXPECT_EQ(board.Read("mail/up.jdt"), up.jdt);
  EXPECT_EQ(board.Read("mail/up.jdx"), up.jdx);
  const OneNotice down = ExpectedOneNotice("Bob Wu", kBobMsgId, kBobText);
  EXPECT_EQ(board.Read("down.jhr"), down.jhr);
  EXPECT_EQ(board.Read("down.jdt"), down.jdt);
  EXPECT_EQ(board.Read("down.jdx"), down.jdx);

  // A few fields in hex, so the helpers above cannot hide a shared slip.
  const std::string jhr = board.Read("mail/up.jhr");
  EXPECT_EQ(HexAt(jhr, 8, 8), "01 00 00 00 01 00 00 00");                  // modification counter, active count
  EXPECT_EQ(HexAt(jhr, 1024, 12), "4a 41 4d 00 01 00 00 00 85 00 00 00");  // signature, revision, 133 bytes
  EXPECT_EQ(HexAt(jhr, 1024 + 16, 8), "25 4e 92 fc ff ff ff ff");          // MSGID CRC, no reply CRC
  EXPECT_EQ(HexAt(jhr, 1024 + 36, 4), "20 4a 2a 6b");                      // date written
  EXPECT_EQ(HexAt(jhr, 1024 + 48, 8), "01 00 00 00 05 00 80 00");          // number, attributes
  EXPECT_EQ(HexAt(jhr, 1024 + 64, 8), "5f 00 00 00 ff ff ff ff");          // text length 95, no password CRC
  EXPECT_EQ(HexAt(board.Read("mail/up.jdx"), 0, 8), "99 57 03 9f 00 04 00 00");
}

TEST(Notice, ReportOnlyRunPostsNothing) {
  Board board;
  WriteNoticeBoard(board, "ReportOnly Yes\n");
  board.CreateJamBase("mail/up");
  board.CreateJamBase("down");
  const std::string up_before = board.Read("mail/up.jhr");
  const std::string down_before = board.Read("down.jhr");

  const RunResult r = board.Run(kVelok);

  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, std::string(kBanner) + kReading +
                       " ! ReportOnly: this night writes no level and posts no notice.\n" + kWalkStart + kAnnUp +
                       kBobDown + kShutdown);
  EXPECT_EQ(board.Read("mail/up.jhr"), up_before);
  EXPECT_EQ(board.Read("down.jhr"), down_before);
  for (const char* name : {"mail/up.jdt", "mail/up.jdx", "down.jdt", "down.jdx"}) {
    EXPECT_FALSE(board.Exists(name)) << name;
  }
}

// A base whose header file is missing takes no notice tonight: its users
// are left for the next night before anything is written, and the other
// direction goes on.
TEST(Notice, MissingHeaderFileHoldsItsDirectionAndTheRunGoesOn) {
  Board board;
  WriteNoticeBoard(board);
  board.CreateJamBase("down");
  const std::string users = board.Read("USERS.BBS");

  const RunResult r = board.Run(kVelok);

  EXPECT_EQ(r.exit_code, 1);  // Ann was left for the next night
  const std::string held =
      " ! No raise notice can be posted (JAM base file mail\\up.jhr is missing): those users are left for the next "
      "night.\n";
  EXPECT_EQ(r.err, held);
  const std::string walk = UserLeft("Ann Lee") + kBobDown + "    Post Message in 'down'.\n";
  EXPECT_EQ(r.out, std::string(kBanner) + kReading + kWalkStart + walk + kShutdown);
  EXPECT_EQ(board.Read("velok.log"),
            std::string(kLogStart) + Crlf(std::string(kOpenUsers) + held + kProcessing + walk + kShutdown));
  EXPECT_FALSE(board.Exists("mail/up.jdt"));
  EXPECT_FALSE(board.Exists("mail/up.jdx"));
  EXPECT_EQ(board.Read("down.jdt"), kBobText);
  EXPECT_EQ(U16At(board.Read("USERS.BBS"), 450), 20);  // Ann keeps her level
  EXPECT_EQ(ChangedOffsets(users, board.Read("USERS.BBS")), (std::vector<std::size_t>{kRecordSize + 450}));
}

// Another program of the board holds the lock the classic way: a POSIX
// record lock on byte 0 taken by this test process.
TEST(Notice, LockHeldByAnotherProcessFailsThatNoticeOnly) {
  Board board;
  WriteNoticeBoard(board);
  board.CreateJamBase("mail/up");
  board.CreateJamBase("down");
  const std::string up_before = board.Read("mail/up.jhr");
  const int fd = ::open(board.PathOf("mail/up.jhr").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  struct flock lk {};
  lk.l_type = F_WRLCK;
  lk.l_whence = SEEK_SET;
  lk.l_start = 0;
  lk.l_len = 1;
  ASSERT_EQ(::fcntl(fd, F_SETLK, &lk), 0);

  const RunResult r = board.Run(kVelok);
  ::close(fd);

  EXPECT_EQ(r.exit_code, 1);  // Ann's notice failed
  // Her old level goes back: she is left for the next night.
  const std::string walk = std::string(kAnnUp) + "  ERROR! Lock failed.\n" + UserLeft("Ann Lee") + kBobDown +
                           "    Post Message in 'down'.\n";
  EXPECT_EQ(r.out, std::string(kBanner) + kReading + kWalkStart + walk + kShutdown);
  const std::string log_walk = Crlf(std::string(kAnnUp)) + "!  ERROR! Lock failed.\r\n" +
                               Crlf(UserLeft("Ann Lee") + kBobDown + "    Post Message in 'down'.\n");
  EXPECT_EQ(U16At(board.Read("USERS.BBS"), 450), 20);
  EXPECT_NE(board.Read("velok.log").find(log_walk), std::string::npos) << board.Read("velok.log");
  EXPECT_EQ(board.Read("mail/up.jhr"), up_before);
  EXPECT_TRUE(board.Exists("mail/up.jdt"));
  EXPECT_TRUE(board.Exists("mail/up.jdx"));
  EXPECT_EQ(board.Read("mail/up.jdt"), "");
  EXPECT_EQ(board.Read("mail/up.jdx"), "");
}

// The base as a third-party JAM library reads it: two raise notices, each
// found by the reader's own CRC of the receiver name and of the MSGID.
TEST(Notice, IndependentJamReaderReadsWhatWasPosted) {
  const std::string interop = std::string(VELOK_TEST_DATA) + "/../interop";
  ASSERT_EQ(::access((interop + "/node_modules/fidonet-jam/package.json").c_str(), R_OK), 0)
      << "run npm install in tests/interop";
  Board board;
  WriteNoticeBoard(board);
  board.WriteUsers({{.Name = "Ann Lee", .Security = 20, .Calls = 9}, {.Name = "Cy Ng", .Security = 10, .Calls = 9}});
  board.CreateJamBase("mail/up");
  board.CreateJamBase("down");
  ASSERT_EQ(board.Run(kVelok).exit_code, 0);

  RunOptions real_clock;
  real_clock.fake_time.clear();
  const RunResult read = board.Run("node", {interop + "/read_jam.js", "mail/up"}, real_clock);

  EXPECT_EQ(read.err, "");
  EXPECT_EQ(read.exit_code, 0);
  EXPECT_EQ(read.out,
            "signature 4a414d00\n"
            "modcounter 2 activemsgs 2 basemsgnum 1\n"
            "messages 2\n"
            "message 1 number 1 revision 1 attributes 0x00800005\n"
            "written 2026-12-22 10:00:00\n"
            "from Velok Robot\n"
            "to Ann Lee\n"
            "orig 2:335/100 dest 2:335/100\n"
            "subject \xE7\xAD\x89\xE7\xB4\x9A\xE8\xAA\xBF\xE6\x95\xB4\xE9\x80\x9A\xE7\x9F\xA5\n"
            "msgid 2:335/100 7fdd919c\n"
            "pid VELOK " VELOK_VERSION
            "\n"
            "index finds receiver yes\n"
            "msgid finds [1]\n"
            "text \"Dear Ann Lee,\\nyour level rose from 20 to 30.\\n\\n--- VELOK " VELOK_VERSION
            "\\n"
            " * Origin: Velokeeper (2:335/100)\"\n"
            "message 2 number 2 revision 1 attributes 0x00800005\n"
            "written 2026-12-22 10:00:00\n"
            "from Velok Robot\n"
            "to Cy Ng\n"
            "orig 2:335/100 dest 2:335/100\n"
            "subject \xE7\xAD\x89\xE7\xB4\x9A\xE8\xAA\xBF\xE6\x95\xB4\xE9\x80\x9A\xE7\x9F\xA5\n"
            "msgid 2:335/100 931a8d35\n"
            "pid VELOK " VELOK_VERSION
            "\n"
            "index finds receiver yes\n"
            "msgid finds [2]\n"
            "text \"Dear Cy Ng,\\nyour level rose from 10 to 30.\\n\\n--- VELOK " VELOK_VERSION
            "\\n"
            " * Origin: Velokeeper (2:335/100)\"\n");
}

}  // namespace
}  // namespace velok::test
