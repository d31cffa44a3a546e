// The POSIX host: file descriptors, open-file-description locks for the JAM
// base lock, /proc/self/exe for the program's own path, backslashes taken as
// separators, names found in any case.
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bytes.h"
#include "platform/file.h"
#include "platform/host_calls.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/text_streams.h"

namespace velok::platform {
namespace {

// Names in any case. A board's files were named on DOS or Windows, where
// names ignore case (MSGBASE/VELOKUP.JHR, Templates/TopCall.tpl), and the
// control file names them as the sysop remembers them. So a path that is not
// there as written is looked up part by part: each folder or file name that
// its folder does not hold as written is replaced by the one entry of that
// folder equal to it ignoring the case of A-Z. With no such entry, or two or
// more (TOPCALL.TPL and TopCall.tpl, neither written so), that part and the
// rest stay as written: the path is missing, and a file made there takes the
// name as written. Only a path not found as written is looked up, so a board
// whose names match costs nothing more.

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (FoldAZ(static_cast<std::uint8_t>(a[i])) != FoldAZ(static_cast<std::uint8_t>(b[i]))) return false;
  }
  return true;
}

// The one entry of |folder| equal to |name| ignoring case, or nullopt.
std::optional<std::string> OnlyEntryLike(const std::string& folder, std::string_view name) {
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return std::nullopt;
  std::optional<std::string> found;
  bool several = false;
  while (const dirent* entry = ::readdir(dir)) {
    if (!SameIgnoringCase(entry->d_name, name)) continue;
    if (found) {
      several = true;
      break;
    }
    found = entry->d_name;
  }
  ::closedir(dir);
  if (several) return std::nullopt;
  return found;
}

// |host_path| with every part that is not there as written replaced as the
// rule above says; separators, "." and ".." stay as they are.
std::string FindPath(const std::string& host_path) {
  struct stat st {};
  if (host_path.empty() || ::lstat(host_path.c_str(), &st) == 0 || errno != ENOENT) return host_path;
  std::string found;
  std::size_t at = 0;
  while (at <= host_path.size()) {
    std::size_t end = host_path.find('/', at);
    if (end == std::string::npos) end = host_path.size();
    const std::string_view part = std::string_view(host_path).substr(at, end - at);
    if (!part.empty() && part != "." && part != "..") {
      const std::string written = found + std::string(part);
      if (::lstat(written.c_str(), &st) == 0) {
        found = written;
      } else if (errno != ENOENT) {
        return found + host_path.substr(at);
      } else if (const std::optional<std::string> entry = OnlyEntryLike(found, part)) {
        found += *entry;
      } else {
        return found + host_path.substr(at);
      }
    } else {
      found += part;
    }
    if (end == host_path.size()) break;
    found += '/';
    at = end + 1;
  }
  return found;
}

// Every file is opened without waiting: a FIFO with no writer would hold an
// input's open forever, and one with no reader an output's; such an output
// fails at once instead (ENXIO). An input is then checked on its descriptor:
// only a regular file passes, and on a regular file the no-wait flag changes
// nothing (reads and writes wait for the disk all the same), so it is left
// set. An output that opened waits again in its writes, so a FIFO log with
// a slow reader loses nothing. The look that checks an input gives its
// identity too, into |facts|.
int OpenAsWritten(const std::string& host_path, OpenMode mode, bool create, internal::OpenFacts& facts,
                  bool exclusive = false) {
  int flags = 0;
  bool input = true;
  switch (mode) {
    case OpenMode::kRead: flags = O_RDONLY; break;
    case OpenMode::kReadWriteExisting: flags = O_RDWR; break;
    case OpenMode::kAppendRegular: flags = O_WRONLY | O_CREAT | O_APPEND; break;
    case OpenMode::kAppend:
      flags = O_WRONLY | O_CREAT | O_APPEND;
      input = false;
      break;
    case OpenMode::kCreateTruncate:
      flags = O_WRONLY | O_CREAT | O_TRUNC;
      input = false;
      break;
    case OpenMode::kCreateKeep:
      flags = O_WRONLY | O_CREAT;
      input = false;
      break;
  }
  if (!create) flags &= ~O_CREAT;
  if (create && exclusive) flags |= O_EXCL;
  const int fd = ::open(host_path.c_str(), flags | O_NONBLOCK, 0666);
  if (fd < 0) return -1;
  if (!input) {
    const int status = ::fcntl(fd, F_GETFL);
    if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
      ::close(fd);
      return -1;
    }
    return fd;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    errno = EINVAL;  // there, but not a file to open: not to be looked for in another case
    return -1;
  }
  facts.Identity = FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  return fd;
}

