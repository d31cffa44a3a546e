/*
 * Gives each test a temporary folder holding a control file, user records, templates and message
 * bases, runs the program in it and hands back what it printed and wrote. A run goes through
 * Start, which forks a child with captured output, and Finish, which waits for it, reads the
 * capture and deletes it; Run joins the two, and a test that must act while the program runs calls
 * them separately. HeldLock and DeniedPath put obstacles in the program's way and take them down
 * in their destructors. The remaining functions build the console, log and record bytes that tests
 * compare with or feed in.
 */
#include "support/board.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/jam_reader.h"

namespace velok::test {
namespace {

// A file that can't be opened reads as empty, so a missing file and an empty one look alike here;
// Exists tells them apart. WaitForOutput relies on this, as it may look before the child has
// created its output file.
std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::string();
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

// mkdtemp replaces the X characters in place, so tmpl must be a writable string and holds the real
// path afterwards.
Board::Board() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "velok-board-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  dir_ = tmpl;
}

// The error_code overload keeps a failed removal from throwing out of the destructor.
Board::~Board() {
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

std::string Board::PathOf(std::string_view name) const { return dir_ + "/" + std::string(name); }

void Board::WriteCtl(std::string_view lines) const { WriteFile("VELOK.CTL", Crlf(lines)); }

// Records are written back to back, so a user's place in the vector is its record number.
void Board::WriteUsers(const std::vector<UserSpec>& users) const {
  std::string bytes;
  for (const UserSpec& u : users) bytes += UserRecordBytes(u);
  WriteFile("USERS.BBS", bytes);
}

// Builds a large user file cheaply: only the given records are written, at index times
// kRecordSize, and the gaps read as zero bytes. The final size is count records, so an entry at
// count or beyond is cut off.
void Board::WriteSparseUsers(std::size_t count, const std::vector<std::pair<std::size_t, UserSpec>>& users) const {
  const std::string path = PathOf("USERS.BBS");
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (const auto& [at, user] : users) {
      out.seekp(static_cast<std::streamoff>(at * kRecordSize));
      out << UserRecordBytes(user);
    }
    // The inner block closes the stream before resize_file runs; bytes still buffered would
    // otherwise reach the file after its size was set.
    if (!out) throw std::runtime_error("cannot write " + path);
  }
  std::filesystem::resize_file(path, count * kRecordSize);
}

// Creates parent folders as needed, so names such as "notices/up.tpl" work, and replaces an
// existing file.
void Board::WriteFile(std::string_view name, std::string_view bytes) const {
  const std::filesystem::path path = PathOf(name);
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

void Board::MakeDir(std::string_view name) const { std::filesystem::create_directories(PathOf(name)); }

// The values are given by position and must follow the order of the members in JamFiles.
JamFiles JamFilesOf(std::string_view base) {
  const std::string b(base);
  return {b + ".jhr", b + ".jdt", b + ".jdx", b + ".jlr"};
}

// Writes just the header file; the program then meets a base whose text, index and last-read files
// don't exist yet.
void Board::CreateJamBase(std::string_view base, std::uint32_t base_msg_num) const {
  WriteFile(JamFilesOf(base).Header, JamFixedHeader(0x5F000000, 0, 0, 0, base_msg_num));  // creation date
}

void Board::CreateCompleteJamBase(std::string_view base) const {
  CreateJamBase(base);
  const JamFiles files = JamFilesOf(base);
  for (const std::string* file : {&files.Text, &files.Index, &files.LastRead}) WriteFile(*file, "");
}

void Board::WriteNoticeFiles() const {
  WriteFile("notices/up.tpl", "Dear %N,\nyour level rose from %O to %S.\n");
  WriteFile("notices/down.tpl", "Dear %N,\nyour level fell from %O to %S.\n");
  CreateCompleteJamBase("notices/up");
  CreateCompleteJamBase("notices/down");
}

namespace {
// A name of 35 characters or more is kept whole; "Ann Lee" gets 28 spaces.
std::string Padded(std::string_view name) {
  std::string padded(name);
  if (padded.size() < 35) padded.resize(35, ' ');
  return padded;
}
}  // namespace

std::string UserLeft(std::string_view name) { return "    User : " + Padded(name) + " left for the next night.\n"; }

std::string UserMoved(std::string_view name, unsigned from, unsigned to) {
  return "    User : " + Padded(name) + " security " + std::to_string(from) + (to > from ? " upto " : " downto ") +
         std::to_string(to) + ".\n";
}

std::string UserOnline(std::string_view name, int node) {
  return "    User : " + Padded(name) + " online (node " + std::to_string(node) + "), left for the next night.\n";
}

// Each entry is 214 bytes, filled with spaces. The name has its length at byte 0 and its
// characters from 1, the handle its length at 36 and characters from 37, and the line number is at
// 72. That leaves room for 35 characters in each; a longer name would run into the next field.
std::string UsersOnlineBytes(const std::vector<OnlineSpec>& entries) {
  constexpr std::size_t kEntrySize = 214, kHandleAt = 36, kLineAt = 72;
  std::string bytes;
  for (const OnlineSpec& e : entries) {
    std::string entry(kEntrySize, '\x20');
    // A NameLength of 0 or more replaces the length byte alone, while all characters are still
    // stored. This imitates a shortened name with old characters after it.
    const std::size_t length = e.NameLength >= 0 ? static_cast<std::size_t>(e.NameLength) : e.Name.size();
    entry[0] = static_cast<char>(length);
    entry.replace(1, e.Name.size(), e.Name);
    entry[kHandleAt] = static_cast<char>(e.Name.size());  // the handle: the name again
    entry.replace(kHandleAt + 1, e.Name.size(), e.Name);
    entry[kLineAt] = static_cast<char>(e.Line);
    bytes += entry;
  }
  return bytes;
}

void Board::MakeSymlink(std::string_view name, std::string_view target) const {
  std::filesystem::create_symlink(std::string(target), PathOf(name));
}

void Board::MakeFifo(std::string_view name) const {
  if (::mkfifo(PathOf(name).c_str(), 0644) != 0) throw std::runtime_error("mkfifo failed");
}

std::string Board::Read(std::string_view name) const { return ReadWhole(PathOf(name)); }

// Follows links, so a link whose target is missing counts as not there.
bool Board::Exists(std::string_view name) const { return std::filesystem::exists(PathOf(name)); }

// Takes a snapshot keyed by relative path, so that two of them can be compared to show whether a
// run touched anything. lstat describes a link itself, not its target.
BoardState Board::State() const {
  BoardState state;
  auto add = [&state](const std::filesystem::path& path, const std::string& name) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) throw std::runtime_error("cannot lstat " + path.string());
    EntryState& entry = state[name];
    entry.mode = st.st_mode;
    // Nanoseconds reveal a rewrite with identical bytes within the same second.
    entry.mtime_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    // Only regular files are read; opening a FIFO that has no writer would block the test.
    if (S_ISREG(st.st_mode)) entry.contents = ReadWhole(path.string());
    if (S_ISLNK(st.st_mode)) entry.contents = std::filesystem::read_symlink(path).string();
  };
  // The folder itself is an entry too, since its time changes when a name is added or removed in
  // it.
  add(dir_, ".");
  // A link is never descended into, so a link that loops is an entry like
  // any other.
  for (auto it = std::filesystem::recursive_directory_iterator(dir_);
       it != std::filesystem::recursive_directory_iterator(); ++it) {
    if (it->is_symlink()) it.disable_recursion_pending();
    add(it->path(), it->path().lexically_relative(dir_).string());
  }
  return state;
}

