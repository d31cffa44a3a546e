// A night beside a live board, with real second processes: a second night
// started meanwhile, a node or a packer changing the user file between the
// walk's read and the write-back, a packer renaming new base files over the
// old ones, signals, closed standard streams, and base files that are not
// what a base should hold. Each run is made to wait at a known user by a JAM
// lock this test holds, so what happens meanwhile happens at a known moment.
// The bases are checked with the independent checker after every run.
#include <signal.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/board.h"
#include "support/jam_check.h"
#include "support/jam_reader.h"

namespace velok::test {
namespace {

using testing::HasSubstr;

constexpr std::int64_t kNightLock = std::int64_t{1} << 40;  // the byte of USERS.BBS a night locks

std::string UserUp(const std::string& name) { return UserMoved(name, 20, 30); }
std::string LeftAlone(const std::string& name) {
  return "    User : " + name + std::string(35 - name.size(), ' ') + " changed meanwhile, left for the next night.\n";
}
constexpr char kPosted[] = "    Post Message in 'up'.\n";

// Every user named rises from 20 to 30 and is told in the base "up".
void WriteRisingBoard(const Board& board, const std::vector<std::string>& names, std::string_view extra_ctl = "") {
  board.WriteCtl(
      "LogFile velok.log\nUserBbsPath .\nMinSecurity 10\nMaxSecurity 100\nCallOnCredit 1\n"
      "Security 30 5\nUpSecurityJAM up\nUpSecurityFile up.tpl\nMailFromAka 2:335/100\n"
      "DownSecurityJAM notices/down\nDownSecurityFile notices/down.tpl\n" +
      std::string(extra_ctl));
  board.WriteNoticeFiles();
  std::vector<UserSpec> users;
  for (const std::string& name : names) users.push_back({.Name = name, .Security = 20, .Calls = 9});
  board.WriteUsers(users);
  board.WriteFile("up.tpl", "Dear %N,\nyour level rose from %O to %S.\n");
  board.CreateJamBase("up");
}

// The first line of a user's block in the report: the name and the level.
std::string ReportedLevel(const std::string& name, int level) {
  const std::string number = std::to_string(level);
  return " \xA8\xCF\xA5\xCE\xAA\xCC\xA9\x6D\xA6\x57 : " + name + std::string(40 - name.size(), ' ') +
         "    \xB5\xA5\xAF\xC5 : " + std::string(5 - number.size(), ' ') + number + "\r\n";
}

// The offsets at which |after| differs from |before| outside the Security
// bytes of its records.
std::vector<std::size_t> ChangedOutsideSecurity(const std::string& before, const std::string& after) {
  std::vector<std::size_t> changed;
  for (const std::size_t at : ChangedOffsets(before, after)) {
    const std::size_t in_record = at % kRecordSize;
    if (at >= before.size() || at >= after.size() || (in_record != kSecurityAt && in_record != kSecurityAt + 1)) {
      changed.push_back(at);
    }
  }
  return changed;
}

std::uint16_t LevelOf(const std::string& users, std::size_t record) {
  return U16At(users, record * kRecordSize + kSecurityAt);
}

std::size_t NoticesIn(const Board& board, std::string_view base) {
  return board.Read(std::string(base) + ".jdx").size() / 8;
}

// Waits until |done| holds; false when it did not within 20 seconds.
bool WaitUntil(const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Waits until |run| has written Ann's level back (record 0) and so goes on
// to her notice, whose base lock the test holds: from here the night waits.
bool WaitForAnnsWriteBack(const Board& board, const PendingRun& run) {
  return WaitForOutput(run, UserUp("Ann Lee")) && WaitUntil([&] { return LevelOf(board.Read("USERS.BBS"), 0) == 30; });
}

std::string InteropDir() { return std::string(VELOK_TEST_DATA) + "/../interop"; }

// The MSGIDs the third-party JAM reader finds in |base|, each once per
// message that carries it.
std::vector<std::string> MsgIdsReadBack(const Board& board, std::string_view base) {
  RunOptions real_clock;
  real_clock.fake_time.clear();
  const RunResult read = board.Run("node", {InteropDir() + "/read_jam.js", std::string(base)}, real_clock);
  EXPECT_EQ(read.exit_code, 0) << read.err;
  std::vector<std::string> ids;
  std::istringstream lines(read.out);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("msgid ") && !line.starts_with("msgid finds ")) ids.push_back(line);
    // The reader's own search by MSGID finds one message, not two.
    if (line.starts_with("msgid finds ")) {
      EXPECT_EQ(line.find(','), std::string::npos) << line;
    }
  }
  return ids;
}

// |log| without the lines every night writes before its walk or instead of
// it: the date and fire-up lines, the user file's open line, the refusal of
// a second night and its abort line, and empty lines.
std::string WithoutOpeningAndRefusalLines(const std::string& log) {
  std::string kept;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    const std::string whole = line + "\n";
    if (whole == "\r\n" || whole.starts_with(" ------ ") || whole == Crlf(" \xFE VELOK " VELOK_VERSION " fire up.\n") ||
        whole == Crlf(kOpenUsers) || whole == Crlf("Another night is running on ./USERS.BBS.\n") ||
        whole.starts_with("Abort: ")) {
      continue;
    }
    kept += whole;
  }
  return kept;
}