// A file that is there, as written or in another case, is opened; only then
// is a missing one created, under the folders as found and the name as
// written. The file is made with O_EXCL, so that |facts.Created| is known:
// a symbolic link to nothing yet gets its file made where it leads, and a
// name that is there after all (made meanwhile) is opened as found, not
// counted as made. POSIX opens share everything: there is no sharing
// violation.
int OpenDescriptor(const std::string& host_path, OpenMode mode, internal::OpenFacts& facts) {
  facts = {};
  const int fd = OpenAsWritten(host_path, mode, false, facts);
  if (fd >= 0 || errno != ENOENT) return fd;
  const std::string found = FindPath(host_path);
  if (found != host_path) {
    const int again = OpenAsWritten(found, mode, false, facts);
    if (again >= 0 || errno != ENOENT) return again;
  }
  const bool creates = mode != OpenMode::kRead && mode != OpenMode::kReadWriteExisting;
  if (!creates) return -1;
  const int made = OpenAsWritten(found, mode, true, facts, true);
  if (made >= 0 || errno != EEXIST) {
    facts.Created = made >= 0;
    return made;
  }
  // A symbolic link to nothing yet: the file is made where it leads.
  const int at_end = OpenAsWritten(FinalPath(found), mode, true, facts, true);
  if (at_end >= 0 || errno != EEXIST) {
    facts.Created = at_end >= 0;
    return at_end;
  }
  return OpenAsWritten(found, mode, true, facts);
}

std::int64_t ReadDescriptor(int fd, std::uint8_t* into, std::size_t n) {
  for (;;) {
    const ssize_t got = ::read(fd, into, n);
    if (got >= 0) return got;
    if (errno != EINTR) return -1;
  }
}

bool WriteDescriptor(int fd, const std::uint8_t* data, std::size_t n) {
  while (n > 0) {
    const ssize_t put = ::write(fd, data, n);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    data += put;
    n -= static_cast<std::size_t>(put);
  }
  return true;
}

std::int64_t ReadDescriptorAt(int fd, std::int64_t offset, std::uint8_t* into, std::size_t n) {
  for (;;) {
    const ssize_t got = ::pread(fd, into, n, static_cast<off_t>(offset));
    if (got >= 0) return got;
    if (errno != EINTR) return -1;
  }
}

// A positioned write leaves the descriptor's offset where it was.
bool WriteDescriptorAt(int fd, std::int64_t offset, const std::uint8_t* data, std::size_t n) {
  while (n > 0) {
    const ssize_t put = ::pwrite(fd, data, n, static_cast<off_t>(offset));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    data += put;
    offset += put;
    n -= static_cast<std::size_t>(put);
  }
  return true;
}

