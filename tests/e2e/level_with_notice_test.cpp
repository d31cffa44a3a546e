// A level moves only with its notice: a direction whose notice cannot be made
// holds its users before the walk; a notice that fails mid-walk puts the old
// level back; three failures in a row on a base hold the rest of that
// direction. In every case a changed level has its notice, a user without a
// notice keeps the old level, and the next night moves and tells exactly
// those left. Users online, deleted records and guests are left alone.
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/board.h"
#include "support/jam_check.h"
#include "support/jam_reader.h"
#include "support/mount.h"

namespace velok::test {
namespace {

using testing::HasSubstr;

std::string UserUp(const std::string& name) { return UserMoved(name, 20, 30); }
std::string UserDown(const std::string& name) { return UserMoved(name, 50, 10); }
std::string Held(const std::string& direction, const std::string& reason) {
  return " ! No " + direction + " notice can be posted (" + reason + "): those users are left for the next night.\n";
}
constexpr char kPostedUp[] = "    Post Message in 'up'.\n";
constexpr char kPostedDown[] = "    Post Message in 'down'.\n";

// The control file, both templates and a fresh raise base; the lowering
// base is made when missing.
void WriteSetup(const Board& board, const std::string& extra_ctl = "") {
  board.WriteCtl(
      "LogFile velok.log\nUserBbsPath .\nMinSecurity 10\nMaxSecurity 100\nCallOnCredit 1\nSecurity 30 5\n"
      "UpSecurityJAM up\nUpSecurityFile up.tpl\nDownSecurityJAM down\nDownSecurityFile down.tpl\n"
      "MailFromAka 2:335/100\n" +
      extra_ctl);
  std::filesystem::remove_all(board.PathOf("up.tpl"));
  board.WriteFile("up.tpl", "Dear %N,\nyour level rose from %O to %S.\n");
  board.WriteFile("down.tpl", "Dear %N,\nyour level fell from %O to %S.\n");
  board.CreateCompleteJamBase("up");
  if (!board.Exists("down.jhr")) board.CreateCompleteJamBase("down");
}

// |raising| users rise from 20 to 30 (told in "up"), |lowering| users fall
// from 50 to 10 (told in "down"), in that order.
void WriteBoard(const Board& board, const std::vector<std::string>& raising, const std::vector<std::string>& lowering,
                const std::string& extra_ctl = "") {
  WriteSetup(board, extra_ctl);
  std::vector<UserSpec> users;
  for (const std::string& name : raising) users.push_back({.Name = name, .Security = 20, .Calls = 9});
  for (const std::string& name : lowering) users.push_back({.Name = name, .Security = 50});
  board.WriteUsers(users);
}

// How many notices each receiver (by the JAM CRC of the name) has in |base|.
std::map<std::uint32_t, int> NoticesIn(const Board& board, const std::string& base) {
  std::map<std::uint32_t, int> told;
  const std::string jdx = board.Read(base + ".jdx");
  for (std::size_t at = 0; at + 8 <= jdx.size(); at += 8) ++told[U32At(jdx, at)];
  return told;
}

// Levels and notices pair up: each user of |names| either holds |to| and has
// exactly one notice in |base|, or holds |from| and has none. Returns those
// left (at |from|).
std::vector<std::string> CheckPairs(const Board& board, const std::vector<std::string>& names, std::size_t first_record,
                                    std::uint16_t from, std::uint16_t to, const std::string& base,
                                    bool base_whole = true) {
  const std::string users = board.Read("USERS.BBS");
  const std::map<std::uint32_t, int> told = NoticesIn(board, base);
  std::vector<std::string> left;
  for (std::size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    const std::uint16_t level = U16At(users, (first_record + i) * kRecordSize + kSecurityAt);
    const auto it = told.find(ReferenceJamCrc32(names[i]));
    const int notices = it == told.end() ? 0 : it->second;
    if (level == to) {
      EXPECT_EQ(notices, 1);
    } else {
      EXPECT_EQ(level, from);
      EXPECT_EQ(notices, 0);
      left.push_back(names[i]);
    }
  }
  if (base_whole) {
    EXPECT_EQ(CheckJamBase(board, base), std::vector<std::string>{});
  }
  return left;
}

// Each way a direction cannot post: held before the walk, nothing written
// for its users, the other direction goes on; mended, the next night moves
// and tells them.
TEST(LevelWithNotice, DirectionThatCannotPostIsHeldBeforeTheWalk) {
  struct Case {
    const char* what;
    std::string extra_ctl;
    std::function<void(const Board&)> spoil;
    std::string reason;
  };
  const Case cases[] = {
      {"template not set", "UpSecurityFile\n", nullptr, ""},
      {"template missing", "", [](const Board& b) { std::filesystem::remove(b.PathOf("up.tpl")); },
       "raise notice template up.tpl is missing"},
      {"template a folder", "",
       [](const Board& b) {
         std::filesystem::remove(b.PathOf("up.tpl"));
         b.MakeDir("up.tpl");
       },
       "raise notice template up.tpl is a folder, not a file"},
      {"template unreadable", "", [](const Board& b) { ::chmod(b.PathOf("up.tpl").c_str(), 0); },
       "raise notice template up.tpl cannot be read"},
      // Read to its end it cannot be: an EIO injected into its read.
      {"template read error", "", nullptr, "raise notice template up.tpl cannot be read"},
      {"base not set", "UpSecurityJAM\n", nullptr, ""},
      {"base missing", "", [](const Board& b) { std::filesystem::remove(b.PathOf("up.jhr")); },
       "JAM base file up.jhr is missing"},
      {"base without signature", "",
       [](const Board& b) {
         b.WriteFile("up.jhr", SparseHex(1024, {{0, "4a 41 4d 20"}}));
       },
       "JAM base file up.jhr does not start with the JAM signature"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (std::string(c.what) == "template unreadable" && ::geteuid() == 0) {
      // Root reads whatever the mode says; the fault hook's unit test
      // (CheckNightFiles.NoticeTemplateThatCannotBeReadHoldsItsDirection) covers it.
      continue;
    }
    Board board;
    const std::vector<std::string> up = {"Ann Lee", "Cy Ng"};
    WriteBoard(board, up, {"Bob Wu"});
    // A keyword without value is a control-file mistake; an unset path is
    // named by leaving its line out.
    if (!c.extra_ctl.empty()) {
      std::string ctl = board.Read("VELOK.CTL");
      const std::string keyword = c.extra_ctl.substr(0, c.extra_ctl.size() - 1);
      const std::size_t at = ctl.find(keyword + " ");
      ctl.erase(at, ctl.find("\r\n", at) + 2 - at);
      board.WriteFile("VELOK.CTL", ctl);
    }
    if (c.spoil) c.spoil(board);
    const std::string reason =
        c.reason.empty() ? c.extra_ctl.substr(0, c.extra_ctl.size() - 1) + " is not set" : c.reason;
    const std::string jhr = board.Read("up.jhr");
    const std::string users = board.Read("USERS.BBS");

    RunOptions options;
    if (std::string(c.what) == "template read error") {
      if (!StraceCanTrace()) {
        std::cout << "skipped: strace is not installed or may not trace here\n";
        continue;
      }
      options.tracer = StraceFault(board.PathOf("up.tpl"), "read", "error=EIO:when=1");
    }
    const RunResult r = board.Run(kVelok, {}, options);

    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, Held("raise", reason));
    const std::string walk = UserLeft("Ann Lee") + UserLeft("Cy Ng") + UserDown("Bob Wu") + kPostedDown;
    EXPECT_EQ(r.out, ConsoleOfRun(std::string(kProcessing) + walk));
    EXPECT_EQ(board.Read("velok.log"), LogOfRun(Held("raise", reason) + kProcessing + walk));
    EXPECT_EQ(ChangedOffsets(users, board.Read("USERS.BBS")), (std::vector<std::size_t>{2 * kRecordSize + 450}));
    EXPECT_EQ(board.Read("up.jhr"), jhr);
    EXPECT_EQ(board.Read("up.jdt"), "");
    EXPECT_EQ(CheckPairs(board, up, 0, 20, 30, "up", c.reason.find("JAM base") == std::string::npos), up);

    // Mended: the next night moves and tells exactly those left.
    ::chmod(board.PathOf("up.tpl").c_str(), 0644);
    WriteSetup(board);
    const RunResult next = board.Run(kVelok);
    EXPECT_EQ(next.exit_code, 0) << next.err;
    EXPECT_EQ(next.out,
              ConsoleOfRun(std::string(kProcessing) + UserUp("Ann Lee") + kPostedUp + UserUp("Cy Ng") + kPostedUp));
    EXPECT_EQ(CheckPairs(board, up, 0, 20, 30, "up"), std::vector<std::string>{});
  }
}

// Each way a notice fails mid-walk. A failed notice puts its user's old level
// back; after three in a row on the raise base, the rest of the raise is
// held, naming the last failure; a failure that is not in a row of three
// leaves only its own user. The next night, without the fault, moves and
// tells exactly those left.
TEST(LevelWithNotice, NoticeThatFailsMidWalkPutsTheOldLevelBack) {
  const std::vector<std::string> up = {"Ann Lee", "Cy Ng", "Dee Po", "Eve Yu", "Fay Oh"};
  struct Case {
    const char* what;
    std::string base;  // the raise base
    std::vector<std::string> left;
    std::string failure;  // the ERROR line's text
    bool held;            // three in a row: the rest of the raise is held
  };
  const Case cases[] = {
      {"a lock held by another program past the tries",
       "up",
       {"Ann Lee", "Cy Ng", "Dee Po", "Eve Yu", "Fay Oh"},
       "Lock failed",
       true},
      {"a full file system",
       "full/up",
       {"Ann Lee", "Cy Ng", "Dee Po", "Eve Yu", "Fay Oh"},
       "Can't write 'full/up.jdt'",
       true},
      {"EIO on the first write of the text", "up", {"Ann Lee"}, "Can't write 'up.jdt'", false},
      {"an open-file limit", "up", {"Ann Lee", "Cy Ng", "Dee Po", "Eve Yu", "Fay Oh"}, "Can't open 'up.jdx'", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string what = c.what;
    Board board;
    std::unique_ptr<ScopedTmpfs> fs;
    if (c.base == "full/up") {
      fs = std::make_unique<ScopedTmpfs>(board.PathOf("full"), 64);
      if (!fs->Mounted()) {
        std::cout << "skipped: " << fs->Reason() << "\n";
        continue;
      }
    }
    WriteBoard(board, up, {"Bob Wu"}, "UpSecurityJAM " + c.base + "\n");
    if (c.base != "up") board.CreateCompleteJamBase(c.base);
    RunOptions options;
    std::unique_ptr<HeldLock> lock;
    if (what.starts_with("a lock")) {
      lock = std::make_unique<HeldLock>(board.PathOf("up.jhr"), 0);
      ASSERT_TRUE(lock->Held());
    } else if (what.starts_with("a full")) {
      ASSERT_TRUE(fs->Fill("filler", 0));
    } else if (what.starts_with("EIO")) {
      if (!StraceCanTrace()) {
        std::cout << "skipped: strace is not installed or may not trace here\n";
        continue;
      }
      options.tracer = StraceFault(board.PathOf("up.jdt"), "write", "error=EIO:when=1");
    } else {
      // 0-2, the log, the user file and the .jhr and .jdt of a notice: the .jdx is one too many.
      // A limit that lets the night open its log, the user file and a
      // notice's .jhr and .jdt, but not its .jdx: found on a board of its own,
      // as the descriptors a program starts with depend on who starts it.
      // The real clock: faketime opens files of its own.
      options.fake_time.clear();
      int limit = 0;
      for (int n = 4; n < 32 && limit == 0; ++n) {
        Board probe;
        WriteBoard(probe, {"Ann Lee"}, {});
        options.tracer = {"prlimit", "--nofile=" + std::to_string(n)};
        if (probe.Run(kVelok, {}, options).out.find("Can't open 'up.jdx'") != std::string::npos) limit = n;
      }
      ASSERT_NE(limit, 0);
      options.tracer = {"prlimit", "--nofile=" + std::to_string(limit)};
    }
    const std::string before = board.Read("USERS.BBS");

    const RunResult r = board.Run(kVelok, {}, options);
    if (lock) lock->Release();

    EXPECT_EQ(r.exit_code, 1);
    std::string walk;
    for (const std::string& name : up) {
      const bool failed = std::find(c.left.begin(), c.left.end(), name) != c.left.end();
      const bool after_hold = c.held && &name - up.data() >= 3;
      if (after_hold) {
        walk += UserLeft(name);
      } else {
        walk += UserUp(name) +
                (failed ? "  ERROR! " + c.failure + ".\n" + UserLeft(name) : "    Post Message in '" + c.base + "'.\n");
      }
    }
    walk += UserDown("Bob Wu");
    // Under the open-file limit the lowering's notice fails as well, once.
    const bool bob_fails = what.starts_with("an open-file");
    walk += bob_fails ? "  ERROR! Can't open 'down.jdx'.\n" + UserLeft("Bob Wu") : kPostedDown;
    EXPECT_EQ(r.out, ConsoleOfRun(std::string(kProcessing) + walk));
    const std::string held = c.held ? Held("raise", c.failure) : "";
    EXPECT_EQ(r.err, held);
    EXPECT_EQ(CheckPairs(board, up, 0, 20, 30, c.base), c.left);
    EXPECT_EQ(CheckPairs(board, {"Bob Wu"}, up.size(), 50, 10, "down").size(), bob_fails ? 1u : 0u);
    for (const std::size_t at : ChangedOffsets(before, board.Read("USERS.BBS"))) {
      EXPECT_EQ(at % kRecordSize, kSecurityAt) << at;  // only levels moved, and only with their notices
    }

    // The fault gone, the next night moves and tells exactly those left.
    if (fs) std::filesystem::remove(board.PathOf("full/filler"));
    const RunResult next = board.Run(kVelok);
    EXPECT_EQ(next.exit_code, 0) << next.out << next.err;
    std::string moved;
    for (const std::string& name : c.left) moved += UserUp(name) + "    Post Message in '" + c.base + "'.\n";
    if (bob_fails) moved += UserDown("Bob Wu") + kPostedDown;
    EXPECT_EQ(next.out, ConsoleOfRun(std::string(kProcessing) + moved));
    EXPECT_EQ(CheckPairs(board, up, 0, 20, 30, c.base), std::vector<std::string>{});
    EXPECT_EQ(CheckPairs(board, {"Bob Wu"}, up.size(), 50, 10, "down"), std::vector<std::string>{});
  }
}

// The run of three failures is counted per direction and broken by a notice
// posted: a base that fails every other notice never holds its direction,
// and two directions failing by turns each hold only after their own third.
TEST(LevelWithNotice, RunOfThreeIsPerDirectionAndBrokenByANoticePosted) {
  if (!StraceCanTrace()) GTEST_SKIP() << "strace is not installed (Debian package strace) or may not trace here";
  struct User {
    std::string name;
    bool raised;
  };
  struct Case {
    const char* what;
    std::vector<User> users;
    std::vector<std::string> failing;  // the .jdt files whose writes fail
    std::string when;                  // which of their writes fail
    // The walk's lines after the Processing line, and standard error.
    std::function<std::string()> walk;
    std::string err;
  };
  const std::string eio_up = "  ERROR! Can't write 'up.jdt'.\n", eio_down = "  ERROR! Can't write 'down.jdt'.\n";
  const auto failed_up = [&](const std::string& name) { return UserUp(name) + eio_up + UserLeft(name); };
  const auto failed_down = [&](const std::string& name) { return UserDown(name) + eio_down + UserLeft(name); };
  const auto posted_up = [](const std::string& name) { return UserUp(name) + kPostedUp; };
  const Case cases[] = {
      {"every other raise notice fails",
       {{"U1", true}, {"U2", true}, {"U3", true}, {"U4", true}, {"U5", true}, {"U6", true}, {"U7", true}},
       {"up.jdt"},
       "1+2",
       [&] {
         return failed_up("U1") + posted_up("U2") + failed_up("U3") + posted_up("U4") + failed_up("U5") +
                posted_up("U6") + failed_up("U7");
       },
       ""},
      {"both directions fail by turns",
       {{"U1", true},
        {"D1", false},
        {"U2", true},
        {"D2", false},
        {"U3", true},
        {"D3", false},
        {"U4", true},
        {"D4", false}},
       {"up.jdt", "down.jdt"},
       "1+",
       [&] {
         return failed_up("U1") + failed_down("D1") + failed_up("U2") + failed_down("D2") + failed_up("U3") +
                failed_down("D3") + UserLeft("U4") + UserLeft("D4");
       },
       Held("raise", "Can't write 'up.jdt'") + Held("lowering", "Can't write 'down.jdt'")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Board board;
    WriteSetup(board);
    std::vector<UserSpec> records;
    for (const User& u : c.users) {
      records.push_back(u.raised ? UserSpec{.Name = u.name, .Security = 20, .Calls = 9}
                                 : UserSpec{.Name = u.name, .Security = 50});
    }
    board.WriteUsers(records);
    RunOptions options;
    options.tracer = {"strace", "-qq", "-o", "/dev/null"};
    for (const std::string& file : c.failing) {
      options.tracer.push_back("-P");
      options.tracer.push_back(board.PathOf(file));
    }
    for (const std::string arg : {"-e", "trace=write", "-e"}) options.tracer.push_back(arg);
    options.tracer.push_back("inject=write:error=EIO:when=" + c.when);

    const RunResult r = board.Run(kVelok, {}, options);

    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, ConsoleOfRun(std::string(kProcessing) + c.walk()));
    EXPECT_EQ(r.err, c.err);
    // Levels and notices pair up: a posted user holds the new level and one
    // notice, every other keeps the old level and has none.
    const std::string users = board.Read("USERS.BBS");
    const std::map<std::uint32_t, int> told_up = NoticesIn(board, "up"), told_down = NoticesIn(board, "down");
    for (std::size_t i = 0; i < c.users.size(); ++i) {
      const User& u = c.users[i];
      SCOPED_TRACE(u.name);
      const bool posted = r.out.find(UserMoved(u.name, u.raised ? 20 : 50, u.raised ? 30 : 10) +
                                     (u.raised ? kPostedUp : kPostedDown)) != std::string::npos;
      const std::map<std::uint32_t, int>& told = u.raised ? told_up : told_down;
      const auto it = told.find(ReferenceJamCrc32(u.name));
      EXPECT_EQ(it == told.end() ? 0 : it->second, posted ? 1 : 0);
      const std::uint16_t level = U16At(users, i * kRecordSize + kSecurityAt);
      EXPECT_EQ(level, posted ? (u.raised ? 30 : 10) : (u.raised ? 20 : 50));
    }
    EXPECT_EQ(CheckJamBase(board, "up"), std::vector<std::string>{});
    EXPECT_EQ(CheckJamBase(board, "down"), std::vector<std::string>{});
  }
}

// A node that changes the user while the notice waits for the base lock:
// the old level is not put back over the node's change, and the user is
// left for the next night as changed meanwhile.
TEST(LevelWithNotice, PutBackLeavesARecordChangedMeanwhile) {
  const std::string changed =
      "    User : Ann Lee                             changed meanwhile, left for the next night.\n";
  // The change must land within the second the notice waits: a machine too
  // busy to make it in time is given another try.
  for (int attempt = 1; attempt <= 5; ++attempt) {
    SCOPED_TRACE("attempt " + std::to_string(attempt));
    Board board;
    WriteBoard(board, {"Ann Lee"}, {});
    HeldLock lock(board.PathOf("up.jhr"), 0);
    ASSERT_TRUE(lock.Held());
    PendingRun run = board.Start(kVelok);
    ASSERT_TRUE(WaitForOutput(run, UserUp("Ann Lee")));
    // The line comes right before the write-back: wait for the level.
    std::string users = board.Read("USERS.BBS");
    for (int i = 0; i < 500 && U16At(users, kSecurityAt) != 30; ++i) {
      ::usleep(1000);
      users = board.Read("USERS.BBS");
    }
    users[kSecurityAt] = 99;  // the node's change, while the notice waits
    board.WriteFile("USERS.BBS", users);

    const RunResult r = Board::Finish(run);

    const bool in_time = r.out.find(std::string("  ERROR! Lock failed.\n") + changed) != std::string::npos;
    if (!in_time && attempt < 5) continue;
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, ConsoleOfRun(std::string(kProcessing) + UserUp("Ann Lee") + "  ERROR! Lock failed.\n" + changed));
    EXPECT_EQ(board.Read("USERS.BBS"), users);
    return;
  }
}

// A stop asked for while a notice waits for a lock it never gets: the user in
// hand is finished first, the failed notice's old level put back, and only
// then does the night stop; the next user is not reached.
TEST(LevelWithNotice, StopDuringALockWaitPutsTheOldLevelBackFirst) {
  Board board;
  WriteBoard(board, {"Ann Lee", "Cy Ng"}, {});
  const std::string before = board.Read("USERS.BBS");
  HeldLock lock(board.PathOf("up.jhr"), 0);
  ASSERT_TRUE(lock.Held());
  // The real clock: the signal goes to the program itself, not to faketime.
  RunOptions real_clock;
  real_clock.fake_time.clear();
  PendingRun run = board.Start(kVelok, {}, real_clock);
  ASSERT_TRUE(WaitForOutput(run, UserUp("Ann Lee")));
  for (int i = 0; i < 2000 && U16At(board.Read("USERS.BBS"), kSecurityAt) != 30; ++i) ::usleep(1000);
  ASSERT_EQ(::kill(run.pid, SIGTERM), 0);

  const RunResult r = Board::Finish(run);

  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, std::string(kBanner) + kReading + kOpenUsers + kProcessing + UserUp("Ann Lee") +
                       "  ERROR! Lock failed.\n" + UserLeft("Ann Lee"));
  EXPECT_TRUE(EndsWithAbortLine(r.err, " ! Stopped by SIGTERM.\n", "VELOK.CPP", false)) << r.err;
  EXPECT_EQ(board.Read("USERS.BBS"), before);
  EXPECT_EQ(board.Read("up.jdx"), "");
}

// "Unlock failed" comes after the notice was posted: the level stays, with
// its notice, and the night ends with 1.
TEST(LevelWithNotice, UnlockThatFailsKeepsThePostedLevel) {
  if (!StraceCanTrace()) GTEST_SKIP() << "strace is not installed (Debian package strace) or may not trace here";
  Board board;
  WriteBoard(board, {"Ann Lee"}, {});
  RunOptions eio;
  // The first lock call on the .jhr takes the lock; every later one (the
  // unlock and its retries) fails.
  eio.tracer = StraceFault(board.PathOf("up.jhr"), "fcntl", "error=EIO:when=2+");

  const RunResult r = board.Run(kVelok, {}, eio);

  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out,
            ConsoleOfRun(std::string(kProcessing) + UserUp("Ann Lee") + "  ERROR! Unlock failed.\n" + kPostedUp));
  EXPECT_EQ(CheckPairs(board, {"Ann Lee"}, 0, 20, 30, "up"), std::vector<std::string>{});
}

}  // namespace
}  // namespace velok::test