// Two nights started together, many times over: at most one of them walks
// the board, the other ends at once with its line; every user is told once.
TEST(LiveBoard, TwoNightsStartedTogetherPostEachNoticeOnce) {
  constexpr int kTrials = 20;
  std::vector<std::string> names;
  for (int i = 0; i < 40; ++i) names.push_back("User " + std::to_string(i));
  int refused = 0;
  for (int trial = 0; trial < kTrials; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    Board board;
    WriteRisingBoard(board, names);
    const std::string before = board.Read("USERS.BBS");
    PendingRun first = board.Start(kVelok);
    PendingRun second = board.Start(kVelok);
    const RunResult a = Board::Finish(first);
    const RunResult b = Board::Finish(second);

    for (const RunResult* r : {&a, &b}) {
      if (r->exit_code == 0) continue;
      ++refused;
      EXPECT_EQ(r->exit_code, 1);
      EXPECT_TRUE(EndsWithAbortLine(r->err, "Another night is running on ./USERS.BBS.\n", "VELOK.CPP", false))
          << r->err;
      EXPECT_EQ(r->out, std::string(kBanner) + kReading + kOpenUsers);
    }
    EXPECT_TRUE(a.exit_code == 0 || b.exit_code == 0);
    const std::string after = board.Read("USERS.BBS");
    EXPECT_EQ(ChangedOutsideSecurity(before, after), std::vector<std::size_t>{});
    for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(LevelOf(after, i), 30) << names[i];
    EXPECT_EQ(NoticesIn(board, "up"), names.size());
    EXPECT_EQ(CheckJamBase(board, "up"), std::vector<std::string>{});
    // The log holds one walk, whole and in order: a refused night's lines
    // (its opening lines, the refusal, the abort line) may stand between
    // its lines, but no second walk does.
    std::string walks;
    for (const RunResult* r : {&a, &b}) {
      if (r->exit_code != 0) continue;
      walks += Crlf(kProcessing);
      if (walks.size() == Crlf(kProcessing).size()) {
        for (const std::string& name : names) walks += Crlf(UserUp(name) + kPosted);
      }
      walks += Crlf(std::string_view(kShutdown).substr(0, sizeof kShutdown - 2));  // its empty line dropped
    }
    EXPECT_EQ(WithoutOpeningAndRefusalLines(board.Read("velok.log")), walks);
    if (trial == 0) {
      const std::vector<std::string> ids = MsgIdsReadBack(board, "up");
      EXPECT_EQ(ids.size(), names.size());
      EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), ids.size()) << "a MSGID twice";
    }
  }
  // Nights of 40 notices started together overlap nearly always; the test
  // below shows the refusal at a known moment.
  RecordProperty("refused", refused);
}

