// The Windows host: shared stdio streams (_fsopen, denying nothing) for
// buffering, LockFile on the stream's handle for the JAM base lock,
// GetModuleFileName for the program's own path, a text-mode console.
#include "platform/host.h"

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
#include <utility>
#include <vector>

namespace velok::platform {
namespace {

FaultHook& Hook() {
  static FaultHook hook;
  return hook;
}

bool Faulted(FaultOp op, const std::string& path) {
  const FaultHook& hook = Hook();
  return hook && hook(op, path);
}

const char* ModeString(OpenMode mode) {
  switch (mode) {
    case OpenMode::kRead: return "rb";
    case OpenMode::kReadWriteExisting: return "r+b";
    case OpenMode::kAppend: return "ab";
    case OpenMode::kCreateTruncate: return "wb";
  }
  return "rb";
}

bool IsDirectory(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The operating system's handle under a stdio stream, for the byte locks.
HANDLE StreamHandle(std::FILE* stream) {
  return reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(stream)));
}

class SystemClock final : public Clock {
 public:
  std::time_t Now() const override { return std::time(nullptr); }
};

const Clock*& CurrentClock() {
  static const SystemClock system_clock;
  static const Clock* clock = &system_clock;
  return clock;
}

}  // namespace

void SetFaultHook(FaultHook hook) { Hook() = std::move(hook); }

File::~File() { Close(); }

File::File(File&& other) noexcept
    : stream_(std::exchange(other.stream_, nullptr)), path_(std::move(other.path_)), faulted_(other.faulted_) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    Close();
    stream_ = std::exchange(other.stream_, nullptr);
    path_ = std::move(other.path_);
    faulted_ = other.faulted_;
  }
  return *this;
}

// Shared open: other nodes of the board keep reading and writing the file.
bool File::Open(const std::string& path, OpenMode mode) {
  Close();
  const std::string host_path = HostPath(path);
  if (IsDirectory(host_path)) return false;
  faulted_ = false;
  stream_ = ::_fsopen(host_path.c_str(), ModeString(mode), _SH_DENYNO);
  if (stream_ == nullptr) return false;
  path_ = path;
  return true;
}

bool File::Read(std::span<std::uint8_t> buf, std::size_t& got) {
  got = 0;
  if (stream_ == nullptr) return false;
  if (Faulted(FaultOp::kRead, path_)) return !(faulted_ = true);
  got = std::fread(buf.data(), 1, buf.size(), stream_);
  return got == buf.size() || !std::ferror(stream_);
}

int File::GetByte() {
  if (stream_ == nullptr) return -1;
  if (Hook() && Faulted(FaultOp::kRead, path_)) {
    faulted_ = true;
    return -1;
  }
  return std::fgetc(stream_);
}

bool File::Write(std::span<const std::uint8_t> data) {
  if (stream_ == nullptr) return false;
  if (Faulted(FaultOp::kWrite, path_)) return !(faulted_ = true);
  if (data.empty()) return true;
  return std::fwrite(data.data(), 1, data.size(), stream_) == data.size();
}

bool File::Write(std::string_view data) {
  return Write(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
}

bool File::Seek(std::int64_t offset) {
  return stream_ != nullptr && ::_fseeki64(stream_, offset, SEEK_SET) == 0;
}

bool File::SeekEnd() { return stream_ != nullptr && ::_fseeki64(stream_, 0, SEEK_END) == 0; }

std::int64_t File::Tell() {
  if (stream_ == nullptr) return -1;
  return static_cast<std::int64_t>(::_ftelli64(stream_));
}

std::int64_t File::Size() {
  if (stream_ == nullptr) return -1;
  const std::int64_t here = ::_ftelli64(stream_);
  if (here < 0 || ::_fseeki64(stream_, 0, SEEK_END) != 0) return -1;
  const std::int64_t end = ::_ftelli64(stream_);
  if (::_fseeki64(stream_, here, SEEK_SET) != 0) return -1;
  return end;
}

bool File::Flush() {
  if (stream_ == nullptr || Faulted(FaultOp::kWrite, path_)) return false;
  return std::fflush(stream_) == 0;
}

bool File::HadError() const { return faulted_ || (stream_ != nullptr && std::ferror(stream_) != 0); }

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

bool File::Close() {
  if (stream_ == nullptr) return true;
  const bool faulted = Faulted(FaultOp::kClose, path_);
  const bool ok = std::fclose(stream_) == 0;
  stream_ = nullptr;
  return ok && !faulted;
}

bool TextIn::Open(const std::string& path) {
  ended_ = false;
  failed_ = false;
  return file_.Open(path, OpenMode::kRead);
}

int TextIn::Get() {
  while (!ended_) {
    const int c = file_.GetByte();
    if (c < 0) {
      ended_ = true;
      failed_ = file_.HadError();
      break;
    }
    if (c == '\r') continue;
    if (c == 0x1A) {
      ended_ = true;
      break;
    }
    return c;
  }
  return -1;
}

void TextIn::Close() { file_.Close(); }

bool TextOut::Open(const std::string& path, bool append) {
  return file_.Open(path, append ? OpenMode::kAppend : OpenMode::kCreateTruncate);
}

// The stream underneath is untranslated, so each LF gets its CR exactly once.
bool TextOut::Write(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16 + 2);
  for (const char c : text) {
    if (c == '\n') out.push_back('\r');
    out.push_back(c);
  }
  return file_.Write(out);
}

// The console streams keep the C library's text mode: each LF reaches the
// console as CR LF, as every Windows program writes it.
void WriteStdout(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

void WriteStderr(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

char HostSeparator() { return '\\'; }

// Windows takes both '/' and '\' as separators: a configured path opens as is.
std::string HostPath(std::string_view configured) { return std::string(configured); }

PathParts SplitPath(std::string_view path) {
  PathParts parts;
  if (path.size() >= 2 && path[1] == ':' &&
      ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'))) {
    parts.Drive = std::string(path.substr(0, 2));
    path.remove_prefix(2);
  }
  std::size_t name_at = 0;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (IsSeparator(path[i])) name_at = i + 1;
  }
  parts.Dir = std::string(path.substr(0, name_at));
  const std::string_view file = path.substr(name_at);
  const std::size_t dot = file.rfind('.');
  if (dot == std::string_view::npos) {
    parts.Name = std::string(file);
  } else {
    parts.Name = std::string(file.substr(0, dot));
    parts.Ext = std::string(file.substr(dot));
  }
  return parts;
}

std::string JoinPath(const PathParts& parts) { return parts.Drive + parts.Dir + parts.Name + parts.Ext; }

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

void SetClock(const Clock* clock) {
  static const SystemClock system_clock;
  CurrentClock() = clock != nullptr ? clock : &system_clock;
}

std::time_t Now() { return CurrentClock()->Now(); }

std::tm LocalTime(std::time_t t) {
  ::_tzset();
  std::tm tm {};
  ::localtime_s(&tm, &t);
  return tm;
}

std::tm LocalNow() { return LocalTime(Now()); }

std::uint32_t LocalSecondsSince1970() {
  std::tm tm = LocalNow();
  return static_cast<std::uint32_t>(::_mkgmtime(&tm));
}

// The program never sets a locale, so the C locale's English names are used.
std::string FormatTime(const char* format, const std::tm& tm) {
  char buf[128];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  const std::size_t n = std::strftime(buf, sizeof buf, format, &tm);
#pragma GCC diagnostic pop
  return std::string(buf, n);
}

void SleepMilliseconds(int ms) { ::Sleep(ms > 0 ? static_cast<DWORD>(ms) : 0); }

}  // namespace velok::platform