RunResult Board::Run(const char* binary, std::vector<std::string> args, const RunOptions& options) const {
  PendingRun run = Start(binary, std::move(args), options);
  return Finish(run);
}

namespace {

// Forks a child whose standard input is /dev/null and whose standard output
// and error go to files of a new capture folder, in |cwd|; the child then runs
// |in_child|, which must not return.
PendingRun ForkCaptured(const std::string& cwd, const std::function<void()>& in_child) {
  // The capture folder lies outside the board, so it appears neither to the program nor in State.
  char capture_dir[] = "/tmp/velok-run-XXXXXX";
  if (::mkdtemp(capture_dir) == nullptr) throw std::runtime_error("mkdtemp failed");
  const std::string out_path = std::string(capture_dir) + "/out";
  const std::string err_path = std::string(capture_dir) + "/err";
  // Text still buffered here would be copied into the child, and the flush in RunInChild would
  // then print it into the captured output.
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    const int in = ::open("/dev/null", O_RDONLY);
    const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // 126 marks a child that could not be set up.
    if (in < 0 || out < 0 || err < 0 || ::chdir(cwd.c_str()) != 0) ::_exit(126);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::close(in);
    ::close(out);
    ::close(err);
    // Start's function comes back only if execvp fails, and the child then ends with 127, as a
    // shell does for a command it can't find.
    in_child();
    ::_exit(127);
  }
  // The caller now owns the child and the capture folder; Finish releases both.
  return PendingRun{pid, capture_dir};
}

}  // namespace

