// Fixture builders for the tests: a temporary board directory with its
// control file, user file and JAM bases, and a runner for the built programs.
// Records are built here with their own few lines, not with the production
// codec, so the two cannot share a bug.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/records.h"

namespace velok::test {

inline constexpr const char* kVelok = VELOK_BIN;
inline constexpr const char* kVelok16 = VELOK16_BIN;

// Lines every run of velok prints, with the Board's frozen clock.
// The version is the build's own (VELOK_VERSION); the tests that spell the
// program's identifier out pin it.
inline constexpr char kBanner[] =
    "VELOK " VELOK_VERSION ", Velokeeper\n             Copyright (C) The Velokeeper authors\n";
inline constexpr char kReading[] = " \xFE Reading control file [VELOK.CTL].\n";  // never in the log
inline constexpr char kShutdown[] = " \xFE VELOK " VELOK_VERSION " shutdown.\n\n";
inline constexpr char kLogStart[] =
    " ------ Tue Dec 22 10:00:00 2026 ------\r\n \xFE VELOK " VELOK_VERSION " fire up.\r\n";
// The user file's open line for a board whose UserBbsPath is ".", and the
// line that starts the walk.
inline constexpr char kOpenUsers[] = " \xFE Open RemoteAccess database file [./USERS.BBS].\n";
inline constexpr char kProcessing[] = " \xFE Processing....\n";

// Standard output of a velok run on such a board whose run prints |lines|
// between the open line and the shutdown (banner, reading line, open line,
// |lines|, shutdown), and the log it leaves (opening lines, the same lines
// from the open line on with CR LF).
std::string ConsoleOfRun(std::string_view lines);
std::string LogOfRun(std::string_view lines);

// Control-file lines of notices that can all be posted, for a board whose
// test is about something else: a night whose notices cannot be made holds
// every user it would move. Board::WriteNoticeFiles writes what they name.
inline constexpr char kNoticeCtl[] =
    "UpSecurityJAM notices/up\nUpSecurityFile notices/up.tpl\n"
    "DownSecurityJAM notices/down\nDownSecurityFile notices/down.tpl\n";
inline constexpr char kPostUp[] = "    Post Message in 'notices/up'.\n";
inline constexpr char kPostDown[] = "    Post Message in 'notices/down'.\n";

// The lines of a night whose control file sets no notice template (log,
// then standard error, after the user file's open line).
inline constexpr char kNoticesNotSet[] =
    " ! No raise notice can be posted (UpSecurityFile is not set): those users are left for the next night.\n"
    " ! No lowering notice can be posted (DownSecurityFile is not set): those users are left for the next night.\n";

// "    User : <name padded to 35> left for the next night.\n", and the same
// for a user online at |node|.
std::string UserLeft(std::string_view name);
// "    User : <name padded to 35> security <from> upto|downto <to>.\n".
std::string UserMoved(std::string_view name, unsigned from, unsigned to);
std::string UserOnline(std::string_view name, int node);

// A USERON.BBS entry: the name (empty: a free node) and the node number.
struct OnlineSpec {
  std::string Name;
  std::uint8_t Line = 0;
  int NameLength = -1;  // the Name length byte; -1: the name's own length
};
// The 214 bytes of each entry, back to back, written with their own few
// lines (Name at 0, Handle at 36, Line at 72, the rest 0x20 filler).
std::string UsersOnlineBytes(const std::vector<OnlineSpec>& entries);

// True when |text| is |before| followed by exactly one abort line naming
// |source| (for example "VELOK.CPP"); in the log every LF of the line is CR LF.
bool EndsWithAbortLine(std::string_view text, std::string_view before, std::string_view source, bool in_log);

struct RunResult {
  std::string out;
  std::string err;
  int exit_code = -1;
};

struct RunOptions {
  // The frozen wall clock of the run (faketime); empty: the real clock.
  std::string fake_time = "2026-12-22 10:00:00";
  std::string tz = "UTC";
  std::string cwd;  // relative to the board; empty: the board itself
  // A tracer put right in front of the program (strace ...), behind faketime,
  // so it sees the program only; the leak checker of the dev build cannot
  // run under a tracer and is turned off.
  std::vector<std::string> tracer = {};
  // The child's file-size limit in bytes (RLIMIT_FSIZE); 0: unchanged.
  std::uint64_t file_size_limit = 0;
  // Standard streams (0, 1, 2) the program starts with closed, as a
  // scheduler without streams starts it. Only with the real clock: faketime
  // would open files of its own in their place.
  std::vector<int> closed_streams = {};
  // Signals the program starts with ignored, as nohup or a shell's
  // background job starts it.
  std::vector<int> ignored_signals = {};
};

// True when strace is installed and may trace here (a container may deny
// ptrace), for the runs that trace the program or inject faults into it.
bool StraceCanTrace();

// A tracer (RunOptions::tracer) that fails the |call| system calls on the
// file at |path| as |inject| says ("error=EIO:when=1"), tracing only |call|.
std::vector<std::string> StraceFault(const std::string& path, std::string_view call, std::string_view inject);

// A run started but not yet waited for (Board::Start, Board::Finish).
struct PendingRun {
  int pid = -1;
  std::string capture_dir;
};

// Waits until the standard output of |run| so far holds |text|; false when
// it did not within |timeout_ms|.
bool WaitForOutput(const PendingRun& run, std::string_view text, int timeout_ms = 20000);

// A lock held by this process the way another program of the board holds
// one: an exclusive lock of |length| bytes at |offset| of |path|, on an open
// file of its own. Released by Release or the destructor.
class HeldLock {
 public:
  HeldLock(const std::string& path, std::int64_t offset, std::int64_t length = 1);
  ~HeldLock();
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;
  bool Held() const { return held_; }
  void Release();

