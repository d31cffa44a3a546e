// Runs under real faults: full file systems, a file-size limit, JAM files past
// 4 GiB, inputs that are not regular files, outputs that name files the run
// must keep, failed writes of the outputs, and a board past 32,768 users. Each
// checks the exit code, the messages, and that nothing was lost: the user
// file changed in its Security bytes only, every JAM base whole.
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/board.h"
#include "support/jam_check.h"
#include "support/mount.h"

namespace velok::test {
namespace {

using testing::HasSubstr;

constexpr char kAnnUp[] = "    User : Ann Lee                             security 20 upto 30.\n";
// Inputs that block or never end make a run hang: each such run is stopped
// after this long.
const std::vector<std::string> kTimeout = {"timeout", "20"};

// Ann Lee rises from 20 to 30 and is told in the base |base|.
void WriteNoticeBoard(const Board& board, const std::string& base, const std::string& extra_ctl = "") {
  board.WriteCtl(
      "UserBbsPath .\nMinSecurity 10\nMaxSecurity 100\nCallOnCredit 1\nSecurity 30 5\n"
      "UpSecurityJAM " +
      base + "\nUpSecurityFile up.tpl\nMailFromAka 2:335/100\n" +
      "DownSecurityJAM notices/down\nDownSecurityFile notices/down.tpl\n" + extra_ctl);
  board.WriteNoticeFiles();
  board.WriteUsers({{.Name = "Ann Lee", .Security = 20, .Calls = 9}});
  board.WriteFile("up.tpl", "Dear %N,\nyour level rose from %O to %S.\n");
}

// A failed notice gives Ann her old level back: she is left for the next night.
const std::string kAnnLeft = UserLeft("Ann Lee");

// An append that runs out of room at its first write (the text, .jdt) or at
// its last new block (the index, .jdx, after the text and the header went
// in) is undone: the base is as it was and the notice is "Can't write".
TEST(Faults, JamAppendOnAFullFileSystemLeavesTheBaseAsItWas) {
  struct Case {
    std::size_t free_blocks;
    const char* failed_file;
  } cases[] = {{0, "full/up.jdt"}, {1, "full/up.jdx"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failed_file);
    Board board;
    const ScopedTmpfs fs(board.PathOf("full"), 64);
    if (!fs.Mounted()) GTEST_SKIP() << fs.Reason();
    WriteNoticeBoard(board, "full/up");
    board.CreateJamBase("full/up");
    const std::string jhr = board.Read("full/up.jhr");
    const std::string users = board.Read("USERS.BBS");
    ASSERT_TRUE(fs.Fill("filler", c.free_blocks));

    const RunResult r = board.Run(kVelok);

    EXPECT_EQ(r.exit_code, 1);  // a notice failed
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, ConsoleOfRun(std::string(kProcessing) + kAnnUp + "  ERROR! Can't write '" + c.failed_file +
                                  "'.\n" + kAnnLeft));
    EXPECT_EQ(board.Read("full/up.jhr"), jhr);
    EXPECT_EQ(board.Read("full/up.jdt"), "");
    EXPECT_EQ(board.Read("full/up.jdx"), "");
    EXPECT_EQ(CheckJamBase(board, "full/up"), std::vector<std::string>{});
    EXPECT_EQ(board.Read("USERS.BBS"), users);
  }
}

// Past the file-size limit a write fails like any other instead of ending
// the program halfway through the append.
TEST(Faults, FileSizeLimitFailsTheAppendInsteadOfEndingTheRun) {
  Board board;
  WriteNoticeBoard(board, "up");
  board.CreateJamBase("up");  // 1024 bytes: the limit lets the text in, not the header
  const std::string jhr = board.Read("up.jhr");
  const std::string users = board.Read("USERS.BBS");
  RunOptions options;
  options.file_size_limit = 1024;

  const RunResult r = board.Run(kVelok, {}, options);

  EXPECT_EQ(r.exit_code, 1);  // a notice failed
  EXPECT_EQ(r.out, ConsoleOfRun(std::string(kProcessing) + kAnnUp + "  ERROR! Can't write 'up.jhr'.\n" + kAnnLeft));
  EXPECT_EQ(board.Read("up.jhr"), jhr);
  EXPECT_EQ(board.Read("up.jdt"), "");
  EXPECT_EQ(board.Read("up.jdx"), "");
  EXPECT_EQ(CheckJamBase(board, "up"), std::vector<std::string>{});
  EXPECT_EQ(board.Read("USERS.BBS"), users);
}

// JAM offsets are 32 bits, and readers add offset and length in 32 bits: a
// text, a message header or an index record with any byte at or past 4 GiB
// is refused before anything is written; one that ends right at 4 GiB goes
// in. The index record counts from the end of the whole records, where it is
// written (over a torn tail). The files are sparse.
TEST(Faults, JamTextOrHeaderPast4GiBIsRefusedBeforeAnythingIsWritten) {
  constexpr std::uintmax_t k4GiB = std::uintmax_t{1} << 32;
  constexpr std::uintmax_t kAnnText = 95;          // Ann's notice text, tear and origin lines included
  constexpr std::uintmax_t kAnnHeader = 76 + 133;  // her message header and its subfields
  struct Case {
    const char* file;
    std::uintmax_t size;  // the file's length before the night
    bool posted;
  } cases[] = {
      {"up.jdt", k4GiB, false},
      {"up.jdt", k4GiB - kAnnText + 1, false},  // the last byte would be at 4 GiB
      {"up.jdt", k4GiB - kAnnText, true},       // the last byte just below 4 GiB
      {"up.jhr", k4GiB - kAnnHeader + 1, false},
      {"up.jhr", k4GiB - kAnnHeader, true},
      {"up.jdx", k4GiB, false},
      {"up.jdx", k4GiB + 3, false},  // whole records to 4 GiB, a torn tail after them
      {"up.jdx", k4GiB - 8, true},   // the record's last byte just below 4 GiB
      {"up.jdx", k4GiB - 4, true},   // the same, over a torn tail of 4 bytes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " of " + std::to_string(c.size) + " bytes");
    Board board;
    WriteNoticeBoard(board, "up");
    board.CreateJamBase("up");
    board.WriteFile("up.jdx", "");
    board.WriteFile("up.jdt", "");
    std::filesystem::resize_file(board.PathOf(c.file), c.size);

    const RunResult r = board.Run(kVelok);

    EXPECT_EQ(r.exit_code, c.posted ? 0 : 1);  // a failed notice ends the night with 1
    const std::string end =
        c.posted ? "    Post Message in 'up'.\n" : "  ERROR! Can't write '" + std::string(c.file) + "'.\n" + kAnnLeft;
    EXPECT_EQ(r.out, ConsoleOfRun(std::string(kProcessing) + kAnnUp + end));
    // Each file's length afterwards: the large one ends at 4 GiB or is as
    // it was; the others grew by their part of the message, or not at all.
    struct Grown {
      const char* file;
      std::uintmax_t before, part;
    } const files[] = {{"up.jhr", 1024, kAnnHeader}, {"up.jdt", 0, kAnnText}, {"up.jdx", 0, 8}};
    for (const Grown& f : files) {
      SCOPED_TRACE(f.file);
      const std::uintmax_t size = std::filesystem::file_size(board.PathOf(f.file));
      if (std::string(f.file) == c.file) {
        EXPECT_EQ(size, c.posted ? k4GiB : c.size);
      } else {
        EXPECT_EQ(size, f.before + (c.posted ? f.part : 0));
      }
    }
  }
}

// A FIFO or a device as an input fails as that file's open failure at once,
// never waiting for a writer or reading without end.
TEST(Faults, InputsThatAreNotRegularFilesFailToOpenAtOnce) {
  struct Case {
    const char* what;
    const char* ctl;  // after UserBbsPath .
    void (*make)(const Board&);
    const char* err;  // before the abort line; empty: no abort
    const char* source;
    const char* out;  // a line standard output must hold
  } cases[] = {
      {"control file FIFO", "",
       [](const Board& b) {
         std::filesystem::remove(b.PathOf("VELOK.CTL"));
         ASSERT_EQ(::mkfifo(b.PathOf("VELOK.CTL").c_str(), 0644), 0);
       },
       "Failed to open control file [VELOK.CTL].\n", "READCTL.CPP", ""},
      {"user file FIFO", "",
       [](const Board& b) {
         std::filesystem::remove(b.PathOf("USERS.BBS"));
         ASSERT_EQ(::mkfifo(b.PathOf("USERS.BBS").c_str(), 0644), 0);
       },
       "Failed to open ./USERS.BBS.\n", "VELOK.CPP", ""},
      {"user file linked to /dev/zero", "",
       [](const Board& b) {
         std::filesystem::remove(b.PathOf("USERS.BBS"));
         std::filesystem::create_symlink("/dev/zero", b.PathOf("USERS.BBS"));
       },
       "Failed to open ./USERS.BBS.\n", "VELOK.CPP", ""},
      {"bulletin template FIFO", "SortFile top.tpl top.txt\n",
       [](const Board& b) { ASSERT_EQ(::mkfifo(b.PathOf("top.tpl").c_str(), 0644), 0); }, "Failed to open top.tpl.\n",
       "BULLETINS.CPP", ""},
      {"notice template FIFO",
       "MinSecurity 10\nMaxSecurity 100\nCallOnCredit 1\nSecurity 30 5\n"
       "UpSecurityJAM up\nUpSecurityFile up.tpl\n",
       [](const Board& b) { ASSERT_EQ(::mkfifo(b.PathOf("up.tpl").c_str(), 0644), 0); }, "", "",
       " ! No raise notice can be posted (raise notice template up.tpl is not a regular file): those users are left "
       "for the next night.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Board board;
    // The lowering's notices can be posted; the raise's too, unless the case sets them.
    board.WriteCtl(std::string("UserBbsPath .\n") + kNoticeCtl + c.ctl);
    board.WriteNoticeFiles();
    board.WriteUsers({{.Name = "Ann Lee", .Security = 20, .Calls = 9}});
    board.CreateJamBase("up");
    c.make(board);
    RunOptions options;
    options.tracer = kTimeout;

    const RunResult r = board.Run(kVelok, {}, options);

    if (*c.err != '\0') {
      EXPECT_EQ(r.exit_code, 1);
      EXPECT_TRUE(EndsWithAbortLine(r.err, c.err, c.source, false)) << r.err;
    } else {
      EXPECT_EQ(r.exit_code, 1);  // the raise is held before the walk
      EXPECT_THAT(r.err, HasSubstr(c.out));
      EXPECT_THAT(r.out, HasSubstr(UserLeft("Ann Lee")));
    }
  }
}

// A write failure of the report, a bulletin, the single-user output or the
// log is reported when that file is closed; the run goes on to its end and
// exits with 1.
TEST(Faults, WriteFailuresOfTheOutputsAreReportedAtTheirClose) {
  struct Case {
    const char* ctl;
    std::vector<std::string> args;
    bool in_log;  // the message is in the log too (not for the log itself)
  } cases[] = {
      {"LogFile velok.log\nListFile /dev/full\n", {}, true},
      {"LogFile velok.log\nSortFile top.tpl /dev/full\n", {}, true},
      {"LogFile velok.log\nReportFile top.tpl\n", {"0", "/dev/full", "0"}, true},
      {"LogFile /dev/full\nListFile list.txt\nSortFile top.tpl top.txt\n", {}, false},
  };
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  constexpr char kFailed[] = "Failed to write /dev/full.\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ctl);
    Board board;
    board.WriteCtl(std::string("UserBbsPath .\n") + c.ctl + kNoticeCtl);
    board.WriteNoticeFiles();
    board.WriteUsers({{.Name = "Ann Lee", .Security = 20, .Calls = 9}});
    board.WriteFile("top.tpl", "%B01N\n");

    const RunResult r = board.Run(kVelok, c.args);

    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, kFailed);
    EXPECT_THAT(r.out, testing::EndsWith(kShutdown));
    if (c.in_log) {
      const std::string log = board.Read("velok.log");
      EXPECT_THAT(log, HasSubstr(Crlf(kFailed)));
      EXPECT_THAT(log, testing::EndsWith(Crlf(kShutdown)));
    }
  }
}