bool SeekDescriptor(int fd, std::int64_t offset) {
  return ::lseek(fd, static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(offset);
}

std::int64_t DescriptorSize(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 ? static_cast<std::int64_t>(st.st_size) : -1;
}

bool TruncateDescriptor(int fd, std::int64_t length) {
  for (;;) {
    if (::ftruncate(fd, static_cast<off_t>(length)) == 0) return true;
    if (errno != EINTR) return false;
  }
}

bool CloseDescriptor(int fd) { return ::close(fd) == 0; }

// A lock of |length| bytes at |offset| from the start, of |type| (F_WRLCK,
// F_UNLCK).
struct flock LockOf(short type, std::int64_t offset, std::int64_t length) {
  struct flock lk {};
  lk.l_type = type;
  lk.l_whence = SEEK_SET;
  lk.l_start = static_cast<off_t>(offset);
  lk.l_len = static_cast<off_t>(length);
  return lk;
}

// Open-file-description locks conflict with the classic fcntl locks that the
// board's other programs take, and belong to this open file, not the process.
bool SetByte0Lock(int fd, bool lock) {
  struct flock lk = LockOf(lock ? F_WRLCK : F_UNLCK, 0, 1);
  return ::fcntl(fd, F_OFD_SETLK, &lk) == 0;
}

// Only EAGAIN and EACCES say that another holder has the bytes; every other
// failure (ENOLCK on a network file system without its lock service,
// EOPNOTSUPP, EINVAL) says that no lock can be had on this file at all.
LockResult TryRangeLock(int fd, std::int64_t offset, std::int64_t length) {
  struct flock lk = LockOf(F_WRLCK, offset, length);
  if (::fcntl(fd, F_OFD_SETLK, &lk) == 0) return LockResult::kTaken;
  return errno == EAGAIN || errno == EACCES ? LockResult::kHeldElsewhere : LockResult::kFailed;
}

// Asks which lock would stand in the way of an exclusive one, taking none;
// that works on a file open for reading only as well.
LockHolder QueryRangeLock(int fd, std::int64_t offset, std::int64_t length) {
  struct flock lk = LockOf(F_WRLCK, offset, length);
  if (::fcntl(fd, F_OFD_GETLK, &lk) != 0) return LockHolder::kUnknown;
  return lk.l_type != F_UNLCK ? LockHolder::kAnother : LockHolder::kNobody;
}

std::optional<std::uint32_t> DescriptorOwner(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::nullopt;
  return static_cast<std::uint32_t>(st.st_uid);
}

std::optional<FileIdentity> DescriptorIdentity(int fd, std::int64_t* size) {
  struct stat st {};
  if (size != nullptr) *size = -1;
  if (::fstat(fd, &st) != 0) return std::nullopt;
  if (size != nullptr) *size = static_cast<std::int64_t>(st.st_size);
  return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// stat(2) of the path, found by the case rule when it is not there as written.
std::optional<struct stat> StatFound(const std::string& host_path) {
  struct stat st {};
  if (::stat(host_path.c_str(), &st) == 0) return st;
  if (errno != ENOENT) return std::nullopt;
  const std::string found = FindPath(host_path);
  if (found == host_path || ::stat(found.c_str(), &st) != 0) return std::nullopt;
  return st;
}

std::optional<FileIdentity> PathIdentity(const std::string& host_path, std::int64_t* size) {
  if (size != nullptr) *size = -1;
  const std::optional<struct stat> st = StatFound(host_path);
  if (!st) return std::nullopt;
  if (size != nullptr) *size = static_cast<std::int64_t>(st->st_size);
  return FileIdentity{static_cast<std::uint64_t>(st->st_dev), static_cast<std::uint64_t>(st->st_ino)};
}

bool PathExists(const std::string& host_path) { return StatFound(host_path).has_value(); }

// The effective ids decide, as they do for an open; a folder needs search
// permission as well to have files created in it.
PathInfo PathInfoOf(const std::string& host_path) {
  PathInfo info;
  struct stat st {};
  std::string path = host_path;
  if (::stat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) return info;
    path = FindPath(host_path);
    if (path == host_path || ::stat(path.c_str(), &st) != 0) return info;
  }
  info.Kind = S_ISREG(st.st_mode) ? PathKind::kFile : S_ISDIR(st.st_mode) ? PathKind::kFolder : PathKind::kOther;
  info.Fifo = S_ISFIFO(st.st_mode);
  info.Owner = static_cast<std::uint32_t>(st.st_uid);
  const int wanted = info.Kind == PathKind::kFolder ? W_OK | X_OK : W_OK;
  info.Writable = ::faccessat(AT_FDCWD, path.c_str(), wanted, AT_EACCESS) == 0;
  info.WriteDenied = !info.Writable && errno == EACCES;
  return info;
}

bool RemoveHostFile(const std::string& host_path) { return ::unlink(host_path.c_str()) == 0; }

void SleepHost(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

// The host's calls, the seam every File and path question goes through.
constinit internal::HostCalls internal::g_host_calls = {
    .OpenDescriptor = OpenDescriptor,
    .ReadDescriptor = ReadDescriptor,
    .WriteDescriptor = WriteDescriptor,
    .ReadDescriptorAt = ReadDescriptorAt,
    .WriteDescriptorAt = WriteDescriptorAt,
    .SeekDescriptor = SeekDescriptor,
    .DescriptorSize = DescriptorSize,
    .TruncateDescriptor = TruncateDescriptor,
    .CloseDescriptor = CloseDescriptor,
    .SetByte0Lock = SetByte0Lock,
    .TryRangeLock = TryRangeLock,
    .QueryRangeLock = QueryRangeLock,
    .DescriptorOwner = DescriptorOwner,
    .DescriptorIdentity = DescriptorIdentity,
    .PathExists = PathExists,
    .PathIdentity = PathIdentity,
    .PathInfoOf = PathInfoOf,
    .RemoveFile = RemoveHostFile,
    .FoundPath = FindPath,
    .Sleep = SleepHost,
};

// The current folder. A folder removed while it is the current one has no
// path any more (getcwd fails); the system still names it, with " (deleted)"
// after its old path, and that is what a message about it can say. Never the
// root folder in its place.
namespace {
std::optional<std::string> CurrentFolder() {
  std::vector<char> cwd(PATH_MAX + 1);
  if (::getcwd(cwd.data(), cwd.size()) != nullptr) return std::string(cwd.data());
  const ssize_t n = ::readlink("/proc/self/cwd", cwd.data(), cwd.size() - 1);
  if (n <= 0 || cwd[0] != '/') return std::nullopt;
  return std::string(cwd.data(), static_cast<std::size_t>(n));
}
}  // namespace

// Each part is looked at as it is reached, so ".." after a link leaves the
// link's target, as the system's own lookup does. Forty links at most, as
// the system allows; past them the rest is taken as written.
std::string FinalPath(const std::string& path) {
  std::string start = FoundPath(path);
  if (start.empty() || start[0] != '/') {
    const std::optional<std::string> cwd = CurrentFolder();
    if (!cwd) return start;  // no folder to start from: taken as written
    start = *cwd + "/" + start;
  }
  std::vector<std::string> todo;  // the parts still to walk, the next one last
  const auto push_parts = [&todo](const std::string& text) {
    std::vector<std::string> parts;
    std::size_t at = 0;
    while (at <= text.size()) {
      const std::size_t end = std::min(text.find('/', at), text.size());
      parts.push_back(text.substr(at, end - at));
      at = end + 1;
    }
    todo.insert(todo.end(), parts.rbegin(), parts.rend());
  };
  push_parts(start);
  std::vector<std::string> done;
  const auto joined = [&done] {
    std::string text;
    for (const std::string& part : done) text += "/" + part;
    return text.empty() ? std::string("/") : text;
  };
  int links = 0;
  bool missing = false;
  while (!todo.empty()) {
    const std::string part = todo.back();
    todo.pop_back();
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!done.empty()) done.pop_back();
      continue;
    }
    const std::string here = joined() + (done.empty() ? "" : "/") + part;
    struct stat st {};
    if (!missing && ::lstat(here.c_str(), &st) != 0) missing = true;
    if (!missing && S_ISLNK(st.st_mode) && links < 40) {
      ++links;
      std::vector<char> target(PATH_MAX + 1);
      const ssize_t n = ::readlink(here.c_str(), target.data(), target.size() - 1);
      if (n > 0) {
        const std::string to(target.data(), static_cast<std::size_t>(n));
        if (to[0] == '/') done.clear();
        push_parts(to);
        continue;
      }
    }
    done.push_back(part);
  }
  return joined();
}

