// The POSIX host: file descriptors, open-file-description locks for the JAM
// base lock, /proc/self/exe for the program's own path, backslashes taken as
// separators.
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <thread>
#include <vector>

#include "platform/host.h"
#include "platform/host_calls.h"

namespace velok::platform {
namespace {

// Every file is opened without waiting: a FIFO with no writer would hold an
// input's open forever, and one with no reader an output's; such an output
// fails at once instead (ENXIO). An input is then checked on its descriptor:
// only a regular file passes, and on a regular file the no-wait flag changes
// nothing (reads and writes wait for the disk all the same), so it is left
// set. An output that opened waits again in its writes, so a FIFO log with
// a slow reader loses nothing.
int OpenDescriptor(const std::string& host_path, OpenMode mode) {
  int flags = 0;
  bool input = true;
  switch (mode) {
    case OpenMode::kRead: flags = O_RDONLY; break;
    case OpenMode::kReadWriteExisting: flags = O_RDWR; break;
    case OpenMode::kAppendRegular: flags = O_WRONLY | O_CREAT | O_APPEND; break;
    case OpenMode::kAppend: flags = O_WRONLY | O_CREAT | O_APPEND; input = false; break;
    case OpenMode::kCreateTruncate: flags = O_WRONLY | O_CREAT | O_TRUNC; input = false; break;
  }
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
    return -1;
  }
  return fd;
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

// Open-file-description locks conflict with the classic fcntl locks that the
// board's other programs take, and belong to this open file, not the process.
bool SetByte0Lock(int fd, bool lock) {
  struct flock lk {};
  lk.l_type = lock ? F_WRLCK : F_UNLCK;
  lk.l_whence = SEEK_SET;
  lk.l_start = 0;
  lk.l_len = 1;
  return ::fcntl(fd, F_OFD_SETLK, &lk) == 0;
}

std::optional<FileIdentity> DescriptorIdentity(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::nullopt;
  return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

std::optional<FileIdentity> PathIdentity(const std::string& host_path) {
  struct stat st {};
  if (::stat(host_path.c_str(), &st) != 0) return std::nullopt;
  return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

bool PathExists(const std::string& host_path) {
  struct stat st {};
  return ::stat(host_path.c_str(), &st) == 0;
}

// The effective ids decide, as they do for an open; a folder needs search
// permission as well to have files created in it.
PathInfo PathInfoOf(const std::string& host_path) {
  PathInfo info;
  struct stat st {};
  if (::stat(host_path.c_str(), &st) != 0) return info;
  info.Kind = S_ISREG(st.st_mode) ? PathKind::kFile : S_ISDIR(st.st_mode) ? PathKind::kFolder : PathKind::kOther;
  const int wanted = info.Kind == PathKind::kFolder ? W_OK | X_OK : W_OK;
  info.Writable = ::faccessat(AT_FDCWD, host_path.c_str(), wanted, AT_EACCESS) == 0;
  return info;
}

}  // namespace

// The host's calls, the seam every File and path question goes through.
constinit internal::HostCalls internal::g_host_calls = {
    .OpenDescriptor = OpenDescriptor,
    .ReadDescriptor = ReadDescriptor,
    .WriteDescriptor = WriteDescriptor,
    .ReadDescriptorAt = ReadDescriptorAt,
    .SeekDescriptor = SeekDescriptor,
    .DescriptorSize = DescriptorSize,
    .TruncateDescriptor = TruncateDescriptor,
    .CloseDescriptor = CloseDescriptor,
    .SetByte0Lock = SetByte0Lock,
    .DescriptorIdentity = DescriptorIdentity,
    .PathExists = PathExists,
    .PathIdentity = PathIdentity,
    .PathInfoOf = PathInfoOf,
};

bool FileExists(const std::string& path) { return internal::g_host_calls.PathExists(HostPath(path)); }

std::optional<FileIdentity> IdentifyFile(const std::string& path) {
  return internal::g_host_calls.PathIdentity(HostPath(path));
}

PathInfo QueryPath(const std::string& path) { return internal::g_host_calls.PathInfoOf(HostPath(path)); }

// A write past the file-size limit raises SIGXFSZ, which would end the run
// in the middle of a JAM append; ignored, the write fails with EFBIG and the
// append is undone like any other failed write.
void PrepareProcess() { ::signal(SIGXFSZ, SIG_IGN); }

char HostSeparator() { return '/'; }

std::string_view ManualPointer() { return "man velok (and man velok.ctl for the control file)"; }

std::string HostPath(std::string_view configured) {
  std::string path(configured);
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return path;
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
  std::tm tm {};
  ::localtime_r(&t, &tm);
  return tm;
}

}  // namespace internal

std::uint32_t LocalSecondsSince1970() {
  std::tm tm = LocalNow();
  return static_cast<std::uint32_t>(::timegm(&tm));
}

void SleepMilliseconds(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace velok::platform
