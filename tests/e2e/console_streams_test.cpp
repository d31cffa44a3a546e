// The console streams as a scheduler, a shell or a sysop's terminal hands
// them to the night: standard output and standard error sharing one file
// (`velok >out 2>&1`, cron's mail, the journal), a terminal, a pipe whose
// reader quits early (`velok | head`), and a FIFO log whose reader quits.
// Standard output that is no terminal goes out in blocks, yet in order with
// standard error; a reader that has gone costs the console its lines and the
// log its failure line, never the night.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/board.h"
#include "support/jam_check.h"

namespace velok::test {
namespace {

using testing::HasSubstr;

std::string UserUp(const std::string& name) { return UserMoved(name, 20, 30); }
constexpr char kPosted[] = "    Post Message in 'up'.\n";

// Every user named rises from 20 to 30 and is told in the base "up"; the
// lowering is set up too (into the same base), so no direction is held.
void WriteRisingBoard(const Board& board, const std::vector<std::string>& names, std::string_view extra_ctl = "") {
  board.WriteCtl(
      "UserBbsPath .\nMinSecurity 10\nMaxSecurity 100\nCallOnCredit 1\n"
      "Security 30 5\nUpSecurityJAM up\nUpSecurityFile up.tpl\nDownSecurityJAM up\nDownSecurityFile up.tpl\n"
      "MailFromAka 2:335/100\n" +
      std::string(extra_ctl));
  std::vector<UserSpec> users;
  for (const std::string& name : names) users.push_back({.Name = name, .Security = 20, .Calls = 9});
  board.WriteUsers(users);
  board.WriteFile("up.tpl", "Dear %N,\nyour level rose from %O to %S.\n");
  board.CreateJamBase("up");
}

std::vector<std::string> ManyNames(int count) {
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) names.push_back("User " + std::to_string(i));
  return names;
}

// A word quoted for sh -c.
std::string Quoted(const std::string& word) {
  std::string quoted = "'";
  for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// What a terminal showed, with the terminal's own CR before each LF taken out.
std::string WithoutTerminalCr(const std::string& shown) { return std::regex_replace(shown, std::regex("\r\n"), "\n"); }

// Where each write to standard output ended, counted from the start of the
// output, in an strace log of write(2).
std::vector<long> StdoutWriteEnds(const std::string& trace) {
  std::vector<long> ends;
  long at = 0;
  std::istringstream lines(trace);
  const std::regex write_to_stdout(R"(^write\(1, .*\) += (-?[0-9]+))");
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (!std::regex_search(line, m, write_to_stdout)) continue;
    at += std::stol(m[1]);
    ends.push_back(at);
  }
  return ends;
}

// A night whose standard output and standard error go to one file keeps the
// order the lines were given in, byte for byte as a terminal shows them:
// a diagnostic while the control file is read, a notice that fails after the
// lock's pauses, a failed write of the report, and an abort.
TEST(ConsoleStreams, OutputAndErrorSharingOneFileKeepTheirOrder) {
  struct Case {
    const char* what;
    std::string ctl;
    bool lock_held;
    bool users_missing;
    // The shared file starts with |begins| and ends with |ends|; between
    // them stand only what the failed notice adds to standard output.
    std::string begins, ends;
  } cases[] = {
      {"log that cannot open, a lock held past the tries, a report on a full disk",
       "LogFile nofolder/velok.log\nListFile /dev/full\n", true, false,
       std::string(kBanner) + kReading + " ! Failed to open nofolder/velok.log.\n" + kOpenUsers + kProcessing +
           UserUp("Ann Lee") + "  ERROR! Lock failed.\n",
       std::string("Failed to write /dev/full.\n") + kShutdown},
      {"missing user file", "LogFile velok.log\n", false, true,
       std::string(kBanner) + kReading + kOpenUsers + "Failed to open ./USERS.BBS.\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The same night twice, on two boards: into one shared file, and on a
    // terminal.
    const auto run = [&c](const Board& board, const std::string& command) {
      WriteRisingBoard(board, {"Ann Lee"}, c.ctl);
      if (c.users_missing) std::filesystem::remove(board.PathOf("USERS.BBS"));
      HeldLock jam(board.PathOf("up.jhr"), 0);
      EXPECT_TRUE(jam.Held());
      if (!c.lock_held) jam.Release();
      return board.Run(command == "script" ? "script" : "sh",
                       command == "script" ? std::vector<std::string>{"-qec", Quoted(kVelok), "/dev/null"}
                                           : std::vector<std::string>{"-c", Quoted(kVelok) + " >shared.txt 2>&1"});
    };
    Board board, on_terminal;
    const RunResult shared = run(board, "sh");
    const RunResult terminal = run(on_terminal, "script");

    EXPECT_EQ(shared.exit_code, 1);
    EXPECT_EQ(shared.out + shared.err, "");
    EXPECT_EQ(terminal.exit_code, 1);
    const std::string in_file = board.Read("shared.txt");
    EXPECT_EQ(in_file, WithoutTerminalCr(terminal.out));
    if (c.users_missing) {
      EXPECT_TRUE(EndsWithAbortLine(in_file, c.begins, "VELOK.CPP", false)) << in_file;
    } else {
      EXPECT_TRUE(in_file.starts_with(c.begins)) << in_file;
      EXPECT_TRUE(in_file.ends_with(c.ends)) << in_file;
      EXPECT_GE(in_file.size(), c.begins.size() + c.ends.size());
    }
  }
}

// A terminal gets each message as it is given: some write ends where each
// message ends (the C library may pass a message of two lines in two). A
// file gets the whole night's standard output in one block.
TEST(ConsoleStreams, TerminalGetsEachLineAtOnceAndAFileABlock) {
  if (!StraceCanTrace()) GTEST_SKIP() << "strace is not installed (Debian package strace) or may not trace here";
  const std::vector<std::string> messages = {kBanner, kReading,         kOpenUsers, kProcessing, UserUp("Ann Lee"),
                                             kPosted, UserUp("Bob Wu"), kPosted,    kShutdown};
  std::string all;
  std::vector<long> message_ends;
  for (const std::string& m : messages) {
    all += m;
    message_ends.push_back(static_cast<long>(all.size()));
  }
  const std::string traced = "strace -qq -e trace=write -e signal=none -o trace.txt " + Quoted(kVelok);
  // Any tracer turns the dev build's leak checker off, which a traced run needs.
  RunOptions leaks_unchecked;
  leaks_unchecked.tracer = {"env"};

  Board on_terminal;
  WriteRisingBoard(on_terminal, {"Ann Lee", "Bob Wu"});
  const RunResult terminal = on_terminal.Run("script", {"-qec", traced, "/dev/null"}, leaks_unchecked);
  ASSERT_EQ(terminal.exit_code, 0) << terminal.err;
  EXPECT_EQ(WithoutTerminalCr(terminal.out), all);
  const std::vector<long> write_ends = StdoutWriteEnds(on_terminal.Read("trace.txt"));
  EXPECT_EQ(write_ends.back(), static_cast<long>(all.size()));
  for (const long end : message_ends) {
    EXPECT_NE(std::find(write_ends.begin(), write_ends.end(), end), write_ends.end()) << "no write ends at " << end;
  }

  Board in_file;
  WriteRisingBoard(in_file, {"Ann Lee", "Bob Wu"});
  const RunResult file = in_file.Run("sh", {"-c", traced + " >out.txt"}, leaks_unchecked);
  ASSERT_EQ(file.exit_code, 0) << file.err;
  EXPECT_EQ(in_file.Read("out.txt"), all);
  EXPECT_EQ(StdoutWriteEnds(in_file.Read("trace.txt")), std::vector<long>{static_cast<long>(all.size())});
}

// The files a night writes that differ between two boards (by name; the
// bytes are too many to show), but |skipped| (a FIFO, which a read would
// wait at).
std::vector<std::string> DifferingNightFiles(const Board& a, const Board& b, std::string_view skipped = "") {
  std::vector<std::string> differ;
  for (const char* name : {"USERS.BBS", "VELOK.LST", "top.txt", "up.jhr", "up.jdt", "up.jdx"}) {
    if (name != skipped && a.Read(name) != b.Read(name)) differ.push_back(name);
  }
  return differ;
}

constexpr int kManyUsers = 2000;  // console and log lines well past what a pipe holds
constexpr char kManyCtl[] = "ListFile VELOK.LST\nSortFile top.tpl top.txt\n";

void WriteManyUsersBoard(const Board& board, std::string_view log_ctl) {
  WriteRisingBoard(board, ManyNames(kManyUsers), std::string(log_ctl) + kManyCtl);
  board.WriteFile("top.tpl", "%B01N %B01S\n");
}

// `velok | head -c 300`: once head has gone, the console's writes fail and
// are dropped; the night goes on to its end and writes every file as a night
// whose console nobody cut short, with the same exit code.
TEST(ConsoleStreams, PipeWhoseReaderQuitsCostsOnlyTheConsoleLines) {
  Board whole;
  WriteManyUsersBoard(whole, "LogFile velok.log\n");
  const RunResult reference = whole.Run(kVelok);
  ASSERT_EQ(reference.exit_code, 0) << reference.err;
  Board cut;
  WriteManyUsersBoard(cut, "LogFile velok.log\n");

  const RunResult r = cut.Run("bash", {"-c", Quoted(kVelok) + " | head -c 300 >head.txt; exit ${PIPESTATUS[0]}"});

  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(cut.Read("head.txt"), reference.out.substr(0, 300));
  EXPECT_TRUE(cut.Read("velok.log") == whole.Read("velok.log"));
  EXPECT_EQ(DifferingNightFiles(cut, whole), std::vector<std::string>{});
  EXPECT_EQ(CheckJamBase(cut, "up"), std::vector<std::string>{});
}

// A FIFO log or report whose reader quits after 300 bytes: that file's
// writes fail from then on, the night goes on to its end and says so when it
// closes the file ("Failed to write", standard error, then the log unless it
// is the log itself), with exit code 1. Every other file is as a night's
// whose reader stayed.
TEST(ConsoleStreams, FifoOutputWhoseReaderQuitsIsThatFilesWriteFailure) {
  struct Case {
    const char* fifo;
    const char* log_ctl;  // the reference night's LogFile line
  } const cases[] = {{"velok.log", ""}, {"VELOK.LST", "LogFile velok.log\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fifo);
    Board whole;
    WriteManyUsersBoard(whole, c.log_ctl);
    const RunResult reference = whole.Run(kVelok);
    ASSERT_EQ(reference.exit_code, 0) << reference.err;
    Board cut;
    WriteManyUsersBoard(cut, "LogFile velok.log\n");
    cut.MakeFifo(c.fifo);
    // The reader is there before the night opens the file, as a night opens
    // a FIFO without waiting for one.
    const int reader = ::open(cut.PathOf(c.fifo).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);

    PendingRun night = cut.Start(kVelok);
    std::string read;
    while (read.size() < 300) {
      pollfd wait_for{reader, POLLIN, 0};
      if (::poll(&wait_for, 1, 20000) != 1) break;
      char piece[300];
      const ssize_t n = ::read(reader, piece, 300 - read.size());
      if (n <= 0) break;
      read.append(piece, static_cast<std::size_t>(n));
    }
    ::close(reader);  // before the night is waited for: it may be waiting to write
    const RunResult r = Board::Finish(night);

    ASSERT_EQ(read.size(), 300u) << "the night wrote less than 300 bytes into " << c.fifo;
    const std::string failed = "Failed to write " + std::string(c.fifo) + ".\n";
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, failed);
    EXPECT_TRUE(r.out == reference.out) << r.out.size() << " bytes against " << reference.out.size();
    if (std::string(c.fifo) == "velok.log") {
      EXPECT_EQ(read.substr(0, 2), " -");
      EXPECT_THAT(read, HasSubstr(Crlf(kOpenUsers)));
    } else {
      EXPECT_EQ(read, whole.Read("VELOK.LST").substr(0, 300));
      EXPECT_THAT(cut.Read("velok.log"), HasSubstr(Crlf(failed)));
    }
    EXPECT_EQ(DifferingNightFiles(cut, whole, c.fifo), std::vector<std::string>{});
    EXPECT_EQ(CheckJamBase(cut, "up"), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace velok::test