// A second night started while the first waits at its first user is refused
// before it reads or writes anything; --check names the running night too.
TEST(LiveBoard, NightStartedWhileAnotherRunsEndsAtOnce) {
  Board board;
  WriteRisingBoard(board, {"Ann Lee", "Bob Wu"});
  HeldLock jam(board.PathOf("up.jhr"), 0);
  ASSERT_TRUE(jam.Held());
  RunOptions real_clock;
  real_clock.fake_time.clear();
  PendingRun first = board.Start(kVelok, {}, real_clock);
  ASSERT_TRUE(WaitForAnnsWriteBack(board, first));
  const std::string users_meanwhile = board.Read("USERS.BBS");
  const std::string log_meanwhile = board.Read("velok.log");

  const RunResult second = board.Run(kVelok, {}, real_clock);
  const RunResult check = board.Run(kVelok, {"--check"}, real_clock);
  jam.Release();
  const RunResult r = Board::Finish(first);

  EXPECT_EQ(second.exit_code, 1);
  EXPECT_TRUE(EndsWithAbortLine(second.err, "Another night is running on ./USERS.BBS.\n", "VELOK.CPP", false))
      << second.err;
  EXPECT_EQ(second.out, std::string(kBanner) + kReading + kOpenUsers);
  EXPECT_THAT(check.out, HasSubstr("  Problem: another night is running on the user file ./USERS.BBS.\n"));
  EXPECT_EQ(check.exit_code, 1);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_THAT(r.out, HasSubstr(UserUp("Ann Lee") + kPosted + UserUp("Bob Wu") + kPosted));
  EXPECT_EQ(NoticesIn(board, "up"), 2u);
  EXPECT_EQ(CheckJamBase(board, "up"), std::vector<std::string>{});
  // The second night's lines follow the first's in the log, and it changed
  // nothing else.
  const std::string log = board.Read("velok.log");
  EXPECT_THAT(log, HasSubstr(log_meanwhile));
  EXPECT_THAT(log, HasSubstr("Another night is running on ./USERS.BBS.\r\n"));
  EXPECT_EQ(LevelOf(users_meanwhile, 1), 20);
  // A night that ended, even killed, leaves no lock behind.
  EXPECT_EQ(board.Run(kVelok, {"--check"}).out.find("another night"), std::string::npos);
}

// The night's lock lies far past any record: a node that locks records, even
// the first 4 GiB of the file, never stops a night; a lock of that byte does.
TEST(LiveBoard, NightLockIsOnAByteNoRecordReaches) {
  struct Case {
    std::int64_t offset, length;
    bool night_runs;
  } cases[] = {{0, kRecordSize, true}, {0, std::int64_t{1} << 32, true}, {kNightLock, 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.offset) + "+" + std::to_string(c.length));
    Board board;
    WriteRisingBoard(board, {"Ann Lee"});
    HeldLock node(board.PathOf("USERS.BBS"), c.offset, c.length);
    ASSERT_TRUE(node.Held());

    const RunResult r = board.Run(kVelok);

    EXPECT_EQ(r.exit_code, c.night_runs ? 0 : 1);
    EXPECT_EQ(LevelOf(board.Read("USERS.BBS"), 0), c.night_runs ? 30 : 20);
    EXPECT_EQ(r.err.starts_with("Another night is running on ./USERS.BBS.\n"), !c.night_runs) << r.err;
  }
}

