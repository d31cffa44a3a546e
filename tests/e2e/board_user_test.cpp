// Whose board a night runs on: root on a board another user owns stops before
// it makes or changes anything, --check names outputs the checking user
// cannot write and their owner, and a user file that takes no lock stops the
// night (one night at a time cannot be kept there). The harness runs as
// root; a test that needs root, a second user or strace skips without.
#include <pwd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/board.h"
#include "support/mount.h"

namespace velok::test {
namespace {

using testing::HasSubstr;
using testing::StartsWith;

// Ann (level 20, 9 calls) rises to 30 and is told in "up"; the night also
// writes its log, the report and a bulletin.
void WriteRisingBoard(const Board& board) {
  board.WriteCtl(
      "LogFile velok.log\nUserBbsPath .\nMinSecurity 10\nMaxSecurity 100\nCallOnCredit 1\nSecurity 30 5\n"
      "UpSecurityJAM up\nUpSecurityFile up.tpl\nDownSecurityJAM down\nDownSecurityFile down.tpl\n"
      "MailFromAka 2:335/100\nListFile velok.lst\nSortFile top.tpl top.bbs\n");
  board.WriteUsers({{.Name = "Ann Lee", .Security = 20, .Calls = 9}});
  board.WriteFile("up.tpl", "Dear %N,\nyour level rose from %O to %S.\n");
  board.WriteFile("down.tpl", "Dear %N,\nyour level fell from %O to %S.\n");
  board.WriteFile("top.tpl", "@N1@\n");
  board.CreateCompleteJamBase("up");
  board.CreateCompleteJamBase("down");
}

// A user id that the user database has no name for.
std::optional<uid_t> UnnamedUid() {
  for (uid_t uid = 4242; uid < 4300; ++uid) {
    if (::getpwuid(uid) == nullptr) return uid;
  }
  return std::nullopt;
}

struct OtherUser {
  uid_t uid;
  std::string shown;  // as the lines name it
  std::string sudo;   // as the sudo example gives it
};

// "nobody" by its name, and a user id without one.
std::vector<OtherUser> OtherUsers() {
  std::vector<OtherUser> users;
  if (const passwd* nobody = ::getpwnam("nobody"); nobody != nullptr && nobody->pw_uid != 0) {
    users.push_back({nobody->pw_uid, "nobody", "nobody"});
  }
  if (const std::optional<uid_t> uid = UnnamedUid()) {
    users.push_back({*uid, std::to_string(*uid), "'#" + std::to_string(*uid) + "'"});
  }
  return users;
}

std::string NotAsRoot(const OtherUser& user) {
  return "VELOK.CTL belongs to " + user.shown + ": run VELOK as that user (for example: sudo -u " + user.sudo +
         " velok), not as root";
}

TEST(BoardUser, RootOnABoardAnotherUserOwnsStopsBeforeAnythingIsMade) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to run as root and give VELOK.CTL to another user";
  const std::vector<OtherUser> users = OtherUsers();
  ASSERT_EQ(users.size(), 2u) << "no user nobody, or no unused user id";
  for (const OtherUser& user : users) {
    SCOPED_TRACE(user.shown);
    Board board;
    WriteRisingBoard(board);
    board.WriteFile("velok.log", Crlf(" ------ Mon Dec 21 04:30:00 2026 ------\n"));  // an earlier night's
    ASSERT_EQ(::chown(board.PathOf("VELOK.CTL").c_str(), user.uid, static_cast<gid_t>(-1)), 0);
    const BoardState before = board.State();
    for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"0", "data.txt", "0"}}) {
      SCOPED_TRACE(args.empty() ? "a night" : "the single-user mode");
      const RunResult r = board.Run(kVelok, args);
      EXPECT_EQ(r.exit_code, 2);
      EXPECT_EQ(r.out, std::string(kBanner) + kReading);
      EXPECT_EQ(r.err, NotAsRoot(user) + ".\n");  // no abort line
      // Nothing made, nothing changed: no log line, no report, no
      // bulletin, no base file, no output, every time and byte as it was.
      EXPECT_EQ(board.State(), before);
    }
    // --version and --help read nothing, the control file included.
    for (const char* option : {"--version", "--help"}) {
      const RunResult r = board.Run(kVelok, {option});
      EXPECT_EQ(r.exit_code, 0) << option;
      EXPECT_EQ(r.err, "") << option;
    }
    // --check goes on, and names it first.
    const RunResult check = board.Run(kVelok, {"--check"});
    EXPECT_EQ(check.exit_code, 1);
    EXPECT_THAT(check.out, StartsWith(std::string(kBanner) + kReading + "  Problem: " + NotAsRoot(user) + ".\n"));
    EXPECT_THAT(check.out, HasSubstr(" \xFE Check done: 1 problem"));
    EXPECT_EQ(board.State(), before);
  }
}