LinkEnd QueryLinkEnd(const std::string& path) {
  const std::string host_path = FoundPath(path);
  struct stat st {};
  if (::lstat(host_path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return LinkEnd::kNone;
  if (::stat(host_path.c_str(), &st) == 0) return LinkEnd::kNone;
  return errno == ELOOP ? LinkEnd::kLoop : errno == ENOENT ? LinkEnd::kDangling : LinkEnd::kNone;
}

// Each link is read as the system follows it: a target without a leading
// '/' is taken from the link's own folder. Stops at the file, at a link that
// cannot be read, and after as many links as the system follows.
std::vector<std::uint32_t> LinkOwners(const std::string& path) {
  constexpr int kLinksFollowed = 40;
  std::vector<std::uint32_t> owners;
  std::string at = FoundPath(path);
  std::vector<char> target(PATH_MAX + 1);
  for (int links = 0; links < kLinksFollowed; ++links) {
    struct stat st {};
    if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    owners.push_back(static_cast<std::uint32_t>(st.st_uid));
    const ssize_t n = ::readlink(at.c_str(), target.data(), target.size() - 1);
    if (n <= 0) break;
    const std::string to(target.data(), static_cast<std::size_t>(n));
    const std::size_t slash = at.rfind('/');
    at = to[0] == '/' || slash == std::string::npos ? to : at.substr(0, slash + 1) + to;
  }
  return owners;
}

// The marks are asked on a descriptor opened for nothing but the question
// (without waiting, so a FIFO cannot hold it); a file system that keeps no
// such marks answers none.
FileMarks QueryFileMarks(const std::string& path) {
  FileMarks marks;
  const int fd = ::open(FoundPath(path).c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return marks;
  int flags = 0;
  if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
    marks.AppendOnly = (flags & FS_APPEND_FL) != 0;
    marks.Immutable = (flags & FS_IMMUTABLE_FL) != 0;
  }
  ::close(fd);
  return marks;
}

bool HostHasDrives() { return false; }

// A write past the file-size limit raises SIGXFSZ, which would end the run
// in the middle of a JAM append; ignored, the write fails with EFBIG and the
// append is undone like any other failed write. A write into a pipe whose
// reader has gone (`velok | head`, a FIFO log whose reader quit) raises
// SIGPIPE, which would end the night between two users with no line said;
// ignored, the write fails with EPIPE: the console drops it, and the log,
// the report or a bulletin reports it as its write failure.
void PrepareProcess() {
  ::signal(SIGXFSZ, SIG_IGN);
  ::signal(SIGPIPE, SIG_IGN);
}

bool StdoutIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

// Each descriptor is checked in turn, so the open of the null device takes
// the lowest free one, the one that is closed.
void OpenClosedStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int null = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (null >= 0 && null != fd) {
      ::dup2(null, fd);
      ::close(null);
    }
  }
}