// The walk's record counter is 32 bits: the bulletins show the users at
// records 40,000 and 65,537 of a board of 65,600 records, not those at
// their 16-bit remainders.
TEST(Faults, BoardPast32768RecordsShowsTheRightUsersInItsBulletins) {
  Board board;
  board.WriteCtl(std::string("UserBbsPath .\nSortFile top.tpl top.txt\n") + kNoticeCtl);
  board.WriteNoticeFiles();
  board.WriteSparseUsers(65600, {{1, {.Name = "Bob", .Calls = 5}},
                                 {40000, {.Name = "Cy", .Calls = 50}},
                                 {65537, {.Name = "Zed", .Calls = 900}}});
  board.WriteFile("top.tpl", "%B01N|%B02N|%B03N");

  const RunResult r = board.Run(kVelok);

  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(board.Read("top.txt"), "Zed|Cy|Bob");
}

// On a file system that is full, the report is left short; its close says so.
TEST(Faults, ReportOnAFullFileSystemIsReportedAtItsClose) {
  Board board;
  const ScopedTmpfs fs(board.PathOf("full"), 64);
  if (!fs.Mounted()) GTEST_SKIP() << fs.Reason();
  board.WriteCtl(std::string("LogFile velok.log\nUserBbsPath .\nListFile full/velok.lst\n") + kNoticeCtl);
  board.WriteNoticeFiles();
  board.WriteUsers({{.Name = "Ann Lee", .Security = 20, .Calls = 9}});
  ASSERT_TRUE(fs.Fill("filler", 0));

  const RunResult r = board.Run(kVelok);

  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "Failed to write full/velok.lst.\n");
  EXPECT_EQ(r.out, ConsoleOfRun(kProcessing));
  EXPECT_EQ(board.Read("velok.log"), LogOfRun(std::string(kProcessing) + "Failed to write full/velok.lst.\n"));
}

}  // namespace
}  // namespace velok::test