// The night waits at Ann's notice (the base lock is held) with Bob, Cy and
// Dee already read ahead; meanwhile the user file changes. A level goes only
// to the record it was decided for; the rest waits for the next night.
TEST(LiveBoard, RecordChangedBeforeItsWriteBackIsLeftForTheNextNight) {
  struct Case {
    const char* what;
    std::function<std::string(std::string)> change;  // USERS.BBS as it was, as it becomes
    std::string walk;                                // after Ann's lines
    std::vector<std::uint16_t> levels;               // each record's level afterwards
    bool renamed = false;                            // a new file renamed over the old
  } cases[] = {
      {"a node sets Bob's level",
       [](std::string u) {
         u[kRecordSize + kSecurityAt] = 25;
         return u;
       },
       UserUp("Bob Wu") + LeftAlone("Bob Wu") + UserUp("Cy Ng") + kPosted,
       {30, 25, 30, 30}},
      {"a node renames Bob",
       [](std::string u) {
         u.replace(kRecordSize, 7,
                   std::string("\x06"
                               "Bobby ",
                               7));
         return u;
       },
       UserUp("Bob Wu") + LeftAlone("Bob Wu") + UserUp("Cy Ng") + kPosted,
       {30, 20, 30, 30}},
      // Only the name and the level tell whose record it is: a node's change
      // to the calls keeps Bob's record his, and it is kept.
      {"a node counts a call of Bob's",
       [](std::string u) {
         u[kRecordSize + 456] = 10;
         return u;
       },
       UserUp("Bob Wu") + kPosted + UserUp("Cy Ng") + kPosted,
       {30, 30, 30, 30}},
      // Ann's record removed: Bob's and Cy's records have moved down, so the
      // places the walk read them at now hold Cy and Dee.
      {"the board packs the file",
       [](std::string u) { return u.substr(kRecordSize); },
       UserUp("Bob Wu") + LeftAlone("Bob Wu") + UserUp("Cy Ng") + LeftAlone("Cy Ng"),
       {20, 20, 30}},
      // The same pack written to a new file renamed over the old one: the
      // night's open file is no longer the board's, so a level written there
      // would be lost with a notice claiming it.
      {"the board packs the file into a new one",
       [](std::string u) { return u.substr(kRecordSize); },
       UserUp("Bob Wu") + LeftAlone("Bob Wu") + UserUp("Cy Ng") + LeftAlone("Cy Ng"),
       {20, 20, 30},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Board board;
    WriteRisingBoard(board, {"Ann Lee", "Bob Wu", "Cy Ng"}, "ListFile VELOK.LST\n");
    board.WriteUsers({{.Name = "Ann Lee", .Security = 20, .Calls = 9},
                      {.Name = "Bob Wu", .Security = 20, .Calls = 9},
                      {.Name = "Cy Ng", .Security = 20, .Calls = 9},
                      {.Name = "Dee Lo", .Security = 30, .Calls = 9}});
    HeldLock jam(board.PathOf("up.jhr"), 0);
    ASSERT_TRUE(jam.Held());
    PendingRun run = board.Start(kVelok);
    ASSERT_TRUE(WaitForAnnsWriteBack(board, run));
    const std::string changed = c.change(board.Read("USERS.BBS"));
    board.WriteFile(c.renamed ? "USERS.NEW" : "USERS.BBS", changed);
    if (c.renamed) std::filesystem::rename(board.PathOf("USERS.NEW"), board.PathOf("USERS.BBS"));
    jam.Release();
    const RunResult r = Board::Finish(run);

    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, ConsoleOfRun(std::string(kProcessing) + UserUp("Ann Lee") + kPosted + c.walk));
    EXPECT_EQ(board.Read("velok.log"), LogOfRun(std::string(kProcessing) + UserUp("Ann Lee") + kPosted + c.walk));
    const std::string after = board.Read("USERS.BBS");
    EXPECT_EQ(ChangedOutsideSecurity(changed, after), std::vector<std::size_t>{});
    ASSERT_EQ(after.size(), c.levels.size() * kRecordSize);
    for (std::size_t i = 0; i < c.levels.size(); ++i) EXPECT_EQ(LevelOf(after, i), c.levels[i]) << i;
    EXPECT_EQ(CheckJamBase(board, "up"), std::vector<std::string>{});
    // The report shows the level written, or the level read for a record
    // left for the next night, never one that was not written.
    const std::string report = board.Read("VELOK.LST");
    for (const std::string name : {"Bob Wu", "Cy Ng"}) {
      const bool left = c.walk.find(LeftAlone(name)) != std::string::npos;
      EXPECT_NE(report.find(ReportedLevel(name, left ? 20 : 30)), std::string::npos) << name << "\n" << report;
    }
  }
}

