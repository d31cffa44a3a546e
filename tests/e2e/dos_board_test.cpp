// A board made on DOS, its files named in upper case, run from Linux with a
// control file that names them as the sysop remembers them: --check finds
// every file, and the night posts every notice into the existing upper-case
// base files and writes its outputs over the existing upper-case ones,
// making no file of another case beside them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/board.h"
#include "support/jam_check.h"
#include "support/mount.h"

namespace velok::test {
namespace {

namespace fs = std::filesystem;

constexpr char kDosCtl[] =
    "LogFile velok.log\n"
    "UserBbsPath ra\n"
    "ListFile velok.lst\n"
    "MinSecurity 10\nMaxSecurity 100\nCallOnCredit 1\nSecurity 30 5\n"
    "UpSecurityJAM msgbase\\velokup\n"
    "UpSecurityFile text\\up.tpl\n"
    "DownSecurityJAM MsgBase/VelokDn\n"
    "DownSecurityFile Text/Down.Tpl\n"
    "SortFile text/topcall.tpl topcall.bbs\n"
    "MailFromName \"Sysop\"\n";

// A JAM base of |files| ("JHR", "JDT", ...) named |base| plus each, the header
// file holding only its fixed header.
void WriteUpperCaseBase(const Board& board, const std::string& at, const std::string& base,
                        const std::vector<std::string>& files) {
  board.CreateJamBase(at + "tmp");
  const std::string header = board.Read(at + "tmp.jhr");
  fs::remove(board.PathOf(at + "tmp.jhr"));
  for (const std::string& ext : files) board.WriteFile(at + base + "." + ext, ext == "JHR" ? header : "");
}

// The board under |at| (a folder of the board, or "" for the board itself):
// Ann is raised and Bob lowered; the control file is velok.ctl, every other
// name upper case; the log, the report and the bulletin are there from an
// earlier night.
void WriteDosBoard(const Board& board, const std::string& at) {
  board.WriteFile(at + "velok.ctl", Crlf(kDosCtl));
  board.WriteFile(at + "RA/USERS.BBS", UserRecordBytes({.Name = "Ann Lee", .Security = 20, .Calls = 9}) +
                                           UserRecordBytes({.Name = "Bob Roe", .Security = 50}));
  WriteUpperCaseBase(board, at, "MSGBASE/VELOKUP", {"JHR", "JDT", "JDX", "JLR"});
  WriteUpperCaseBase(board, at, "MSGBASE/VELOKDN", {"JHR", "JDT", "JDX", "JLR"});
  board.WriteFile(at + "TEXT/UP.TPL", "Up to @S.\r\n");
  board.WriteFile(at + "TEXT/DOWN.TPL", "Down to @S.\r\n");
  board.WriteFile(at + "TEXT/TOPCALL.TPL", "Top callers\r\n");
  board.WriteFile(at + "VELOK.LOG", "earlier night\r\n");
  board.WriteFile(at + "VELOK.LST", "old report\r\n");
  board.WriteFile(at + "TOPCALL.BBS", "old bulletin\r\n");
}

std::set<std::string> NamesUnder(const Board& board, const std::string& at) {
  std::set<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(board.PathOf(at.empty() ? "." : at))) {
    names.insert(fs::relative(entry.path(), board.PathOf(at.empty() ? "." : at)).string());
  }
  return names;
}

// True when the folder tells names apart by case, as a Linux file system does.
bool KeepsCase(const Board& board, const std::string& at) {
  board.WriteFile(at + "probe", "");
  const bool keeps = !board.Exists(at + "PROBE");
  fs::remove(board.PathOf(at + "probe"));
  return keeps;
}

// |ignores_case|: the folder's file system ignores case itself, so every
// name is found as written and --check has nothing to say.
void ExpectDosBoardWorks(const Board& board, const std::string& at, bool ignores_case = false) {
  const std::string cwd = at.empty() ? "" : at.substr(0, at.size() - 1);
  const RunResult check = board.Run(kVelok, {"--check"}, {.cwd = cwd});
  EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
  if (ignores_case) {
    EXPECT_EQ(check.out,
              std::string(kBanner) + " \xFE Reading control file [VELOK.CTL].\n \xFE Check done: no problems.\n");
  } else {
    EXPECT_EQ(check.out,
              std::string(kBanner) +
                  " \xFE Reading control file [VELOK.CTL].\n"
                  "  Warning: the control file VELOK.CTL is found only ignoring case, as velok.ctl.\n"
                  "  Warning: log velok.log is found only ignoring case, as VELOK.LOG (LogFile, line 1).\n"
                  "  Warning: user file ra/USERS.BBS is found only ignoring case, as RA/USERS.BBS "
                  "(UserBbsPath, line 2).\n"
                  "  Warning: report velok.lst is found only ignoring case, as VELOK.LST (ListFile, line 3).\n"
                  "  Warning: raise notice template text\\up.tpl is found only ignoring case, as "
                  "TEXT/UP.TPL (UpSecurityFile, line 9).\n"
                  "  Warning: lowering notice template Text/Down.Tpl is found only ignoring case, as "
                  "TEXT/DOWN.TPL (DownSecurityFile, line 11).\n"
                  "  Warning: JAM base file msgbase\\velokup.jhr is found only ignoring case, as "
                  "MSGBASE/VELOKUP.JHR (UpSecurityJAM, line 8).\n"
                  "  Warning: JAM base file msgbase\\velokup.jdt is found only ignoring case, as "
                  "MSGBASE/VELOKUP.JDT (UpSecurityJAM, line 8).\n"
                  "  Warning: JAM base file msgbase\\velokup.jdx is found only ignoring case, as "
                  "MSGBASE/VELOKUP.JDX (UpSecurityJAM, line 8).\n"
                  "  Warning: JAM base file msgbase\\velokup.jlr is found only ignoring case, as "
                  "MSGBASE/VELOKUP.JLR (UpSecurityJAM, line 8).\n"
                  "  Warning: JAM base file MsgBase/VelokDn.jhr is found only ignoring case, as "
                  "MSGBASE/VELOKDN.JHR (DownSecurityJAM, line 10).\n"
                  "  Warning: JAM base file MsgBase/VelokDn.jdt is found only ignoring case, as "
                  "MSGBASE/VELOKDN.JDT (DownSecurityJAM, line 10).\n"
                  "  Warning: JAM base file MsgBase/VelokDn.jdx is found only ignoring case, as "
                  "MSGBASE/VELOKDN.JDX (DownSecurityJAM, line 10).\n"
                  "  Warning: JAM base file MsgBase/VelokDn.jlr is found only ignoring case, as "
                  "MSGBASE/VELOKDN.JLR (DownSecurityJAM, line 10).\n"
                  "  Warning: bulletin template text/topcall.tpl is found only ignoring case, as "
                  "TEXT/TOPCALL.TPL (SortFile, line 12).\n"
                  "  Warning: bulletin topcall.bbs is found only ignoring case, as TOPCALL.BBS (SortFile, "
                  "line 12).\n"
                  " \xFE Check done: no problems, 16 warnings.\n");
  }
  EXPECT_EQ(check.err, "");

  // The night makes the lowering base's .jdt and .jdx, in its header file's
  // case, and no file of another case beside any of the board's own.
  const std::set<std::string> names = NamesUnder(board, at);
  fs::remove(board.PathOf(at + "MSGBASE/VELOKDN.JDT"));
  fs::remove(board.PathOf(at + "MSGBASE/VELOKDN.JDX"));
  const RunResult night = board.Run(kVelok, {}, {.cwd = cwd});
  EXPECT_EQ(night.exit_code, 0) << night.out << night.err;
  EXPECT_EQ(night.err, "");
  EXPECT_EQ(NamesUnder(board, at), names);
  EXPECT_EQ(U16At(board.Read(at + "RA/USERS.BBS"), 450), 30);
  EXPECT_EQ(U16At(board.Read(at + "RA/USERS.BBS"), kRecordSize + 450), 10);
  for (const char* base : {"MSGBASE/VELOKUP", "MSGBASE/VELOKDN"}) {
    SCOPED_TRACE(base);
    const std::string b = at + base;
    EXPECT_EQ(board.Read(b + ".JDX").size(), 8u);
    EXPECT_EQ(U32At(board.Read(b + ".JHR"), 12), 1u);  // one active message
    EXPECT_EQ(CheckJamBase(board.Read(b + ".JHR"), board.Read(b + ".JDT"), board.Read(b + ".JDX")),
              std::vector<std::string>{});
  }
  const std::string log = board.Read(at + "VELOK.LOG");
  EXPECT_EQ(log.rfind("earlier night\r\n", 0), 0u);
  EXPECT_NE(log.find("    Post Message in 'msgbase\\velokup'.\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("    Post Message in 'MsgBase/VelokDn'.\r\n"), std::string::npos) << log;
  EXPECT_NE(board.Read(at + "VELOK.LST"), "old report\r\n");
  EXPECT_EQ(board.Read(at + "TOPCALL.BBS"), "Top callers\r\n");
}

TEST(DosBoard, UpperCaseNamesPassTheCheckAndTakeTheNight) {
  Board board;
  if (!KeepsCase(board, "")) GTEST_SKIP() << "the test folder " << board.Dir() << " ignores case";
  WriteDosBoard(board, "");
  ExpectDosBoardWorks(board, "");
}

// The same on a tmpfs, where the machine lets the test mount one.
TEST(DosBoard, UpperCaseNamesOnATmpfs) {
  Board board;
  const ScopedTmpfs tmpfs(board.PathOf("tmpfs"), 1024);
  if (!tmpfs.Mounted()) GTEST_SKIP() << tmpfs.Reason();
  WriteDosBoard(board, "tmpfs/");
  ExpectDosBoardWorks(board, "tmpfs/");
}

// On a file system that ignores case itself (a tmpfs mounted with casefold,
// its folder marked to fold case), where the machine offers one.
TEST(DosBoard, UpperCaseNamesInAFolderThatIgnoresCase) {
  Board board;
  const ScopedTmpfs tmpfs(board.PathOf("tmpfs"), 1024, "casefold");
  if (!tmpfs.Mounted()) GTEST_SKIP() << "no case-insensitive file system here: " << tmpfs.Reason();
  board.MakeDir("tmpfs/board");
  // The empty folder is marked to fold case (chattr +F).
  const int fd = ::open(board.PathOf("tmpfs/board").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  int flags = 0;
  bool folded = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (folded) {
    flags |= FS_CASEFOLD_FL;
    folded = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  const std::string why = std::strerror(errno);
  ::close(fd);
  if (!folded) GTEST_SKIP() << "the tmpfs folder cannot be made to fold case: " << why;
  if (KeepsCase(board, "tmpfs/board/")) GTEST_SKIP() << "the casefold tmpfs folder keeps case apart";
  WriteDosBoard(board, "tmpfs/board/");
  ExpectDosBoardWorks(board, "tmpfs/board/", true);
}

}  // namespace
}  // namespace velok::test
