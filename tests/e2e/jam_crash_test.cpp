// A first night killed at every write it makes: whatever write the run is
// stopped before, both JAM bases still hold together and USERS.BBS holds each
// user's old or new level; so does the board after the next, normal night.
#include <gtest/gtest.h>

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/board.h"
#include "support/jam_check.h"

namespace velok::test {
namespace {

constexpr int kUsers = 30;
// The kill points are dealt out to kShards rows, which ctest runs side by
// side; each row keeps kParallelRuns nights going at once.
constexpr int kShards = 8;
constexpr std::size_t kParallelRuns = 3;

// Every third user stays at 30; of the others, half rise from 20 to 30 into
// the raise base (a path with a backslash), half fall from 50 to 10 into the
// lowering base.
void WriteFirstNight(const Board& board) {
  board.WriteCtl(
      "LogFile velok.log\nUserBbsPath .\nMinSecurity 10\nMaxSecurity 100\nCallOnCredit 1\nSecurity 30 5\n"
      "UpSecurityJAM mail\\up\nUpSecurityFile up.tpl\nDownSecurityJAM down\nDownSecurityFile down.tpl\n"
      "MailFromName \"Velok Robot\"\nMailFromAka 2:335/100\n");
  std::vector<UserSpec> users;
  for (int i = 0; i < kUsers; ++i) {
    const std::string name = "User " + std::to_string(i);
    switch (i % 3) {
      case 0: users.push_back({.Name = name, .Security = 20, .Calls = 9}); break;
      case 1: users.push_back({.Name = name, .Security = 50}); break;
      default: users.push_back({.Name = name, .Security = 30, .Calls = 9}); break;
    }
  }
  board.WriteUsers(users);
  board.WriteFile("up.tpl", "Dear %N,\nyour level rose from %O to %S.\n");
  board.WriteFile("down.tpl", "Dear %N,\r\nlevel %O down to %S (score %Y).");
  board.CreateJamBase("mail/up");
  board.CreateJamBase("down");
}

// The first night where every lowering notice fails (a file of the lowering
// base is the control file, so no notice goes there): the first three
// lowering users get their old level back, the rest of the lowering is held.
void WritePutBackNight(const Board& board) {
  WriteFirstNight(board);
  board.MakeSymlink("down.jlr", "VELOK.CTL");
}

// What is wrong with the board: the problems of both bases, and every byte
// of USERS.BBS that is not as |before| or, in a Security field, as |after|
// (the user file after a whole night) or as |also| (a level written back
// whose notice then failed, killed before the old one went back).
std::vector<std::string> BoardProblems(const Board& board, const std::string& before, const std::string& after,
                                       const std::string& also = "") {
  std::vector<std::string> problems;
  for (const char* base : {"mail/up", "down"}) {
    for (const std::string& p : CheckJamBase(board, base)) problems.push_back(std::string(base) + ": " + p);
  }
  const std::string users = board.Read("USERS.BBS");
  if (users.size() != before.size()) {
    problems.push_back("USERS.BBS is " + std::to_string(users.size()) + " bytes");
    return problems;
  }
  for (const std::size_t at : ChangedOffsets(before, users)) {
    const std::size_t field = at - at % kRecordSize + kSecurityAt;
    const bool in_security = at == field || at == field + 1;
    const bool as_also = !also.empty() && users.compare(field, 2, also, field, 2) == 0;
    if (!in_security || (users.compare(field, 2, after, field, 2) != 0 && !as_also)) {
      problems.push_back("USERS.BBS changed at " + std::to_string(at));
    }
  }
  return problems;
}

std::string Lines(const std::vector<std::string>& lines) {
  std::ostringstream out;
  for (const std::string& line : lines) out << "  " << line << "\n";
  return out.str();
}

// Kills |write_night|'s first night before each of its writes, then runs the
// next night on that board; |exit_code| is what a whole night of it ends
// with, and |moved| the user file after a night whose notices all went in.
// |least| is the fewest writes and positioned writes such a night makes.
// Only row |shard| of kShards is swept: the kill points whose number (writes
// first, then positioned writes) leaves |shard| when divided by kShards.
void SweepKillPoints(const std::function<void(const Board&)>& write_night, int exit_code, const std::string& moved,
                     std::pair<int, int> least, int shard) {
  // A whole night, with every write counted.
  Board counted;
  write_night(counted);
  const std::string before = counted.Read("USERS.BBS");
  RunOptions count;
  count.tracer = {"strace", "-qq", "-o", counted.PathOf("writes.trace"), "-e", "trace=write,pwrite64"};
  ASSERT_EQ(counted.Run(kVelok, {}, count).exit_code, exit_code);
  const std::string after = counted.Read("USERS.BBS");
  ASSERT_NE(after, before);
  EXPECT_EQ(BoardProblems(counted, before, after), std::vector<std::string>{});
  // Plain writes (the text, the index record, the console and the log) and
  // positioned ones (the Security bytes, the message header and the fixed
  // header) are counted apart: strace counts each call on its own.
  std::istringstream trace(counted.Read("writes.trace"));
  int writes = 0, pwrites = 0;
  for (std::string line; std::getline(trace, line);) {
    writes += line.starts_with("write(") ? 1 : 0;
    pwrites += line.starts_with("pwrite64(") ? 1 : 0;
  }
  ASSERT_GT(writes + pwrites, least.first) << "four JAM writes a notice, and the console, log and user file";
  ASSERT_GT(pwrites, least.second) << "the Security bytes and the two headers of each notice are positioned writes";

  // The same night once for every write of either kind, killed right before
  // it, then the next night on that board. Several boards run at once.
  struct KillPoint {
    const char* call = "";
    int at = 0;
    std::string Name() const { return std::string(call) + " " + std::to_string(at); }
  };
  std::vector<KillPoint> every_kill_point, kill_points;
  for (int i = 1; i <= writes; ++i) every_kill_point.push_back({"write", i});
  for (int i = 1; i <= pwrites; ++i) every_kill_point.push_back({"pwrite64", i});
  for (std::size_t i = 0; i < every_kill_point.size(); ++i) {
    if (i % kShards == static_cast<std::size_t>(shard)) kill_points.push_back(every_kill_point[i]);
  }
  struct Night {
    KillPoint kill;
    bool killed_run_done = false;
    std::unique_ptr<Board> board = nullptr;
    PendingRun run = {};
  };
  auto start_killed = [&write_night](Night& n) {
    n.board = std::make_unique<Board>();
    write_night(*n.board);
    RunOptions kill;
    kill.tracer = {"strace", "-qq",
                   "-o",     "/dev/null",
                   "-e",     std::string("inject=") + n.kill.call + ":signal=KILL:when=" + std::to_string(n.kill.at)};
    n.run = n.board->Start(kVelok, {}, kill);
  };
  std::deque<Night> running;
  std::vector<std::string> damaged_killed, damaged_next;
  std::size_t next_kill = 0;
  while (next_kill < kill_points.size() || !running.empty()) {
    while (next_kill < kill_points.size() && running.size() < kParallelRuns) {
      running.push_back(Night{.kill = kill_points[next_kill++]});
      start_killed(running.back());
    }
    Night n = std::move(running.front());
    running.pop_front();
    const RunResult r = Board::Finish(n.run);
    SCOPED_TRACE("killed before " + n.kill.Name());
    if (!n.killed_run_done) {
      EXPECT_NE(r.exit_code, 0) << "the run was not killed";
      const std::vector<std::string> problems = BoardProblems(*n.board, before, after, moved);
      if (!problems.empty()) {
        damaged_killed.push_back(n.kill.Name());
        ADD_FAILURE() << "after the kill:\n" << Lines(problems);
      }
      n.killed_run_done = true;
      n.run = n.board->Start(kVelok);
      running.push_back(std::move(n));
      continue;
    }
    EXPECT_EQ(r.exit_code, exit_code);
    const std::vector<std::string> problems = BoardProblems(*n.board, before, after, moved);
    if (!problems.empty()) {
      damaged_next.push_back(n.kill.Name());
      ADD_FAILURE() << "after the next night:\n" << Lines(problems);
    }
  }
  auto list = [](const std::vector<std::string>& points) {
    std::string text;
    for (const std::string& p : points) text += ", " + p;
    return text;
  };
  EXPECT_TRUE(damaged_killed.empty() && damaged_next.empty())
      << kill_points.size() << " kill points; damaged after the kill:" << list(damaged_killed)
      << "; after the next night:" << list(damaged_next);
}

// The user file after a whole first night whose notices all went in.
std::string MovedUsers() {
  Board board;
  WriteFirstNight(board);
  EXPECT_EQ(board.Run(kVelok).exit_code, 0);
  return board.Read("USERS.BBS");
}

class JamCrash : public testing::TestWithParam<int> {};

TEST_P(JamCrash, RunKilledAtAnyWriteLeavesTheBasesWhole) {
  if (!StraceCanTrace()) GTEST_SKIP() << "strace is not installed (Debian package strace) or may not trace here";
  SweepKillPoints(WriteFirstNight, 0, "", {80, 40}, GetParam());  // 20 notices
}

// The put-back writes are among the kill points. A night killed between a
// level written back and its put-back leaves that user at the new level,
// untold: the window between a write-back and its notice, as before.
TEST_P(JamCrash, RunKilledAtAnyWriteOfANightWithPutBacksLeavesTheBasesWhole) {
  if (!StraceCanTrace()) GTEST_SKIP() << "strace is not installed (Debian package strace) or may not trace here";
  // 10 notices; 3 levels written back and put back.
  SweepKillPoints(WritePutBackNight, 1, MovedUsers(), {40, 35}, GetParam());
}

INSTANTIATE_TEST_SUITE_P(EveryWrite, JamCrash, testing::Range(0, kShards), [](const testing::TestParamInfo<int>& row) {
  return "Row" + std::to_string(row.param) + "Of" + std::to_string(kShards);
});

}  // namespace
}  // namespace velok::test