// A VELOK.CTL that is a symbolic link is the board's user's when either the
// link (which says which file is read) or the file it leads to is theirs: a
// link the board's user made to a file root owns would otherwise have root's
// night make its files in that user's folders. Only a link and a file both
// root's run.
TEST(BoardUser, RootStopsOnALinkedControlFileAnotherUserOwnsEitherEndOf) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to give the link or its file to another user";
  const std::vector<OtherUser> users = OtherUsers();
  ASSERT_FALSE(users.empty()) << "no user nobody, and no unused user id";
  const OtherUser& user = users[0];
  const struct {
    const char* what;
    uid_t link_owner;
    std::optional<uid_t> second_link_owner;  // VELOK.CTL leads to a second link, etc/VELOK.CTL
    uid_t file_owner;
    bool stops;
  } cases[] = {
      {"the link another user's, its file root's", user.uid, std::nullopt, 0, true},
      {"the link root's, its file another user's", 0, std::nullopt, user.uid, true},
      {"a link to a link, the second another user's", 0, user.uid, 0, true},
      {"both root's", 0, std::nullopt, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Board board;
    WriteRisingBoard(board);
    const std::string lines = board.Read("VELOK.CTL");
    std::filesystem::remove(board.PathOf("VELOK.CTL"));
    board.WriteFile("etc/velok.ctl", lines);
    if (c.second_link_owner) {
      board.MakeSymlink("etc/VELOK.CTL", "velok.ctl");
      board.MakeSymlink("VELOK.CTL", "etc/VELOK.CTL");
      ASSERT_EQ(::lchown(board.PathOf("etc/VELOK.CTL").c_str(), *c.second_link_owner, static_cast<gid_t>(-1)), 0);
    } else {
      board.MakeSymlink("VELOK.CTL", "etc/velok.ctl");
    }
    ASSERT_EQ(::lchown(board.PathOf("VELOK.CTL").c_str(), c.link_owner, static_cast<gid_t>(-1)), 0);
    ASSERT_EQ(::chown(board.PathOf("etc/velok.ctl").c_str(), c.file_owner, static_cast<gid_t>(-1)), 0);
    const BoardState before = board.State();

    const RunResult r = board.Run(kVelok);

    if (!c.stops) {
      EXPECT_EQ(r.exit_code, 0) << r.err;
      EXPECT_EQ(U16At(board.Read("USERS.BBS"), kSecurityAt), 30);
      continue;
    }
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.out, std::string(kBanner) + kReading);
    EXPECT_EQ(r.err, NotAsRoot(user) + ".\n");
    EXPECT_EQ(board.State(), before);
    const RunResult check = board.Run(kVelok, {"--check"});
    EXPECT_THAT(check.out, StartsWith(std::string(kBanner) + kReading + "  Problem: " + NotAsRoot(user) + ".\n"));
  }
}

// A board root owns is root's to run.
TEST(BoardUser, RootRunsABoardWhoseControlFileRootOwns) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  Board board;
  WriteRisingBoard(board);
  // The folder and every other file belong to another user: only the control
  // file's owner counts.
  const std::vector<OtherUser> users = OtherUsers();
  ASSERT_FALSE(users.empty());
  for (const char* name : {".", "USERS.BBS", "up.jhr", "up.jdt", "up.jdx"}) {
    ASSERT_EQ(::chown(board.PathOf(name).c_str(), users[0].uid, static_cast<gid_t>(-1)), 0) << name;
  }
  const RunResult r = board.Run(kVelok);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(U16At(board.Read("USERS.BBS"), kSecurityAt), 30);
  const RunResult check = board.Run(kVelok, {"--check"});
  EXPECT_EQ(check.exit_code, 0) << check.out;
  EXPECT_EQ(check.out.find("belongs to"), std::string::npos);
}