 private:
  int fd_ = -1;
  bool held_ = false;
};

// One entry of a board as a run may leave it: its kind and permission bits,
// modification time and contents (the bytes of a file, the target of a
// symbolic link; nothing for a folder or a FIFO).
struct EntryState {
  std::uint32_t mode = 0;
  std::int64_t mtime_ns = 0;
  std::string contents;
  bool operator==(const EntryState&) const = default;
};
// Every entry under a folder by its relative path, links not followed.
using BoardState = std::map<std::string, EntryState>;

// The four files of the JAM base |base| (no extension), as the fixtures
// name them.
struct JamFiles {
  std::string Header, Text, Index, LastRead;  // .jhr, .jdt, .jdx, .jlr
};
JamFiles JamFilesOf(std::string_view base);

class Board {  // a temporary board directory, removed by the destructor
 public:
  Board();
  ~Board();
  Board(const Board&) = delete;
  Board& operator=(const Board&) = delete;

  const std::string& Dir() const { return dir_; }
  std::string PathOf(std::string_view name) const;
  void WriteCtl(std::string_view lines) const;  // LF in the test, CR LF on disk
  void WriteUsers(const std::vector<UserSpec>& users) const;
  // A USERS.BBS of |count| zero records (a sparse file) with |users| placed
  // at their record numbers.
  void WriteSparseUsers(std::size_t count, const std::vector<std::pair<std::size_t, UserSpec>>& users) const;
  void WriteFile(std::string_view name, std::string_view bytes) const;  // exact bytes; makes folders
  void MakeDir(std::string_view name) const;
  // A JAM base with only its 1024-byte fixed header (JamFiles' Header); no
  // .jdt, no .jdx.
  void CreateJamBase(std::string_view base, std::uint32_t base_msg_num = 1) const;
  // A JAM base as a board keeps it: that header and an empty .jdt, .jdx and .jlr.
  void CreateCompleteJamBase(std::string_view base) const;
  // The templates and the two bases kNoticeCtl names.
  void WriteNoticeFiles() const;
  void MakeFifo(std::string_view name) const;
  void MakeSymlink(std::string_view name, std::string_view target) const;
  std::string Read(std::string_view name) const;  // exact bytes; empty when missing
  bool Exists(std::string_view name) const;
  // Every entry of the board, the board folder itself included as ".".
  BoardState State() const;
  RunResult Run(const char* binary, std::vector<std::string> args = {}, const RunOptions& options = {}) const;
  // Run in two halves, so a test can keep several runs going at once.
  PendingRun Start(const char* binary, std::vector<std::string> args = {}, const RunOptions& options = {}) const;
  static RunResult Finish(PendingRun& run);
  // Runs |run| in a child process started in the board's folder, with the
  // standard streams captured: the exit code is what |run| returns or what
  // the child exits with (an abort). For the run's fault paths, which only
  // the host layer's fault hook reaches, with the test's clock and hook.
  RunResult RunInChild(const std::function<int()>& run) const;

 private:
  std::string dir_;
};

// Keeps a file or folder from being written (kWrite) or read (kRead) for the
// guard's lifetime, leaving its bytes, mode and time as they are: a read-only
// bind mount as root (root writes whatever the mode says), else its
// permission bits cleared and put back. Declare it after its Board.
class DeniedPath {
 public:
  enum class Deny { kWrite, kRead };
  DeniedPath(std::string path, Deny what);
  ~DeniedPath();
  DeniedPath(const DeniedPath&) = delete;
  DeniedPath& operator=(const DeniedPath&) = delete;
  // Empty when the denial is in force, else why it is not (for GTEST_SKIP).
  const std::string& Unavailable() const { return unavailable_; }

 private:
  std::string path_;
  std::string unavailable_;
  bool mounted_ = false;
  std::uint32_t saved_mode_ = 0;
  bool chmodded_ = false;
};

}  // namespace velok::test
