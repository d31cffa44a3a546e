// --plan: what a night started now would do, shown and not done. Each board
// is built twice, alike: the plan runs on one and a night on the other. The
// plan must give the night's console lines, less those of what only the
// night does (its notices posted, its bulletins made, its shutdown), then
// its own last line; end with the night's exit code; and leave every entry
// of its board as it was: bytes, modes and modification times, nothing made.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/board.h"

namespace velok::test {
namespace {

using testing::HasSubstr;

constexpr std::int64_t kNightLock = std::int64_t{1} << 40;  // the byte of USERS.BBS a night locks

std::string Moved(const std::string& name, int from, const char* way, int to) {
  return "    User : " + name + std::string(35 - name.size(), ' ') + " security " + std::to_string(from) + " " + way +
         "to " + std::to_string(to) + ".\n";
}

std::string PlanLine(int raised, int lowered, int left) {
  return " Plan: " + std::to_string(raised) + " raised, " + std::to_string(lowered) + " lowered, " +
         std::to_string(left) + " left for the next night; nothing was written.\n";
}

// A board whose night raises Ann and Dee, lowers Bob, keeps Cy where he is
// and leaves the sysop (above MaxSecurity) alone; it writes a log (one with
// an earlier night in it already), a report and a bulletin, and posts into
// two bases.
constexpr char kBoardCtl[] =
    "LogFile velok.log\nUserBbsPath .\nListFile VELOK.LST\nSortFile top.tpl TOP.BBS\n"
    "MinSecurity 10\nMaxSecurity 100\nCallOnCredit 1\nSecurity 30 5\nSecurity 50 20\n"
    "UpSecurityJAM up\nUpSecurityFile up.tpl\nDownSecurityJAM down\nDownSecurityFile down.tpl\n"
    "MailFromAka 2:335/100\n";

void WriteBoard(const Board& board, std::string_view ctl = kBoardCtl) {
  board.WriteCtl(ctl);
  board.WriteUsers({{.Name = "Ann Lee", .Security = 20, .Calls = 9},
                    {.Name = "Bob Wu", .Security = 50},
                    {.Name = "Cy Ho", .Security = 30, .Calls = 9},
                    {.Name = "Dee Ma", .Security = 20, .Calls = 30},
                    {.Name = "Sysop", .Security = 200}});
  board.WriteFile("velok.log", " ------ Mon Dec 21 10:00:00 2026 ------\r\n");
  board.WriteFile("top.tpl", "Top callers: @1B\r\n");
  board.WriteFile("up.tpl", "Dear %N,\nyour level rose from %O to %S.\n");
  board.WriteFile("down.tpl", "Dear %N,\nyour level fell from %O to %S.\n");
  board.CreateCompleteJamBase("up");
  board.CreateCompleteJamBase("down");
}

// The night's standard output without the lines of what only a night does:
// a notice posted, a bulletin made, the shutdown.
std::string WithoutWhatOnlyTheNightDoes(const std::string& out) {
  std::istringstream lines(out);
  std::string kept;
  for (std::string line; std::getline(lines, line);) {
    line += '\n';
    if (line.starts_with("    Post Message in '") || line.starts_with(" \xFE Generate ")) continue;
    kept += line;
  }
  const std::string_view shutdown = kShutdown;
  if (std::string_view(kept).ends_with(shutdown)) kept.resize(kept.size() - shutdown.size());
  return kept;
}

struct PlanCase {
  const char* name;
  std::function<void(const Board&)> build;
  std::string plan_line;  // empty: the night aborts, and the abort line is the last
  int exit_code;
  bool night_running = false;  // another night holds the user file's lock
  // For a tracer that makes a call fail; it is given each board's own paths.
  std::function<RunOptions(const Board&)> options = [](const Board&) { return RunOptions{}; };
  // What keeps a file of each board as the case needs it while both run
  // (a read-only mount); empty when nothing need be kept.
  std::function<std::shared_ptr<DeniedPath>(const Board&)> keep = [](const Board&) { return nullptr; };
};

// Runs the plan on one board built by |c| and the night on another, and
// compares them; returns the plan's run.
RunResult PlanMatchesNight(const PlanCase& c) {
  Board planned;
  Board night;
  c.build(planned);
  c.build(night);
  std::unique_ptr<HeldLock> other_nights[2];
  if (c.night_running) {
    other_nights[0] = std::make_unique<HeldLock>(planned.PathOf("USERS.BBS"), kNightLock);
    other_nights[1] = std::make_unique<HeldLock>(night.PathOf("USERS.BBS"), kNightLock);
    EXPECT_TRUE(other_nights[0]->Held() && other_nights[1]->Held());
  }
  const std::shared_ptr<DeniedPath> kept[2] = {c.keep(planned), c.keep(night)};
  for (const std::shared_ptr<DeniedPath>& k : kept) {
    if (k && !k->Unavailable().empty()) {
      ADD_FAILURE() << "cannot keep the file as the case needs: " << k->Unavailable();
      return {};
    }
  }
  const BoardState before = planned.State();

  const RunResult plan = planned.Run(kVelok, {"--plan"}, c.options(planned));
  const RunResult r = night.Run(kVelok, {}, c.options(night));

  EXPECT_EQ(planned.State(), before) << "the plan changed or made a file";
  EXPECT_EQ(plan.exit_code, c.exit_code);
  EXPECT_EQ(r.exit_code, c.exit_code) << "the night itself";
  EXPECT_EQ(plan.out, WithoutWhatOnlyTheNightDoes(r.out) + c.plan_line);
  EXPECT_EQ(plan.err, r.err);
  return plan;
}

TEST(Plan, GivesTheNightsLinesAndChangesNothing) {
  const PlanCase cases[] = {
      {"a board that is set up right", [](const Board& b) { WriteBoard(b); }, PlanLine(2, 1, 0), 0},
      {"no user moves",
       [](const Board& b) {
         WriteBoard(b);
         b.WriteUsers({{.Name = "Cy Ho", .Security = 30, .Calls = 9}});
       },
       PlanLine(0, 0, 0), 0},
      {"ReportOnly", [](const Board& b) { WriteBoard(b, std::string(kBoardCtl) + "ReportOnly Yes\n"); },
       PlanLine(2, 1, 0), 0},
      // The night that these mistakes hold back writes no level and posts no
      // notice, but logs every move with MinSecurity left at its default.
      {"control-file mistakes",
       [](const Board& b) { WriteBoard(b, std::string(kBoardCtl) + "MinSecurty 20\nProtectFlag Z9\nSecurity\n"); },
       PlanLine(2, 1, 0), 1},
      // A night opens this log at its line and takes it back once the user
      // file is known; the plan opens nothing and says the same.
      {"a log over the user file",
       [](const Board& b) { WriteBoard(b, "LogFile USERS.BBS\n" + std::string(kBoardCtl).substr(18)); },
       PlanLine(2, 1, 0), 0},
      // Named after the user file, it is refused at its own line, before the
      // mistake of the next line is told.
      {"a log over the user file, refused at its line",
       [](const Board& b) { WriteBoard(b, std::string(kBoardCtl) + "LogFile ./USERS.BBS\nProtectFlag Z9\n"); },
       PlanLine(2, 1, 0), 1},
      // A log that cannot be opened: the night goes on without it.
      {"a log in a missing folder",
       [](const Board& b) { WriteBoard(b, "LogFile logs/velok.log\n" + std::string(kBoardCtl).substr(18)); },
       PlanLine(2, 1, 0), 0},
      {"a log that is a folder",
       [](const Board& b) {
         WriteBoard(b, "LogFile logs\n" + std::string(kBoardCtl).substr(18));
         b.MakeDir("logs");
       },
       PlanLine(2, 1, 0), 0},
      {"a log over the control file",
       [](const Board& b) { WriteBoard(b, std::string(kBoardCtl) + "LogFile VELOK.CTL\n"); }, PlanLine(2, 1, 0), 0},
      // A base whose text file is the user file takes no notice: the night
      // fails each of its notices and puts the level back, and so does the
      // plan, which writes none of it.
      {"a raise base into the user file",
       [](const Board& b) {
         WriteBoard(b);
         std::filesystem::remove(b.PathOf("up.jdt"));
         b.MakeSymlink("up.jdt", "USERS.BBS");
       },
       PlanLine(0, 1, 2), 1},
      // Three such failures in a row hold the rest of the direction.
      {"a raise base into the user file, and five to raise",
       [](const Board& b) {
         WriteBoard(b);
         b.WriteUsers({{.Name = "Ann Lee", .Security = 20, .Calls = 9},
                       {.Name = "Bea Li", .Security = 20, .Calls = 9},
                       {.Name = "Bob Wu", .Security = 50},
                       {.Name = "Cal Yu", .Security = 20, .Calls = 9},
                       {.Name = "Dee Ma", .Security = 20, .Calls = 30},
                       {.Name = "Eva Lo", .Security = 20, .Calls = 9}});
         std::filesystem::remove(b.PathOf("up.jdt"));
         b.MakeSymlink("up.jdt", "USERS.BBS");
       },
       PlanLine(0, 1, 5), 1},
      // A direction whose notice cannot be made is held before the walk: its
      // users are left for the next night, in ReportOnly nights and nights
      // held back by mistakes too.
      {"the raise template missing",
       [](const Board& b) {
         WriteBoard(b);
         std::filesystem::remove(b.PathOf("up.tpl"));
       },
       PlanLine(0, 1, 2), 1},
      {"the lowering base missing",
       [](const Board& b) {
         WriteBoard(b);
         std::filesystem::remove(b.PathOf("down.jhr"));
       },
       PlanLine(2, 0, 1), 1},
      {"the raise template a folder, ReportOnly",
       [](const Board& b) {
         WriteBoard(b, std::string(kBoardCtl) + "ReportOnly Yes\n");
         std::filesystem::remove(b.PathOf("up.tpl"));
         b.MakeDir("up.tpl");
       },
       PlanLine(0, 1, 2), 1},
      {"a mistake and no lowering template",
       [](const Board& b) { WriteBoard(b, std::string(kBoardCtl) + "MinSecurty 10\nDownSecurityFile gone.tpl\n"); },
       PlanLine(2, 0, 1), 1},
      // Users online are left alone, and named with their node; a free node
      // and a user online who would not move change nothing.
      // A base the notices cannot be appended to, though its header is fine
      // for the check before the walk: each notice fails and its level goes
      // back, in the plan as in the night, which writes none of it.
      {"the raise base's text file a folder",
       [](const Board& b) {
         WriteBoard(b);
         std::filesystem::remove(b.PathOf("up.jdt"));
         b.MakeDir("up.jdt");
       },
       PlanLine(0, 1, 2), 1},
      {"the raise base's header cut short",
       [](const Board& b) {
         WriteBoard(b);
         std::filesystem::resize_file(b.PathOf("up.jhr"), 100);
       },
       PlanLine(0, 1, 2), 1},
      {"the lowering base's index a FIFO",
       [](const Board& b) {
         WriteBoard(b);
         std::filesystem::remove(b.PathOf("down.jdx"));
         b.MakeFifo("down.jdx");
       },
       PlanLine(2, 0, 1), 1},
      // The night makes a missing text file where the link leads: into a
      // folder that is not there, it cannot.
      {"the raise base's text file a link into a missing folder",
       [](const Board& b) {
         WriteBoard(b);
         std::filesystem::remove(b.PathOf("up.jdt"));
         b.MakeSymlink("up.jdt", "gone/up.jdt");
       },
       PlanLine(0, 1, 2), 1},
      {"the raise base's text file and index missing",
       [](const Board& b) {
         WriteBoard(b);
         std::filesystem::remove(b.PathOf("up.jdt"));
         std::filesystem::remove(b.PathOf("up.jdx"));
       },
       PlanLine(2, 1, 0), 0},
      {"users online",
       [](const Board& b) {
         WriteBoard(b);
         b.WriteFile("USERON.BBS", UsersOnlineBytes({{"Cy Ho", 1}, {"Ann Lee", 2}, {"", 3}, {"Bob Wu", 4}}));
       },
       PlanLine(1, 0, 2), 0},
      {"a USERON.BBS cut short",
       [](const Board& b) {
         WriteBoard(b);
         b.WriteFile("USERON.BBS", UsersOnlineBytes({{"Ann Lee", 2}}).substr(0, 100));
       },
       PlanLine(2, 1, 0), 0},
      // Deleted records and guest accounts are never moved.
      {"a deleted record and a guest",
       [](const Board& b) {
         WriteBoard(b);
         b.WriteUsers({{.Name = "Ann Lee", .Security = 20, .Calls = 9},
                       {.Name = "Eve Deleted", .Security = 20, .Calls = 9, .Attribute = 0x01},
                       {.Name = "Fay Guest", .Security = 50, .Attribute2 = 0x40}});
       },
       PlanLine(1, 0, 0), 0},
      {"no user file",
       [](const Board& b) {
         WriteBoard(b);
         std::filesystem::remove(b.PathOf("USERS.BBS"));
       },
       "", 1},
      {"another night running", [](const Board& b) { WriteBoard(b); }, "", 1, true},
  };
  for (const PlanCase& c : cases) {
    SCOPED_TRACE(c.name);
    PlanMatchesNight(c);
  }
}

// A report the night cannot open stops it before the walk: the plan stops
// there too, with the same lines and abort line, having opened nothing.
TEST(Plan, StopsWhereTheNightCannotOpenItsReport) {
  const auto with_report = [](std::string list_file, bool log_made = true) {
    return [list_file, log_made](const Board& b) {
      std::string ctl = kBoardCtl;
      ctl.replace(ctl.find("ListFile VELOK.LST"), 18, "ListFile " + list_file);
      WriteBoard(b, ctl);
      if (!log_made) std::filesystem::remove(b.PathOf("velok.log"));
    };
  };
  const PlanCase cases[] = {
      {"its folder missing", with_report("lists/VELOK.LST"), "", 1},
      {"a link into a missing folder",
       [with_report](const Board& b) {
         with_report("list.lnk")(b);
         b.MakeSymlink("list.lnk", "lists/VELOK.LST");
       },
       "", 1},
      {"over the control file", with_report("VELOK.CTL"), "", 1},
      {"over the user file by another case", with_report("users.bbs"), "", 1},
      {"over the log", with_report("VELOK.LOG"), "", 1},
      {"over a log the night makes", with_report("velok.log", false), "", 1},
      {"a folder",
       [with_report](const Board& b) {
         with_report("lists")(b);
         b.MakeDir("lists");
       },
       "", 1},
  };
  for (const PlanCase& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult plan = PlanMatchesNight(c);
    EXPECT_THAT(plan.err, HasSubstr("Failed to open "));
    EXPECT_THAT(plan.err, HasSubstr("\nAbort: REPORT.CPP("));
  }
  // A report that cannot be written (a read-only mount as root, its mode
  // otherwise).
  PlanCase read_only{"cannot be written",
                     [](const Board& b) {
                       WriteBoard(b);
                       b.WriteFile("VELOK.LST", "an earlier night's report\r\n");
                     },
                     "", 1};
  read_only.keep = [](const Board& b) {
    return std::make_shared<DeniedPath>(b.PathOf("VELOK.LST"), DeniedPath::Deny::kWrite);
  };
  {
    Board probe;
    probe.WriteFile("probe", "");
    const DeniedPath denied(probe.PathOf("probe"), DeniedPath::Deny::kWrite);
    if (!denied.Unavailable().empty()) GTEST_SKIP() << denied.Unavailable();
  }
  const RunResult plan = PlanMatchesNight(read_only);
  EXPECT_TRUE(EndsWithAbortLine(plan.err, "Failed to open VELOK.LST.\n", "REPORT.CPP", false)) << plan.err;
}

// The bulletins come after the walk: where the night would stop or fail at
// one, so does the plan, which makes none.
TEST(Plan, FailsWhereTheNightsBulletinsWould) {
  const auto with_bulletins = [](std::string sort_files) {
    return [sort_files](const Board& b) {
      std::string ctl = kBoardCtl;
      ctl.replace(ctl.find("SortFile top.tpl TOP.BBS\n"), 25, sort_files);
      WriteBoard(b, ctl);
    };
  };
  const PlanCase cases[] = {
      {"a template missing", with_bulletins("SortFile gone.tpl TOP.BBS\n"), "", 1},
      {"an output over the user file", with_bulletins("SortFile top.tpl USERS.BBS\n"), "", 1},
      {"an output over the log", with_bulletins("SortFile top.tpl velok.log\n"), "", 1},
      {"an output whose folder is missing", with_bulletins("SortFile top.tpl out/TOP.BBS\n"), "", 1},
      {"the second of two stops", with_bulletins("SortFile top.tpl TOP.BBS\nSortFile gone.tpl TOP2.BBS\n"), "", 1},
      // A template that an earlier bulletin makes is the night's own file:
      // not there before the night, and no failure.
      {"a chain", with_bulletins("SortFile top.tpl MID.TPL\nSortFile MID.TPL TOP.BBS\n"), PlanLine(2, 1, 0), 0},
  };
  for (const PlanCase& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult plan = PlanMatchesNight(c);
    if (c.exit_code != 0) {
      EXPECT_THAT(plan.err, HasSubstr("Failed to open "));
      EXPECT_THAT(plan.err, HasSubstr("\nAbort: BULLETINS.CPP("));
    }
  }
  // A template that cannot be read to its end fails its bulletin; the night
  // goes on, and so does the plan, to its last line.
  if (!StraceCanTrace()) GTEST_SKIP() << "strace is not installed (Debian package strace) or may not trace here";
  PlanCase unreadable{"a template read error", [](const Board& b) { WriteBoard(b); }, PlanLine(2, 1, 0), 1};
  unreadable.options = [](const Board& b) {
    RunOptions eio;
    eio.tracer = {"strace", "-qq",
                  "-o",     "/dev/null",
                  "-P",     b.PathOf("top.tpl"),
                  "-e",     "trace=read",
                  "-e",     "inject=read:error=EIO:when=1"};
    return eio;
  };
  const RunResult plan = PlanMatchesNight(unreadable);
  EXPECT_EQ(plan.err, "Failed to read top.tpl.\n");
}

// The lines themselves, on the board that is set up right: each move on
// standard output as the night gives it, nothing on standard error.
TEST(Plan, ShowsEachMoveAndTheCount) {
  const RunResult plan = PlanMatchesNight({"right", [](const Board& b) { WriteBoard(b); }, PlanLine(2, 1, 0), 0});
  EXPECT_EQ(plan.out, std::string(kBanner) + kReading + kOpenUsers + kProcessing + Moved("Ann Lee", 20, "up", 30) +
                          Moved("Bob Wu", 50, "down", 10) + Moved("Dee Ma", 20, "up", 50) + PlanLine(2, 1, 0));
  EXPECT_EQ(plan.err, "");
  // The 16-bit build plans alike, under its own name.
  Board board;
  WriteBoard(board);
  const BoardState before = board.State();
  const RunResult plan16 = board.Run(kVelok16, {"--plan"});
  EXPECT_EQ(plan16.exit_code, 0);
  EXPECT_EQ(plan16.out.substr(plan16.out.find('\n', plan16.out.find('\n') + 1) + 1),
            plan.out.substr(plan.out.find('\n', plan.out.find('\n') + 1) + 1));
  EXPECT_TRUE(plan16.out.starts_with("VELOK/16 " VELOK_VERSION ", Velokeeper\n")) << plan16.out;
  EXPECT_EQ(board.State(), before);
}

// Users left for the next night, each by the line that holds them: a held
// direction's (named once, before the walk) and a user online's.
TEST(Plan, ShowsTheUsersLeftForTheNextNight) {
  const RunResult plan = PlanMatchesNight({"held and online",
                                           [](const Board& b) {
                                             WriteBoard(b);
                                             std::filesystem::remove(b.PathOf("up.tpl"));
                                             b.WriteFile("USERON.BBS", UsersOnlineBytes({{"Bob Wu", 4}}));
                                           },
                                           PlanLine(0, 0, 3), 1});
  EXPECT_EQ(plan.out, std::string(kBanner) + kReading + kOpenUsers + kProcessing + UserLeft("Ann Lee") +
                          UserOnline("Bob Wu", 4) + UserLeft("Dee Ma") + PlanLine(0, 0, 3));
  EXPECT_EQ(plan.err,
            " ! No raise notice can be posted (raise notice template up.tpl is missing): those users are left for "
            "the next night.\n");
}

// A failure before the walk: the night's line and its abort line, and no
// plan line after them.
TEST(Plan, StopsWhereTheNightWouldStop) {
  const RunResult missing = PlanMatchesNight({"no user file",
                                              [](const Board& b) {
                                                WriteBoard(b);
                                                std::filesystem::remove(b.PathOf("USERS.BBS"));
                                              },
                                              "", 1});
  EXPECT_EQ(missing.out, std::string(kBanner) + kReading + kOpenUsers);
  EXPECT_TRUE(EndsWithAbortLine(missing.err, "Failed to open ./USERS.BBS.\n", "VELOK.CPP", false)) << missing.err;

  const RunResult running =
      PlanMatchesNight({"another night running", [](const Board& b) { WriteBoard(b); }, "", 1, true});
  EXPECT_EQ(running.out, std::string(kBanner) + kReading + kOpenUsers);
  EXPECT_TRUE(EndsWithAbortLine(running.err, "Another night is running on ./USERS.BBS.\n", "VELOK.CPP", false))
      << running.err;
}

// A user file that takes no lock: a night cannot keep one night at a time
// there and stops; the plan, which only asks for the lock, stops the same
// way. The first fcntl(2) on USERS.BBS is the night's lock and the plan's
// question of it.
TEST(Plan, StopsOnAUserFileThatTakesNoLock) {
  if (!StraceCanTrace()) GTEST_SKIP() << "strace is not installed (Debian package strace) or may not trace here";
  for (const char* error : {"ENOLCK", "EOPNOTSUPP", "EINVAL"}) {
    SCOPED_TRACE(error);
    PlanCase c{"no locks", [](const Board& b) { WriteBoard(b); }, "", 1};
    c.options = [error](const Board& b) {
      RunOptions fail_lock;
      fail_lock.tracer = {"strace", "-qq",
                          "-o",     "/dev/null",
                          "-P",     b.PathOf("USERS.BBS"),
                          "-e",     "trace=fcntl",
                          "-e",     std::string("inject=fcntl:error=") + error + ":when=1"};
      return fail_lock;
    };
    const RunResult plan = PlanMatchesNight(c);
    EXPECT_TRUE(EndsWithAbortLine(plan.err, " ! Cannot lock ./USERS.BBS: one night at a time cannot be kept.\n",
                                  "VELOK.CPP", false))
        << plan.err;
  }
}

// Root on a board another user owns: the plan stops where the night stops,
// with its line, and says what the night's exit code would.
TEST(Plan, RefusesRootOnAnotherUsersBoardAsTheNightDoes) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to run as root and give VELOK.CTL to another user";
  const passwd* nobody = ::getpwnam("nobody");
  if (nobody == nullptr || nobody->pw_uid == 0) GTEST_SKIP() << "no user nobody";
  const uid_t uid = nobody->pw_uid;
  const RunResult plan = PlanMatchesNight({"root",
                                           [uid](const Board& b) {
                                             WriteBoard(b);
                                             ASSERT_EQ(::chown(b.PathOf("VELOK.CTL").c_str(), uid, gid_t(-1)), 0);
                                           },
                                           "", 2});
  EXPECT_EQ(plan.out, std::string(kBanner) + kReading);
  EXPECT_EQ(plan.err,
            "VELOK.CTL belongs to nobody: run VELOK as that user (for example: sudo -u nobody velok), not as root.\n");
}

// A real night, stopped while it holds its lock: the plan says what a
// second night says, and writes nothing beside it.
TEST(Plan, NamesANightThatIsRunning) {
  Board board;
  WriteBoard(board);
  // The night waits for the base lock at Ann's notice, and is stopped there.
  HeldLock jam(board.PathOf("up.jhr"), 0);
  ASSERT_TRUE(jam.Held());
  RunOptions real_clock;
  real_clock.fake_time.clear();
  PendingRun first = board.Start(kVelok, {}, real_clock);
  ASSERT_TRUE(WaitForOutput(first, Moved("Ann Lee", 20, "up", 30)));
  ASSERT_EQ(::kill(first.pid, SIGSTOP), 0);
  jam.Release();
  const BoardState meanwhile = board.State();

  const RunResult plan = board.Run(kVelok, {"--plan"}, real_clock);
  const BoardState after_plan = board.State();
  const RunResult second = board.Run(kVelok, {}, real_clock);
  ::kill(first.pid, SIGCONT);
  const RunResult r = Board::Finish(first);

  EXPECT_EQ(after_plan, meanwhile);
  EXPECT_EQ(plan.exit_code, 1);
  EXPECT_EQ(second.exit_code, 1);
  EXPECT_EQ(plan.out, second.out);
  EXPECT_EQ(plan.err, second.err);
  EXPECT_TRUE(EndsWithAbortLine(plan.err, "Another night is running on ./USERS.BBS.\n", "VELOK.CPP", false))
      << plan.err;
  EXPECT_EQ(r.exit_code, 0);
  // Once that night has ended, a plan finds nothing left to do.
  const RunResult later = board.Run(kVelok, {"--plan"});
  EXPECT_EQ(later.exit_code, 0);
  EXPECT_THAT(later.out, HasSubstr(PlanLine(0, 0, 0)));
}

// The plan under strace: not one file of the board opened to be made, cut
// or written but the user file (opened for update as the night opens it, so
// a user file the night cannot open fails the plan too), not one byte
// written into the board, no lock taken, nothing removed, renamed, made or
// touched there. The real clock: faketime keeps files of its own.
TEST(Plan, MakesNoCallThatWrites) {
  if (!StraceCanTrace()) GTEST_SKIP() << "strace is not installed (Debian package strace) or may not trace here";
  Board board;
  WriteBoard(board);
  Board traces;
  RunOptions traced;
  traced.fake_time.clear();
  traced.tracer = {"strace", "-qq",        "-f", "-y", "-o", traces.PathOf("plan.trace"), "-e", "trace=%file,%desc",
                   "-e",     "signal=none"};
  const RunResult plan = board.Run(kVelok, {"--plan"}, traced);
  ASSERT_EQ(plan.exit_code, 0) << plan.err;
  const std::string dir = std::filesystem::canonical(board.Dir()).string() + "/";
  // A path the program names relative to the board (its current folder), or
  // one in the board.
  const auto in_board = [&dir](std::string_view path) { return !path.starts_with("/") || path.starts_with(dir); };
  const std::set<std::string> by_descriptor = {"write",     "writev",    "pwrite64", "pwritev", "pwritev2",
                                               "ftruncate", "fallocate", "fchmod",   "fchown",  "fcntl"};
  const std::set<std::string> by_path = {"open",      "openat", "creat",    "truncate",  "rename",    "renameat",
                                         "renameat2", "unlink", "unlinkat", "mkdir",     "mkdirat",   "rmdir",
                                         "link",      "linkat", "symlink",  "symlinkat", "utimensat", "utime",
                                         "utimes",    "chmod",  "fchmodat", "chown",     "fchownat",  "lchown",
                                         "mknod",     "mknodat"};
  std::istringstream trace(traces.Read("plan.trace"));
  int board_opens = 0;
  for (std::string line; std::getline(trace, line);) {
    SCOPED_TRACE(line);
    const std::size_t name_at = line.find_first_not_of("0123456789 ");  // after strace's process id
    const std::size_t args_at = line.find('(', name_at);
    if (name_at == std::string::npos || args_at == std::string::npos) continue;
    const std::string call = line.substr(name_at, args_at - name_at);
    if (by_descriptor.count(call) != 0) {
      // "write(3</tmp/board/velok.log>, ...": the descriptor's file.
      const std::size_t lt = line.find('<', args_at);
      const std::string file = lt == args_at + 2 || lt == args_at + 3 || lt == args_at + 4
                                   ? line.substr(lt + 1, line.find('>', lt) - lt - 1)
                                   : "";
      if (file.empty() || !file.starts_with(dir)) continue;
      if (call == "fcntl") {
        EXPECT_EQ(line.find("SETLK"), std::string::npos) << "a lock taken";
      } else {
        ADD_FAILURE() << "a board file changed";
      }
    } else if (by_path.count(call) != 0) {
      const std::size_t quote = line.find('"', args_at);
      if (quote == std::string::npos) continue;
      const std::string path = line.substr(quote + 1, line.find('"', quote + 1) - quote - 1);
      if (!in_board(path)) continue;
      if (call != "open" && call != "openat") {
        ADD_FAILURE() << "a board file changed";
        continue;
      }
      ++board_opens;
      if (line.find("O_WRONLY") != std::string::npos || line.find("O_RDWR") != std::string::npos) {
        EXPECT_THAT(line, HasSubstr("USERS.BBS\", O_RDWR")) << "opened for writing";
      }
      EXPECT_EQ(line.find("O_CREAT"), std::string::npos);
      EXPECT_EQ(line.find("O_TRUNC"), std::string::npos);
    }
  }
  EXPECT_GE(board_opens, 3) << "the control file, and the user file walked and asked for the night's lock";
}

}  // namespace
}  // namespace velok::test