namespace {

volatile std::sig_atomic_t g_stop_signal = 0;

// The first request is only noted; a second one finds it noted and ends the
// process as the signal would have without this handler.
extern "C" void NoteStopSignal(int signal_number) {
  if (g_stop_signal != 0) {
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
    return;
  }
  g_stop_signal = signal_number;
}

}  // namespace

// SA_RESTART: a read, write or lock call under way when the signal comes
// goes on instead of failing. A signal the program was started ignoring
// stays ignored: a night started under nohup, or in the background by a
// shell, was asked to run through a hangup or a Ctrl-C of the terminal.
void CatchStopRequests() {
  struct sigaction action {};
  action.sa_handler = NoteStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction before {};
    if (::sigaction(signal_number, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
    ::sigaction(signal_number, &action, nullptr);
  }
}

const char* StopRequest() {
  switch (g_stop_signal) {
    case 0: return nullptr;
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return "a signal";
  }
}

char HostSeparator() { return '/'; }

std::string_view ManualPointer() { return "man velok (and man velok.ctl for the control file)"; }

std::string HostPath(std::string_view configured) {
  std::string path;
  AssignHostPath(configured, path);
  return path;
}

void AssignHostPath(std::string_view configured, std::string& out) {
  out.assign(configured);
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
}

std::optional<std::uint32_t> EffectiveUserId() { return static_cast<std::uint32_t>(::geteuid()); }

// getpwuid_r, with a buffer that grows while the entry does not fit (a user
// database on a directory service may hold long entries).
std::optional<std::string> UserName(std::uint32_t uid) {
  const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(suggested > 0 ? static_cast<std::size_t>(suggested) : 1024);
  for (;;) {
    struct passwd entry {};
    struct passwd* found = nullptr;
    const int error = ::getpwuid_r(static_cast<uid_t>(uid), &entry, buf.data(), buf.size(), &found);
    if (error == ERANGE && buf.size() < (std::size_t{1} << 20)) {
      buf.resize(buf.size() * 2);
      continue;
    }
    if (error != 0 || found == nullptr || found->pw_name == nullptr || found->pw_name[0] == '\0') return std::nullopt;
    return std::string(found->pw_name);
  }
}

std::string ProgramPath(const char* argv0) {
  std::vector<char> buf(PATH_MAX + 1);
  const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n > 0) return std::string(buf.data(), static_cast<std::size_t>(n));
  return argv0 != nullptr ? std::string(argv0) : std::string();
}

namespace internal {

std::tm ConvertToLocalTime(std::time_t t) {
  ::tzset();
  std::tm tm{};
  ::localtime_r(&t, &tm);
  return tm;
}

}  // namespace internal

}  // namespace velok::platform
