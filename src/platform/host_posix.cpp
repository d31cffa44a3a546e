// The POSIX host: open-file-description locks for the JAM base lock,
// /proc/self/exe for the program's own path, backslashes taken as separators.
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <thread>
#include <vector>

#include "platform/host.h"
#include "platform/host_internal.h"

namespace velok::platform {
namespace {

bool SetByte0Lock(std::FILE* stream, short type) {
  if (stream == nullptr) return false;
  struct flock lk {};
  lk.l_type = type;
  lk.l_whence = SEEK_SET;
  lk.l_start = 0;
  lk.l_len = 1;
  return ::fcntl(::fileno(stream), F_OFD_SETLK, &lk) == 0;
}

}  // namespace

// Shared open: POSIX denies other processes nothing.
bool File::Open(const std::string& path, OpenMode mode) {
  Close();
  const std::string host_path = HostPath(path);
  struct stat st {};
  if (::stat(host_path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return false;
  faulted_ = false;
  stream_ = std::fopen(host_path.c_str(), internal::ModeString(mode));
  if (stream_ == nullptr) return false;
  path_ = path;
  return true;
}

bool File::Seek(std::int64_t offset) {
  return stream_ != nullptr && ::fseeko(stream_, static_cast<off_t>(offset), SEEK_SET) == 0;
}

bool File::SeekEnd() { return stream_ != nullptr && ::fseeko(stream_, 0, SEEK_END) == 0; }

std::int64_t File::Tell() {
  if (stream_ == nullptr) return -1;
  return static_cast<std::int64_t>(::ftello(stream_));
}

// Open-file-description locks conflict with the classic fcntl locks that the
// board's other programs take, and belong to this stream, not the process.
bool File::TryLockByte0() { return SetByte0Lock(stream_, F_WRLCK); }

bool File::UnlockByte0() { return SetByte0Lock(stream_, F_UNLCK); }

char HostSeparator() { return '/'; }

std::string HostPath(std::string_view configured) {
  std::string path(configured);
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return path;
}

bool FileExists(const std::string& path) {
  struct stat st {};
  return ::stat(HostPath(path).c_str(), &st) == 0;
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