// A night once run as root left its log and report root's: --check, run as
// the board's user, names each with its owner and whom to give it to; the
// night the check speaks for fails on them.
TEST(BoardUser, CheckNamesOutputsItsUserCannotWriteAndTheirOwner) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to run the check as another user";
  const std::vector<OtherUser> users = OtherUsers();
  ASSERT_EQ(users.size(), 2u) << "no user nobody, or no unused user id";
  for (const OtherUser& user : users) {
    SCOPED_TRACE(user.shown);
    Board board;
    WriteRisingBoard(board);
    board.WriteFile("velok.log", "");
    board.WriteFile("velok.lst", "");
    // The board is the user's; the log and the report stay root's, as a root
    // night leaves them.
    ASSERT_EQ(::chmod(board.Dir().c_str(), 0755), 0);
    for (const char* name : {".", "VELOK.CTL", "USERS.BBS", "up.tpl", "down.tpl", "top.tpl", "top.bbs", "up.jhr",
                             "up.jdt", "up.jdx", "up.jlr", "down.jhr", "down.jdt", "down.jdx", "down.jlr"}) {
      if (board.Exists(name) || std::string(name) == ".") {
        ASSERT_EQ(::chown(board.PathOf(name).c_str(), user.uid, static_cast<gid_t>(-1)), 0) << name;
      }
    }
    RunOptions as_user;
    const std::string id = std::to_string(user.uid);
    as_user.tracer = {"setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups"};
    const BoardState before = board.State();

    const RunResult check = board.Run(kVelok, {"--check"}, as_user);

    if (check.exit_code == 127 || check.err.find("setpriv") != std::string::npos) {
      GTEST_SKIP() << "setpriv cannot change the user here: " << check.err;
    }
    const std::string owned = ": owned by root; this check runs as " + user.shown + ": give it to " + user.shown;
    EXPECT_EQ(check.exit_code, 1);
    EXPECT_THAT(check.out, HasSubstr("  Problem: log velok.log cannot be written" + owned + " (LogFile, line 1).\n"));
    EXPECT_THAT(check.out,
                HasSubstr("  Problem: report velok.lst cannot be written" + owned + " (ListFile, line 12).\n"));
    EXPECT_THAT(check.out, HasSubstr(" \xFE Check done: 2 problems"));
    EXPECT_EQ(board.State(), before);

    // As root's, the base files are named the same way.
    ASSERT_EQ(::chown(board.PathOf("up.jdt").c_str(), 0, static_cast<gid_t>(-1)), 0);
    const RunResult base = board.Run(kVelok, {"--check"}, as_user);
    EXPECT_THAT(base.out,
                HasSubstr("  Problem: JAM base file up.jdt cannot be written" + owned + " (UpSecurityJAM, line 7).\n"));
    EXPECT_THAT(base.out, HasSubstr(" \xFE Check done: 3 problems"));

    // A log and report not made yet, in a folder root keeps: the folder is
    // named by its owner.
    std::filesystem::remove(board.PathOf("velok.log"));
    std::filesystem::remove(board.PathOf("velok.lst"));
    ASSERT_EQ(::chown(board.PathOf("up.jdt").c_str(), user.uid, static_cast<gid_t>(-1)), 0);
    ASSERT_EQ(::chown(board.Dir().c_str(), 0, static_cast<gid_t>(-1)), 0);
    const RunResult folder = board.Run(kVelok, {"--check"}, as_user);
    EXPECT_THAT(folder.out, HasSubstr("  Problem: log velok.log cannot be created: folder . cannot be written" + owned +
                                      " (LogFile, line 1).\n"));
    EXPECT_THAT(folder.out, HasSubstr("  Problem: report velok.lst cannot be created: folder . cannot be written" +
                                      owned + " (ListFile, line 12).\n"));
  }
}