// A packer writes new base files and renames them over the old ones while it
// holds the lock of the old .jhr: the notice goes into the new files, the
// ones the board reads, and the old ones get nothing.
TEST(LiveBoard, BaseReplacedWhileTheNightWaitsGetsTheNotice) {
  Board board;
  WriteRisingBoard(board, {"Ann Lee"});
  const std::string old_jhr = board.Read("up.jhr");
  board.WriteFile("up.jdt", "");
  board.WriteFile("up.jdx", "");
  HeldLock jam(board.PathOf("up.jhr"), 0);
  ASSERT_TRUE(jam.Held());
  // Kept open, so the old header can be read once it has lost its name.
  FILE* old = std::fopen(board.PathOf("up.jhr").c_str(), "rb");
  ASSERT_NE(old, nullptr);
  PendingRun run = board.Start(kVelok);
  ASSERT_TRUE(WaitForAnnsWriteBack(board, run));
  // The packed base: no messages left, numbering from 41.
  board.WriteFile("new.jhr", JamFixedHeader(0x5F000000, 7, 0, 0xFFFFFFFF, 41));
  board.WriteFile("new.jdt", "");
  board.WriteFile("new.jdx", "");
  for (const char* ext : {".jdt", ".jdx", ".jhr"}) {
    std::filesystem::rename(board.PathOf(std::string("new") + ext), board.PathOf(std::string("up") + ext));
  }
  jam.Release();
  const RunResult r = Board::Finish(run);

  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, ConsoleOfRun(std::string(kProcessing) + UserUp("Ann Lee") + kPosted));
  const std::string jhr = board.Read("up.jhr");
  EXPECT_EQ(ReadJamFixedCounts(jhr).ActiveMsgs, 1u);
  EXPECT_EQ(ReadJamFixedCounts(jhr).ModCounter, 8u);
  EXPECT_EQ(U32At(jhr, 1024 + 48), 41u);  // the message number
  EXPECT_EQ(NoticesIn(board, "up"), 1u);
  EXPECT_EQ(CheckJamBase(board, "up"), std::vector<std::string>{});
  std::string old_now(2048, '\0');
  old_now.resize(std::fread(old_now.data(), 1, old_now.size(), old));
  std::fclose(old);
  EXPECT_EQ(old_now, old_jhr);
}

// A base file switched to a link to the user file or the control file while
// the night waits at Ann's notice (after the night's look at the bases
// before the walk): the notice's own open finds it that file and refuses it
// as its open failure, so no notice text lands in the user file; Ann keeps
// her old level.
TEST(LiveBoard, BaseFileSwitchedToTheUserFileDuringTheNightIsRefused) {
  struct Case {
    const char* link;
    const char* target;
  } cases[] = {{"up.jdt", "USERS.BBS"}, {"up.jdx", "USERS.BBS"}, {"up.jdt", "VELOK.CTL"}, {"up.jhr", "USERS.BBS"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.link) + " -> " + c.target);
    Board board;
    WriteRisingBoard(board, {"Ann Lee"});
    board.WriteFile("up.jdt", "");
    board.WriteFile("up.jdx", "");
    const std::string users = board.Read("USERS.BBS");
    const std::string ctl = board.Read("VELOK.CTL");
    HeldLock jam(board.PathOf("up.jhr"), 0);
    ASSERT_TRUE(jam.Held());
    PendingRun run = board.Start(kVelok);
    ASSERT_TRUE(WaitForAnnsWriteBack(board, run));
    board.MakeSymlink("switched", c.target);
    std::filesystem::rename(board.PathOf("switched"), board.PathOf(c.link));
    jam.Release();
    const RunResult r = Board::Finish(run);

    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, ConsoleOfRun(std::string(kProcessing) + UserUp("Ann Lee") + "  ERROR! Can't open '" + c.link +
                                  "'.\n" + UserLeft("Ann Lee")));
    EXPECT_EQ(board.Read("USERS.BBS"), users);
    EXPECT_EQ(board.Read("VELOK.CTL"), ctl);
  }
}