PendingRun Board::Start(const char* binary, std::vector<std::string> args, const RunOptions& options) const {
  std::vector<std::string> argv_strings;
  // The command is built from the outside in: faketime, then the tracer, then the program. An
  // empty fake_time leaves the real clock.
  if (!options.fake_time.empty()) {
    argv_strings = {"faketime", "--exclude-monotonic", "-f", options.fake_time};
  }
  argv_strings.insert(argv_strings.end(), options.tracer.begin(), options.tracer.end());
  argv_strings.emplace_back(binary);
  for (std::string& a : args) argv_strings.push_back(std::move(a));
  // These pointers refer into argv_strings, which must not change from here on. The closing null
  // is what execvp needs to find the end.
  std::vector<char*> argv;
  for (std::string& a : argv_strings) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string cwd = options.cwd.empty() ? dir_ : PathOf(options.cwd);
  // faketime preloads itself ahead of the sanitizer runtime of the dev build.
  const char* asan = std::getenv("ASAN_OPTIONS");
  std::string asan_options = std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0";
  // Leak detection doesn't work in a process that is already being traced.
  if (!options.tracer.empty()) asan_options += ":detect_leaks=0";

  return ForkCaptured(cwd, [&] {
    ::setenv("TZ", options.tz.c_str(), 1);
    ::setenv("ASAN_OPTIONS", asan_options.c_str(), 1);
    // A limit of 0 means none. It also applies to the captured output files. A write beyond it
    // raises SIGXFSZ, which kills the program unless that signal is ignored; then the write fails
    // with EFBIG.
    if (options.file_size_limit != 0) {
      const struct rlimit limit { options.file_size_limit, options.file_size_limit };
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
    }
    // Streams are closed after the redirection, which would otherwise open them again. Ignored
    // signals stay ignored across exec.
    for (const int fd : options.closed_streams) ::close(fd);
    for (const int signal_number : options.ignored_signals) ::signal(signal_number, SIG_IGN);
    ::execvp(argv[0], argv.data());
  });
}

// Tries a real trace of "true", because strace may be missing or tracing forbidden, as in some
// containers. The clock is left alone so that the answer doesn't depend on faketime.
bool StraceCanTrace() {
  RunOptions plain;
  plain.fake_time.clear();
  return Board().Run("strace", {"-qq", "-o", "/dev/null", "true"}, plain).exit_code == 0;
}

// Meant for RunOptions::tracer. For example, call "write" and inject "error=ENOSPC" become
// "inject=write:error=ENOSPC", limited by -P to calls that concern this path.
std::vector<std::string> StraceFault(const std::string& path, std::string_view call, std::string_view inject) {
  return {"strace", "-qq",
          "-o",     "/dev/null",
          "-P",     path,
          "-e",     "trace=" + std::string(call),
          "-e",     "inject=" + std::string(call) + ":" + std::string(inject)};
}

// Looks at least once, even with a timeout of 0. Either result leaves the child unfinished, so
// Finish is still needed.
bool WaitForOutput(const PendingRun& run, std::string_view text, int timeout_ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    if (ReadWhole(run.capture_dir + "/out").find(text) != std::string::npos) return true;
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// An open-file-description lock: it conflicts with the program's locks as a
// classic record lock would, and stays held while this process opens and
// closes the same file elsewhere (a classic lock would go at the first close).
HeldLock::HeldLock(const std::string& path, std::int64_t offset, std::int64_t length)
    : fd_(::open(path.c_str(), O_RDWR | O_CLOEXEC)) {
  // The zero initialization matters: an open-file-description lock requires l_pid to be 0.
  struct flock lk {};
  lk.l_type = F_WRLCK;
  lk.l_whence = SEEK_SET;
  lk.l_start = static_cast<off_t>(offset);
  // A length of 0 locks from the offset to the end of the file, however far it grows.
  lk.l_len = static_cast<off_t>(length);
  // F_OFD_SETLK doesn't wait, so a range already locked leaves held_ false.
  held_ = fd_ >= 0 && ::fcntl(fd_, F_OFD_SETLK, &lk) == 0;
}

HeldLock::~HeldLock() { Release(); }

// Closing the descriptor drops the lock. Setting it to -1 lets the destructor call this again
// after an explicit release.
void HeldLock::Release() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  held_ = false;
}