// A .jdt or .jdx the night would make, in a base folder root keeps: every
// notice into that base would fail to open it, so --check names it as a
// problem, with the folder's owner, not as the base file the night makes.
TEST(BoardUser, CheckNamesABaseFileThatCannotBeMadeInAFolderRootKeeps) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to run the check as another user";
  const std::vector<OtherUser> users = OtherUsers();
  ASSERT_FALSE(users.empty()) << "no user nobody, and no unused user id";
  const OtherUser& user = users[0];
  const std::string id = std::to_string(user.uid);
  Board board;
  board.WriteCtl(
      "UserBbsPath .\nMinSecurity 10\nMaxSecurity 100\nCallOnCredit 1\nSecurity 30 5\n"
      "UpSecurityJAM msgbase/up\nUpSecurityFile up.tpl\nDownSecurityJAM msgbase/down\nDownSecurityFile down.tpl\n");
  board.WriteUsers({{.Name = "Ann Lee", .Security = 20, .Calls = 9}});
  board.WriteFile("up.tpl", "Dear %N,\nyour level rose from %O to %S.\n");
  board.WriteFile("down.tpl", "Dear %N,\nyour level fell from %O to %S.\n");
  board.CreateCompleteJamBase("msgbase/up");
  board.CreateCompleteJamBase("msgbase/down");
  std::filesystem::remove(board.PathOf("msgbase/up.jdt"));
  std::filesystem::remove(board.PathOf("msgbase/down.jdx"));
  ASSERT_EQ(::chmod(board.Dir().c_str(), 0755), 0);
  for (const char* name : {".", "VELOK.CTL", "USERS.BBS", "up.tpl", "down.tpl", "msgbase/up.jhr", "msgbase/up.jdx",
                           "msgbase/up.jlr", "msgbase/down.jhr", "msgbase/down.jdt", "msgbase/down.jlr"}) {
    ASSERT_EQ(::chown(board.PathOf(name).c_str(), user.uid, static_cast<gid_t>(-1)), 0) << name;
  }
  RunOptions as_user;
  as_user.tracer = {"setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups"};

  const RunResult check = board.Run(kVelok, {"--check"}, as_user);

  const std::string owned = ": owned by root; this check runs as " + user.shown + ": give it to " + user.shown;
  EXPECT_EQ(check.exit_code, 1);
  EXPECT_THAT(check.out, HasSubstr("  Problem: JAM base file msgbase/up.jdt cannot be created: folder msgbase/ cannot "
                                   "be written" +
                                   owned + " (UpSecurityJAM, line 6).\n"));
  EXPECT_THAT(check.out, HasSubstr("  Problem: JAM base file msgbase/down.jdx cannot be created: folder msgbase/ "
                                   "cannot be written" +
                                   owned + " (DownSecurityJAM, line 8).\n"));
  EXPECT_EQ(check.out.find("the night makes it"), std::string::npos) << check.out;
  EXPECT_THAT(check.out, HasSubstr(" \xFE Check done: 2 problems"));

  // The night the check speaks for fails on it.
  const RunResult night = board.Run(kVelok, {}, as_user);
  EXPECT_EQ(night.exit_code, 1);
  EXPECT_THAT(night.out, HasSubstr("  ERROR! Can't open 'msgbase/up.jdt'.\n"));

  // In a folder its user may write, the night makes them: a warning only.
  ASSERT_EQ(::chown(board.PathOf("msgbase").c_str(), user.uid, static_cast<gid_t>(-1)), 0);
  const RunResult writable = board.Run(kVelok, {"--check"}, as_user);
  EXPECT_EQ(writable.exit_code, 0) << writable.out;
  EXPECT_THAT(writable.out,
              HasSubstr(
                  "  Warning: JAM base file msgbase/up.jdt is missing; the night makes it (UpSecurityJAM, line 6).\n"));
}

// The owner is named only where the owner is why the file cannot be written.
// A read-only file system refuses every user, its owner too, and takes no
// new owner; root, whom no owner keeps out, would be told to give a board
// file to root, the very thing the check warns of.
TEST(BoardUser, CheckNamesNoOwnerWhereOwnershipIsNotWhyAFileCannotBeWritten) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to mount read-only and run the check as another user";
  const std::vector<OtherUser> users = OtherUsers();
  ASSERT_FALSE(users.empty()) << "no user nobody, and no unused user id";
  const OtherUser& user = users[0];
  const std::string id = std::to_string(user.uid);
  const struct {
    const char* what;
    uid_t log_owner;
    bool as_user;  // the check runs as |user|, else as root
  } cases[] = {
      {"root's check, a log another user owns", user.uid, false},
      {"the board user's check, a log root owns", 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Board board;
    WriteRisingBoard(board);
    board.WriteCtl("LogFile logs/velok.log\nUserBbsPath .\n");
    const ScopedTmpfs logs(board.PathOf("logs"), 64);
    if (!logs.Mounted()) GTEST_SKIP() << logs.Reason();
    board.WriteFile("logs/velok.log", "");
    ASSERT_EQ(::chown(board.PathOf("logs/velok.log").c_str(), c.log_owner, static_cast<gid_t>(-1)), 0);
    if (c.as_user) {
      for (const char* name : {".", "VELOK.CTL", "USERS.BBS"}) {
        ASSERT_EQ(::chown(board.PathOf(name).c_str(), user.uid, static_cast<gid_t>(-1)), 0) << name;
      }
    }
    ASSERT_EQ(::mount(nullptr, board.PathOf("logs").c_str(), nullptr, MS_REMOUNT | MS_RDONLY, "size=64k"), 0)
        << std::strerror(errno);
    RunOptions options;
    if (c.as_user) options.tracer = {"setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups"};

    const RunResult check = board.Run(kVelok, {"--check"}, options);

    EXPECT_EQ(check.exit_code, 1);
    EXPECT_THAT(check.out, HasSubstr("  Problem: log logs/velok.log cannot be written (LogFile, line 1).\n"));
    EXPECT_EQ(check.out.find("owned by"), std::string::npos) << check.out;
  }
}

