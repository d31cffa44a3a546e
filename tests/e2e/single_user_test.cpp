// The single-user mode: one template expanded for one user record into a file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/board.h"

namespace velok::test {
namespace {

// The console text that follows the banner whenever the user file is opened, whether or not the
// record is then found.
const std::string kOpened = std::string(kReading) + kOpenUsers;

// With #10 the name is filled up to ten characters, so "Ann Lee" gets three spaces before the bar.
// The score of 18 is 9 calls times CallOnCredit 2; the 3 posted messages add nothing. The expected
// date is fixed, so these runs depend on a faked clock.
constexpr char kPlainTemplate[] = "Name: #10%N|#00\r\nSec %S old %O score %Y\r\n%0 %1 %2 %Z\r\n";
constexpr char kPlainText[] = "Name: Ann Lee   |\r\nSec 20 old 0 score 18\r\nDec 22 2026 10:00:00 VELOK " VELOK_VERSION
                              " VELOK " VELOK_VERSION "\r\n";
// The escape sequences must come through unchanged; only the line end differs between template and
// output.
constexpr char kAnsiTemplate[] = "\x1B[1;33m%N\x1B[0m (%B calls)\n";
constexpr char kAnsiText[] = "\x1B[1;33mAnn Lee\x1B[0m (9 calls)\r\n";

// Record 0 is the sysop, record 1 the user the tests ask for.
void WriteBoard(const Board& board) {
  // UserBbsPath "." is why the log shows "./USERS.BBS". The step "Security 90 1" asks for a score
  // of 1 and Ann has 18, so a run that wrongly applied levels would show up when USERS.BBS is
  // compared.
  board.WriteCtl(
      "LogFile velok.log\nUserBbsPath .\nReportFile plain.tpl\nANSIReportFile ansi.tpl\n"
      "CallOnCredit 2\nMaxSecurity 100\nSecurity 90 1\n");
  board.WriteUsers({{.Name = "Sysop", .Security = 255, .Calls = 500},
                    {.Name = "Ann Lee", .Security = 20, .Calls = 9, .MessagesPosted = 3}});
  board.WriteFile("plain.tpl", kPlainTemplate);
  board.WriteFile("ansi.tpl", kAnsiTemplate);
}

// Each row gets a fresh board, so an output file or log from one row can't satisfy the checks of
// the next.
TEST(SingleUser, SelectorChoosesTheTemplateAndTheOutputHasCrLfLineEnds) {
  struct Row {
    std::string record, selector;
    const char* text;
  };
  // A selector counts by its low 16 bits, and a nonzero result takes the ANSI template. 65536 is
  // 0x10000 and leaves 0, while -3 leaves 65533. Leading blanks and a sign are accepted, and 65537
  // - 65536 gives record 1.
  const std::vector<Row> rows = {
      {"1", "0", kPlainText},     {"1", "1", kAnsiText},        {"1", "abc", kPlainText},  // not a number: zero
      {"1", "65536", kPlainText},                                                          // the low 16 bits are zero
      {"1", " -3", kAnsiText},    {" +65537", "0", kPlainText},  // the low 16 bits give record 1
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.record + " " + row.selector);
    Board board;
    WriteBoard(board);
    const std::string before = board.Read("USERS.BBS");
    const RunResult r = board.Run(kVelok, {row.record, "out.txt", row.selector});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, std::string(kBanner) + kOpened + "    Generate User Data : Ann Lee [out.txt].\n" + kShutdown);
    EXPECT_EQ(board.Read("out.txt"), row.text);
    // The log has the same user line as the console, but its lines end in CR LF.
    EXPECT_EQ(board.Read("velok.log"), std::string(kLogStart) +
                                           " \xFE Open RemoteAccess database file [./USERS.BBS].\r\n"
                                           "    Generate User Data : Ann Lee [out.txt].\r\n"
                                           " \xFE VELOK " VELOK_VERSION " shutdown.\r\n\r\n");
    EXPECT_EQ(board.Read("USERS.BBS"), before);  // a user above the step is not raised
  }
}