// A stop request while the night waits at Ann's notice: Ann's notice is still
// posted once the lock is free, then the night stops with its line, before
// Bob. A second request ends it at once. A signal the night was started
// ignoring (nohup, a shell's background job) is not a stop request.
TEST(LiveBoard, SignalFinishesTheUserInHandThenStops) {
  struct Case {
    int signal_number;
    const char* name;
    bool twice;
    bool ignored = false;  // started with the signal ignored
  } cases[] = {{SIGTERM, "SIGTERM", false}, {SIGINT, "SIGINT", false},       {SIGHUP, "SIGHUP", false},
               {SIGTERM, "SIGTERM", true},  {SIGHUP, "SIGHUP", false, true}, {SIGINT, "SIGINT", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.twice ? " twice" : "") + (c.ignored ? " ignored" : ""));
    Board board;
    WriteRisingBoard(board, {"Ann Lee", "Bob Wu"});
    const std::string before = board.Read("USERS.BBS");
    HeldLock jam(board.PathOf("up.jhr"), 0);
    ASSERT_TRUE(jam.Held());
    // The real clock: the signal goes to the program itself, not to faketime.
    RunOptions real_clock;
    real_clock.fake_time.clear();
    if (c.ignored) real_clock.ignored_signals = {c.signal_number};
    PendingRun run = board.Start(kVelok, {}, real_clock);
    ASSERT_TRUE(WaitForAnnsWriteBack(board, run));
    ASSERT_EQ(::kill(run.pid, c.signal_number), 0);
    if (c.twice) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      ASSERT_EQ(::kill(run.pid, c.signal_number), 0);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    jam.Release();
    const RunResult r = Board::Finish(run);

    const std::string after = board.Read("USERS.BBS");
    EXPECT_EQ(ChangedOutsideSecurity(before, after), std::vector<std::size_t>{});
    EXPECT_EQ(LevelOf(after, 0), 30);  // written back before the wait
    EXPECT_EQ(CheckJamBase(board, "up"), std::vector<std::string>{});
    if (c.ignored) {
      EXPECT_EQ(r.exit_code, 0) << r.err;
      EXPECT_EQ(r.out,
                ConsoleOfRun(std::string(kProcessing) + UserUp("Ann Lee") + kPosted + UserUp("Bob Wu") + kPosted));
      EXPECT_EQ(LevelOf(after, 1), 30);
      EXPECT_EQ(NoticesIn(board, "up"), 2u);
      continue;
    }
    EXPECT_EQ(LevelOf(after, 1), 20);
    if (c.twice) {
      EXPECT_EQ(r.exit_code, 128 + c.signal_number);
      EXPECT_EQ(NoticesIn(board, "up"), 0u);
      continue;
    }
    EXPECT_EQ(r.exit_code, 1);
    const std::string stopped = std::string(" ! Stopped by ") + c.name + ".\n";
    EXPECT_TRUE(EndsWithAbortLine(r.err, stopped, "VELOK.CPP", false)) << r.err;
    EXPECT_EQ(r.out, std::string(kBanner) + kReading + kOpenUsers + kProcessing + UserUp("Ann Lee") + kPosted);
    EXPECT_EQ(NoticesIn(board, "up"), 1u);
    const std::string log = board.Read("velok.log");
    EXPECT_TRUE(EndsWithAbortLine(log.substr(log.find(Crlf(kOpenUsers))),
                                  Crlf(std::string(kOpenUsers) + kProcessing + UserUp("Ann Lee") + kPosted + stopped),
                                  "VELOK.CPP", true))
        << log;
  }
}