// A user file on a file system that takes no lock (strace makes the night's
// lock call fail): the night stops before it writes anything, since two
// nights could then both run. Only a lock another holder has is "another
// night"; --check names each beforehand.
TEST(BoardUser, UserFileThatTakesNoLockStopsTheNight) {
  if (!StraceCanTrace()) GTEST_SKIP() << "strace is not installed (Debian package strace) or may not trace here";
  const struct {
    const char* error;
    std::string line;   // the night's line before the abort line
    std::string check;  // --check's problem
  } cases[] = {
      {"ENOLCK", " ! Cannot lock ./USERS.BBS: one night at a time cannot be kept.\n",
       "  Problem: user file ./USERS.BBS cannot be locked: a night would stop, since one night at a time cannot be "
       "kept there.\n"},
      {"EOPNOTSUPP", " ! Cannot lock ./USERS.BBS: one night at a time cannot be kept.\n",
       "  Problem: user file ./USERS.BBS cannot be locked: a night would stop, since one night at a time cannot be "
       "kept there.\n"},
      {"EINVAL", " ! Cannot lock ./USERS.BBS: one night at a time cannot be kept.\n",
       "  Problem: user file ./USERS.BBS cannot be locked: a night would stop, since one night at a time cannot be "
       "kept there.\n"},
      {"EAGAIN", "Another night is running on ./USERS.BBS.\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    Board board;
    WriteRisingBoard(board);
    const std::string users = board.Read("USERS.BBS");
    const std::string bases = board.Read("up.jhr") + board.Read("up.jdt") + board.Read("up.jdx") +
                              board.Read("down.jhr") + board.Read("down.jdt") + board.Read("down.jdx");
    // The first fcntl(2) on USERS.BBS is the night's lock (the check's
    // question of it, for --check).
    RunOptions fail_lock;
    fail_lock.tracer = StraceFault(board.PathOf("USERS.BBS"), "fcntl", std::string("error=") + c.error + ":when=1");

    const RunResult night = board.Run(kVelok, {}, fail_lock);

    EXPECT_EQ(night.exit_code, 1);
    EXPECT_EQ(night.out, std::string(kBanner) + kReading + kOpenUsers);
    EXPECT_TRUE(EndsWithAbortLine(night.err, c.line, "VELOK.CPP", false)) << night.err;
    EXPECT_TRUE(EndsWithAbortLine(board.Read("velok.log"), kLogStart + Crlf(std::string(kOpenUsers) + c.line),
                                  "VELOK.CPP", true))
        << board.Read("velok.log");
    // Nothing written: no level, no notice, no report, no bulletin.
    EXPECT_EQ(board.Read("USERS.BBS"), users);
    EXPECT_EQ(board.Read("up.jhr") + board.Read("up.jdt") + board.Read("up.jdx") + board.Read("down.jhr") +
                  board.Read("down.jdt") + board.Read("down.jdx"),
              bases);
    EXPECT_FALSE(board.Exists("velok.lst"));
    EXPECT_FALSE(board.Exists("top.bbs"));

    if (c.check.empty()) continue;
    const RunResult check = board.Run(kVelok, {"--check"}, fail_lock);
    EXPECT_EQ(check.exit_code, 1);
    EXPECT_THAT(check.out, HasSubstr(c.check));
    const RunResult plain = board.Run(kVelok, {"--check"});
    EXPECT_EQ(plain.out.find("cannot be locked"), std::string::npos) << plain.out;
  }
}

}  // namespace
}  // namespace velok::test