// No record at the number: nothing written, no message, exit code 1.
TEST(SingleUser, RecordThatIsNotThereWritesNothing) {
  // The board holds records 0 and 1, so 2 is the first number past the end. In 16 bits -1 is
  // 65535, and 40000 would turn negative if it were held as a signed value.
  for (const char* record : {"2", "-1", "40000"}) {
    SCOPED_TRACE(record);
    Board board;
    WriteBoard(board);
    const RunResult r = board.Run(kVelok, {record, "out.txt", "0"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, std::string(kBanner) + kOpened + kShutdown);
    EXPECT_FALSE(board.Exists("out.txt"));
  }
}

// Each user's name carries its own index, so an offset that wrapped at 16 bits would print some
// other user's name instead of "User 100".
TEST(SingleUser, RecordHundredIsReadPastTheFirst64Kb) {
  Board board;
  WriteBoard(board);
  std::vector<UserSpec> users;
  for (int i = 0; i <= 100; ++i) users.push_back({.Name = "User " + std::to_string(i), .Security = 7});
  // Replaces the two records from WriteBoard. The loop includes 100, which makes 101 records, as
  // numbering starts at 0.
  board.WriteUsers(users);
  board.WriteFile("plain.tpl", "%N at %S\n");
  const RunResult r = board.Run(kVelok, {"100", "out.txt", "0"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, std::string(kBanner) + kOpened + "    Generate User Data : User 100 [out.txt].\n" + kShutdown);
  EXPECT_EQ(board.Read("out.txt"), "User 100 at 7\r\n");
}

// The run ends without an abort line, with exit code 1.
TEST(SingleUser, OutputThatCannotBeCreatedIsReportedAndTheRunEndsNormally) {
  // Two ways to fail: the parent folder doesn't exist, or the output name is itself a directory.
  for (const char* output : {"nowhere/out.txt", "folder"}) {
    SCOPED_TRACE(output);
    Board board;
    WriteBoard(board);
    board.MakeDir("folder");
    const RunResult r = board.Run(kVelok, {"1", output, "0"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, std::string("Failed to open ") + output + ".\n");
    EXPECT_EQ(r.out,
              std::string(kBanner) + kOpened + "    Generate User Data : Ann Lee [" + output + "].\n" + kShutdown);
    EXPECT_EQ(board.Read("velok.log"), std::string(kLogStart) +
                                           " \xFE Open RemoteAccess database file [./USERS.BBS].\r\n"
                                           "    Generate User Data : Ann Lee [" +
                                           output +
                                           "].\r\n"
                                           "Failed to open " +
                                           output +
                                           ".\r\n"
                                           " \xFE VELOK " VELOK_VERSION " shutdown.\r\n\r\n");
    // The program must not create the missing parent folder on its own.
    EXPECT_FALSE(board.Exists("nowhere"));
  }
}

TEST(SingleUser, MissingTemplateIsReportedAndNoFileIsWritten) {
  struct Row {
    const char* ctl_line;
    const char* path;
  };
  for (const Row& row : {Row{"ANSIReportFile missing.tpl\n", "missing.tpl"}, Row{"", ""}}) {
    SCOPED_TRACE(row.path);
    Board board;
    board.WriteCtl(std::string("LogFile velok.log\nUserBbsPath .\n") + row.ctl_line);
    // Ann is the only user here, so she is record 0 and not 1 as on the shared board.
    board.WriteUsers({{.Name = "Ann Lee"}});
    const RunResult r = board.Run(kVelok, {"0", "out.txt", "1"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "");
    // The user line comes before the error. The console starts the error with two spaces where the
    // log has "! ".
    EXPECT_EQ(r.out, std::string(kBanner) + kOpened + "    Generate User Data : Ann Lee [out.txt].\n" +
                         "  ERROR! Can't open '" + row.path + "'.\n" + kShutdown);
    EXPECT_EQ(board.Read("velok.log"), std::string(kLogStart) +
                                           " \xFE Open RemoteAccess database file [./USERS.BBS].\r\n"
                                           "    Generate User Data : Ann Lee [out.txt].\r\n"
                                           "! ERROR! Can't open '" +
                                           row.path +
                                           "'.\r\n"
                                           " \xFE VELOK " VELOK_VERSION " shutdown.\r\n\r\n");
    EXPECT_FALSE(board.Exists("out.txt"));
  }
}

// The template has 40000 bytes and the cap keeps the first 32767: 16384 letters and 16383 line
// feeds, ending in a letter. Each line feed then gains a CR, giving 49150 bytes. A cap applied
// after the conversion would leave only 32767.
TEST(SingleUser, CapComesBeforeLineFeedsBecomeCrLf) {
  Board board;
  WriteBoard(board);
  std::string lines;
  for (int i = 0; i < 20000; ++i) lines += "a\n";
  board.WriteFile("plain.tpl", lines);
  const RunResult r = board.Run(kVelok, {"1", "out.txt", "0"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(board.Read("out.txt"), Crlf(lines.substr(0, 32767)));
}

}  // namespace
}  // namespace velok::test
