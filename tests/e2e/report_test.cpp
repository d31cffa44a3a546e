// The statistics report of a full run: its Big5 header and one block per user.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "support/board.h"

namespace velok::test {
namespace {

using testing::HasSubstr;
using testing::Not;

// The fixture's bytes, with the build's identifier in place of @VELOK_ID@
// (the version is set in CMakeLists.txt alone).
std::string Fixture(const std::string& name) {
  // Binary mode keeps the CR LF pairs and Big5 bytes as stored. A fixture that doesn't open is
  // reported here without stopping the test, and gives an empty string.
  std::ifstream in(std::string(VELOK_TEST_DATA) + "/report/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  std::string bytes(std::istreambuf_iterator<char>(in), {});
  const std::string_view placeholder = "@VELOK_ID@";
  const std::size_t at = bytes.find(placeholder);
  // Only the first placeholder is replaced, and the identifier may differ from it in length. A
  // fixture without one is returned unchanged.
  if (at != std::string::npos) bytes.replace(at, placeholder.size(), "VELOK " VELOK_VERSION);
  return bytes;
}

// The first |n| CR LF lines of |text|.
std::string FirstLines(const std::string& text, int n) {
  std::size_t end = 0;
  // Each search starts just past the previous CR LF, and the + 2 keeps that pair in the result:
  // for "ab\r\ncd\r\n" and n = 1, find gives 2, end becomes 4 and "ab\r\n" is returned. The text
  // must hold at least n such lines, since npos + 2 would wrap round to 1.
  for (int i = 0; i < n; ++i) end = text.find("\r\n", end) + 2;
  return text.substr(0, end);
}

// The last line ends in LF, so a test can append settings of its own.
constexpr char kReportCtl[] =
    "UserBbsPath .\nListFile report.lst\nMaxSecurity 100\nMinSecurity 10\nMessageCredit 2\n"
    "CallOnCredit 1\nSysOpCredit 1\nBaseCredit 25\nSecurity 50 100\nReportOnly Yes\nHidden \"Sysop\"\n"
    "UpSecurityJAM notices/up\nUpSecurityFile notices/up.tpl\n"
    "DownSecurityJAM notices/down\nDownSecurityFile notices/down.tpl\n";

// A hidden sysop above the range, a user who would rise, a 35-byte name with
// numbers wider than their columns and a wrapping score, and a Big5 name.
TEST(Report, FullRunMatchesTheFixtureByteForByte) {
  Board board;
  board.WriteCtl(kReportCtl);
  board.WriteNoticeFiles();
  // Fields not named keep their defaults. The extremes test the column widths: INT32_MIN takes 11
  // characters with its sign, INT32_MAX 10.
  board.WriteUsers({{.Name = "Sysop", .Security = 255, .Calls = 1000, .Credit = 25, .MessagesPosted = 500},
                    {.Name = "Ann Lee",
                     .Security = 20,
                     .Calls = 60,
                     .Credit = 10,
                     .MessagesPosted = 40,
                     .Uploads = 3,
                     .Downloads = 4,
                     .UploadKb = 1234,
                     .DownloadKb = 56789},
                    {.Name = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghi",
                     .Security = 10,
                     .Calls = INT32_MAX,
                     .Credit = INT32_MIN,
                     .MessagesPosted = 65535,
                     .Uploads = INT32_MIN,
                     .Downloads = 7,
                     .UploadKb = 8,
                     .DownloadKb = 9},
                    {.Name = "\xA4\xFD\xA4\x70\xA9\xFA", .Security = 30}});
  // Read after the setup and before the run, so that a difference can only come from the run.
  const std::string before = board.Read("USERS.BBS");
  const RunResult r = board.Run(kVelok);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(board.Read("report.lst"), Fixture("full_run.lst"));
  EXPECT_EQ(board.Read("USERS.BBS"), before);  // the report shows levels the file does not hold
}

TEST(Report, EmptyUserFileGivesTheHeaderAloneAndStillTheBulletins) {
  Board board;
  board.WriteCtl(std::string(kReportCtl) + "SortFile top.tpl top.txt\n");
  board.WriteNoticeFiles();
  board.WriteUsers({});
  board.WriteFile("report.lst", std::string(5000, 'x'));  // replaced, not appended to
  board.WriteFile("top.tpl", "Most calls: [%B01N]\r\n");
  const RunResult r = board.Run(kVelok);
  EXPECT_EQ(r.exit_code, 0);
  // The header is the first six lines of the full-run fixture, so a header of another length needs
  // this count changed too.
  EXPECT_EQ(board.Read("report.lst"), FirstLines(Fixture("full_run.lst"), 6));
  // The brackets are plain template text; they show that the name field became nothing when there
  // is no user to rank.
  EXPECT_EQ(board.Read("top.txt"), "Most calls: []\r\n");
  EXPECT_THAT(r.out, HasSubstr(" \xFE Generate top.txt from top.tpl.\n"));
}

TEST(Report, WithoutListFileNoReportIsWritten) {
  Board board;
  board.WriteCtl(std::string("UserBbsPath .\n") + kNoticeCtl);
  board.WriteNoticeFiles();
  board.WriteUsers({{.Name = "Ann"}});
  const RunResult r = board.Run(kVelok);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_FALSE(board.Exists("report.lst"));
}

TEST(Report, ListFileThatCannotBeCreatedAbortsBeforeTheWalk) {
  // Two ways to fail: the first path lies in a folder that is never made, the second is itself a
  // folder.
  for (const std::string path : {"nodir/report.lst", "folder"}) {
    SCOPED_TRACE(path);
    Board board;
    board.MakeDir("folder");
    // Without ReportOnly, this Security line would lift Ann from 10 to 50, so an unchanged user
    // file shows that the abort came before any level was written.
    board.WriteCtl("LogFile velok.log\nUserBbsPath .\nListFile " + path + "\nMaxSecurity 100\nSecurity 50 -1\n" +
                   kNoticeCtl);
    board.WriteNoticeFiles();
    board.WriteUsers({{.Name = "Ann", .Security = 10}});
    const std::string before = board.Read("USERS.BBS");
    const RunResult r = board.Run(kVelok);
    EXPECT_EQ(r.exit_code, 1);
    const std::string message = "Failed to open " + path + ".\n";
    EXPECT_TRUE(EndsWithAbortLine(r.err, message, "REPORT.CPP", false)) << r.err;
    // The walk announces itself with this word, so its absence shows that the walk never began.
    EXPECT_THAT(r.out, Not(HasSubstr("Processing")));
    // The log holds the same message as standard error, but with CR LF line ends.
    EXPECT_THAT(board.Read("velok.log"), HasSubstr(Crlf(message)));
    EXPECT_EQ(board.Read("USERS.BBS"), before);
  }
}

}  // namespace
}  // namespace velok::test