// Started without standard output or error, the night opens them on the
// null device: no console text reaches USERS.BBS or the log, and the walk
// reads whole records. A missing bulletin template makes the night write an
// error and the abort line to standard error after the walk.
TEST(LiveBoard, ClosedStandardStreamsNeverReachABoardFile) {
  const std::string walk =
      std::string(kOpenUsers) + kProcessing + UserUp("Ann Lee") + kPosted + UserUp("Bob Wu") + kPosted;
  struct Case {
    std::vector<int> closed;
    const char* ctl;
    std::string log;  // from the open line on; empty: no log
    bool aborted;     // the log ends with the abort line after |log|
  } cases[] = {
      {{1}, "", "", false},
      {{1}, "LogFile velok.log\n", walk + kShutdown, false},
      {{2}, "SortFile top.tpl top.txt\n", "", true},
      {{2}, "LogFile velok.log\nSortFile top.tpl top.txt\n", walk + "Failed to open top.tpl.\n", true},
      {{0, 1, 2}, "LogFile velok.log\n", walk + kShutdown, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("closed ") + std::to_string(c.closed.size()) + " " + c.ctl);
    Board board;
    WriteRisingBoard(board, {"Ann Lee", "Bob Wu"});
    board.WriteCtl(
        "UserBbsPath .\nMinSecurity 10\nMaxSecurity 100\nCallOnCredit 1\nSecurity 30 5\n"
        "UpSecurityJAM up\nUpSecurityFile up.tpl\n"
        "DownSecurityJAM notices/down\nDownSecurityFile notices/down.tpl\n" +
        std::string(c.ctl));
    const std::string before = board.Read("USERS.BBS");
    RunOptions options;
    options.fake_time.clear();
    options.closed_streams = c.closed;

    const RunResult r = board.Run(kVelok, {}, options);

    EXPECT_EQ(r.exit_code, c.aborted ? 1 : 0);
    const std::string after = board.Read("USERS.BBS");
    EXPECT_EQ(ChangedOutsideSecurity(before, after), std::vector<std::size_t>{});
    EXPECT_EQ(LevelOf(after, 0), 30);
    EXPECT_EQ(LevelOf(after, 1), 30);
    EXPECT_EQ(NoticesIn(board, "up"), 2u);
    EXPECT_EQ(CheckJamBase(board, "up"), std::vector<std::string>{});
    if (c.log.empty()) continue;
    const std::string log = board.Read("velok.log");
    const std::size_t open_at = log.find(Crlf(kOpenUsers));
    ASSERT_NE(open_at, std::string::npos) << log;
    if (c.aborted) {
      EXPECT_TRUE(EndsWithAbortLine(log.substr(open_at), Crlf(c.log), "BULLETINS.CPP", true)) << log;
    } else {
      EXPECT_EQ(log.substr(open_at), Crlf(c.log));
    }
  }
}

// Base files that are the user file or the control file, by a link (the
// header and the index; the text is the output guard's own test): the file
// stays as it was and Ann keeps her level. A header that is such a file
// lacks the JAM signature, so the raise is held before the walk; an index is
// refused as its open failure, and the level written goes back.
TEST(LiveBoard, BaseFileThatIsTheUserFileOrTheControlFileIsRefused) {
  struct Case {
    const char* link;
    const char* target;
  } cases[] = {{"up.jdx", "USERS.BBS"}, {"up.jhr", "USERS.BBS"}, {"up.jhr", "VELOK.CTL"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.link) + " -> " + c.target);
    Board board;
    WriteRisingBoard(board, {"Ann Lee"});
    std::filesystem::remove(board.PathOf(c.link));
    board.MakeSymlink(c.link, c.target);
    const std::string users = board.Read("USERS.BBS");
    const std::string ctl = board.Read("VELOK.CTL");

    const RunResult r = board.Run(kVelok);

    const bool header = std::string(c.link) == "up.jhr";
    EXPECT_EQ(r.out, ConsoleOfRun(std::string(kProcessing) +
                                  (header ? "" : UserUp("Ann Lee") + "  ERROR! Can't open '" + c.link + "'.\n") +
                                  UserLeft("Ann Lee")));
    EXPECT_EQ(r.err, header ? " ! No raise notice can be posted (JAM base file up.jhr does not start with the JAM "
                              "signature): those users are left for the next night.\n"
                            : "");
    EXPECT_EQ(board.Read("VELOK.CTL"), ctl);
    EXPECT_EQ(board.Read("USERS.BBS"), users);
  }
}