// Waits first, so that the capture is complete when read. Call it once per run: it sets pid to -1,
// and waitpid would take that as any child.
RunResult Board::Finish(PendingRun& run) {
  int status = 0;
  ::waitpid(run.pid, &status, 0);
  RunResult result;
  result.out = ReadWhole(run.capture_dir + "/out");
  result.err = ReadWhole(run.capture_dir + "/err");
  // Death by a signal becomes 128 plus its number, as in a shell: SIGKILL, 9, gives 137.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::error_code ec;
  std::filesystem::remove_all(run.capture_dir, ec);
  run.pid = -1;
  return result;
}

// Mode bits stop an ordinary user but not root, so root gets a read-only mount instead. If the
// denial can't be set up, unavailable_ holds the reason.
DeniedPath::DeniedPath(std::string path, Deny what) : path_(std::move(path)) {
  struct stat st {};
  if (::stat(path_.c_str(), &st) != 0) throw std::runtime_error("cannot stat " + path_);
  if (::geteuid() != 0) {
    saved_mode_ = st.st_mode & 07777;
    // The bits go for owner, group and others alike: denying write turns 0644 into 0444.
    const mode_t denied = what == Deny::kWrite ? (S_IWUSR | S_IWGRP | S_IWOTH) : (S_IRUSR | S_IRGRP | S_IROTH);
    if (::chmod(path_.c_str(), static_cast<mode_t>(saved_mode_) & ~denied) != 0) {
      unavailable_ = "chmod failed: " + std::string(std::strerror(errno));
    }
    chmodded_ = unavailable_.empty();
    return;
  }
  if (what == Deny::kRead) {
    unavailable_ = "the tests run as root, who reads any file";
    return;
  }
  // Binds the path onto itself. Linux ignores the read-only flag on a first bind mount, hence the
  // separate remount.
  if (::mount(path_.c_str(), path_.c_str(), nullptr, MS_BIND, nullptr) != 0) {
    unavailable_ = "cannot bind-mount as root: " + std::string(std::strerror(errno));
    return;
  }
  // Set before the remount, so the destructor also undoes a bind whose remount failed.
  mounted_ = true;
  if (::mount(nullptr, path_.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
    unavailable_ = "cannot remount read-only: " + std::string(std::strerror(errno));
  }
}

// Must run before the Board is destroyed, because a path that is still mounted can't be removed.
// MNT_DETACH works even while the path is in use.
DeniedPath::~DeniedPath() {
  if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
  if (chmodded_) ::chmod(path_.c_str(), static_cast<mode_t>(saved_mode_));
}

// The function runs in a forked copy of the test, so changes it makes to variables are lost; only
// its output, files and exit code come back.
RunResult Board::RunInChild(const std::function<int()>& run) const {
  PendingRun pending = ForkCaptured(dir_, [&] {
    const int code = run();
    // _exit doesn't flush stdio buffers, so output not flushed here would be missing from the
    // capture.
    std::fflush(nullptr);
    ::_exit(code);
  });
  return Finish(pending);
}

std::string ConsoleOfRun(std::string_view lines) {
  return std::string(kBanner) + kReading + kOpenUsers + std::string(lines) + kShutdown;
}

// Unlike the console, the log has no kReading line.
std::string LogOfRun(std::string_view lines) {
  return std::string(kLogStart) + Crlf(std::string(kOpenUsers) + std::string(lines) + kShutdown);
}

// The text must be exactly |before| and one abort line. Line number and time may be anything of
// the right form, so edits to the program's source don't break tests.
bool EndsWithAbortLine(std::string_view text, std::string_view before, std::string_view source, bool in_log) {
  if (text.substr(0, before.size()) != before) return false;
  std::string name;
  for (const char c : source) {
    // A dot would match any character in the pattern, so "a.cpp" becomes "a\.cpp". Other special
    // characters are not escaped.
    if (c == '.') name += '\\';
    name += c;
  }
  // The abort line itself ends in CR LF, and the log puts another CR before the line feed, hence
  // two there.
  const std::regex line(std::string(in_log ? "\r\n" : "\n") + "Abort: " + name +
                        "\\([0-9]+\\) [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}" +
                        (in_log ? "\r\r\n" : "\r\n"));
  return std::regex_match(std::string(text.substr(before.size())), line);
}

}  // namespace velok::test
