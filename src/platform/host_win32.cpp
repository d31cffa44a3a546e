// The Windows host: shared streams (_fsopen, denying nothing), LockFile on the
// stream's handle for the JAM base lock, GetModuleFileName for the program's
// own path. The console keeps the C library's text mode.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef NOGDI
#define NOGDI  // its TextOut macro would rename our TextOut
#endif
#include <windows.h>

#include <io.h>
#include <share.h>
#include <time.h>

#include <cstdio>
#include <vector>

#include "platform/host.h"
#include "platform/host_internal.h"

namespace velok::platform {
namespace {

bool IsDirectory(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The operating system's handle under a stdio stream, for the byte locks.
HANDLE StreamHandle(std::FILE* stream) {
  return reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(stream)));
}

}  // namespace

// Shared open: other nodes of the board keep reading and writing the file.
bool File::Open(const std::string& path, OpenMode mode) {
  Close();
  const std::string host_path = HostPath(path);
  if (IsDirectory(host_path)) return false;
  faulted_ = false;
  stream_ = ::_fsopen(host_path.c_str(), internal::ModeString(mode), _SH_DENYNO);
  if (stream_ == nullptr) return false;
  path_ = path;
  return true;
}

bool File::Seek(std::int64_t offset) { return stream_ != nullptr && ::_fseeki64(stream_, offset, SEEK_SET) == 0; }

bool File::SeekEnd() { return stream_ != nullptr && ::_fseeki64(stream_, 0, SEEK_END) == 0; }

std::int64_t File::Tell() {
  if (stream_ == nullptr) return -1;
  return static_cast<std::int64_t>(::_ftelli64(stream_));
}

// The region lock of the handle conflicts with every other handle's lock on
// byte 0, in this process or another node's.
bool File::TryLockByte0() {
  if (stream_ == nullptr) return false;
  const HANDLE handle = StreamHandle(stream_);
  if (handle == INVALID_HANDLE_VALUE) return false;
  return ::LockFile(handle, 0, 0, 1, 0) != 0;
}

bool File::UnlockByte0() {
  if (stream_ == nullptr) return false;
  const HANDLE handle = StreamHandle(stream_);
  if (handle == INVALID_HANDLE_VALUE) return false;
  return ::UnlockFile(handle, 0, 0, 1, 0) != 0;
}

char HostSeparator() { return '\\'; }

// Windows takes both '/' and '\' as separators: a configured path opens as is.
std::string HostPath(std::string_view configured) { return std::string(configured); }

bool FileExists(const std::string& path) {
  return ::GetFileAttributesA(HostPath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// GetModuleFileName cuts a path that does not fit and says so only by filling
// the buffer, so the buffer grows until the path fits.
std::string ProgramPath(const char* argv0) {
  std::vector<char> buf(MAX_PATH + 1);
  for (;;) {
    const DWORD n = ::GetModuleFileNameA(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) break;
    if (n < buf.size()) return std::string(buf.data(), n);
    if (buf.size() >= 32768 * 2) break;
    buf.resize(buf.size() * 2);
  }
  return argv0 != nullptr ? std::string(argv0) : std::string();
}

namespace internal {

std::tm ConvertToLocalTime(std::time_t t) {
  ::_tzset();
  std::tm tm {};
  ::localtime_s(&tm, &t);
  return tm;
}

}  // namespace internal

std::uint32_t LocalSecondsSince1970() {
  std::tm tm = LocalNow();
  return static_cast<std::uint32_t>(::_mkgmtime(&tm));
}

void SleepMilliseconds(int ms) { ::Sleep(ms > 0 ? static_cast<DWORD>(ms) : 0); }

}  // namespace velok::platform