// A .jdx whose last record was torn by another writer: the new record is
// numbered from the whole records and written over the torn bytes, so the
// base reads whole again, for the checker and the third-party reader alike.
TEST(LiveBoard, TornIndexTailIsOverwrittenByTheNextNotice) {
  Board board;
  WriteRisingBoard(board, {"Ann Lee", "Bob Wu"});
  ASSERT_EQ(board.Run(kVelok).exit_code, 0);
  board.WriteUsers({{.Name = "Cy Ng", .Security = 20, .Calls = 9}});
  const std::string jdx = board.Read("up.jdx");
  ASSERT_EQ(jdx.size(), 16u);
  board.WriteFile("up.jdx", jdx + std::string("\x12\x34\x56", 3));  // a record torn after 3 bytes
  const std::string jhr_before = board.Read("up.jhr");

  const RunResult r = board.Run(kVelok);

  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, ConsoleOfRun(std::string(kProcessing) + UserUp("Cy Ng") + kPosted));
  const std::string after = board.Read("up.jdx");
  ASSERT_EQ(after.size(), 24u);
  EXPECT_EQ(after.substr(0, 16), jdx);
  EXPECT_EQ(U32At(after, 16), ReferenceJamCrc32("cy ng"));
  EXPECT_EQ(U32At(after, 20), jhr_before.size());                      // Cy's header
  EXPECT_EQ(U32At(board.Read("up.jhr"), jhr_before.size() + 48), 3u);  // message 3
  EXPECT_EQ(CheckJamBase(board, "up"), std::vector<std::string>{});
  EXPECT_EQ(MsgIdsReadBack(board, "up").size(), 3u);
}

// The notice template is read once, before the walk: one changed while the
// night waits on a notice's lock is no part of that night's notices, and
// the next night's notices are made from it.
TEST(LiveBoard, TemplateChangedDuringTheNightTakesEffectTheNextNight) {
  Board board;
  WriteRisingBoard(board, {"Ann Lee", "Bob Wu"});
  HeldLock jam(board.PathOf("up.jhr"), 0);
  ASSERT_TRUE(jam.Held());
  PendingRun run = board.Start(kVelok);
  ASSERT_TRUE(WaitForAnnsWriteBack(board, run));
  board.WriteFile("up.tpl", "Hello %N, this is the new text.\n");
  jam.Release();
  const RunResult first = Board::Finish(run);
  EXPECT_EQ(first.exit_code, 0) << first.err;
  const auto count = [](const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count(board.Read("up.jdt"), "your level rose from 20 to 30."), 2u);
  EXPECT_EQ(count(board.Read("up.jdt"), "the new text"), 0u);

  board.WriteUsers({{.Name = "Ann Lee", .Security = 30, .Calls = 9},
                    {.Name = "Bob Wu", .Security = 30, .Calls = 9},
                    {.Name = "Cy Ng", .Security = 20, .Calls = 9}});
  const RunResult next = board.Run(kVelok);
  EXPECT_EQ(next.exit_code, 0) << next.err;
  EXPECT_EQ(count(board.Read("up.jdt"), "your level rose from 20 to 30."), 2u);
  EXPECT_EQ(count(board.Read("up.jdt"), "Hello Cy Ng, this is the new text."), 1u);
  EXPECT_EQ(NoticesIn(board, "up"), 3u);
}

}  // namespace
}  // namespace velok::test
