// The host-independent part of the host layer: streams over the C library,
// the DOS text forms, path parts, the replaceable clock and the fault hook.
// host_posix.cpp and host_win32.cpp add what differs per host.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

#include "platform/host.h"
#include "platform/host_internal.h"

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

class SystemClock final : public Clock {
 public:
  std::time_t Now() const override { return std::time(nullptr); }
};

const SystemClock kSystemClock;
const Clock* g_clock = &kSystemClock;

// The last conversion to local time. Reading the zone costs a look at the
// zone file every time, and the walk asks for the local time once per user:
// a second and a TZ value already converted are answered from here, so the
// time is still read from the clock at every call and a change of TZ still
// takes effect at once.
struct LocalTimeCache {
  bool valid = false;
  std::time_t at = 0;
  std::optional<std::string> tz;  // TZ as it was, or none when it was unset
  std::tm tm{};
};

LocalTimeCache& LastLocalTime() {
  static LocalTimeCache cache;
  return cache;
}

bool SameTz(const std::optional<std::string>& kept, const char* tz) {
  if (tz == nullptr) return !kept.has_value();
  return kept.has_value() && *kept == tz;
}

}  // namespace

namespace internal {

const char* ModeString(OpenMode mode) {
  switch (mode) {
    case OpenMode::kRead: return "rb";
    case OpenMode::kReadWriteExisting: return "r+b";
    case OpenMode::kAppend: return "ab";
    case OpenMode::kCreateTruncate: return "wb";
  }
  return "rb";
}

}  // namespace internal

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

std::int64_t File::Size() {
  const std::int64_t here = Tell();
  if (here < 0 || !SeekEnd()) return -1;
  const std::int64_t end = Tell();
  if (!Seek(here)) return -1;
  return end;
}

bool File::Flush() {
  if (stream_ == nullptr || Faulted(FaultOp::kWrite, path_)) return false;
  return std::fflush(stream_) == 0;
}

bool File::HadError() const { return faulted_ || (stream_ != nullptr && std::ferror(stream_) != 0); }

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

// The stream underneath is untranslated on every host, so each LF gets its CR
// exactly once.
bool TextOut::Write(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16 + 2);
  for (const char c : text) {
    if (c == '\n') out.push_back('\r');
    out.push_back(c);
  }
  return file_.Write(out);
}

// The console streams keep the C library's own mode: untranslated on POSIX,
// text mode (each LF as CR LF) on Windows.
void WriteStdout(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

void WriteStderr(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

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

void SetClock(const Clock* clock) { g_clock = clock != nullptr ? clock : &kSystemClock; }

std::time_t Now() { return g_clock->Now(); }

std::tm LocalTime(std::time_t t) {
  LocalTimeCache& cache = LastLocalTime();
  const char* tz = std::getenv("TZ");
  if (!cache.valid || cache.at != t || !SameTz(cache.tz, tz)) {
    cache.tm = internal::ConvertToLocalTime(t);
    cache.at = t;
    cache.tz = tz != nullptr ? std::optional<std::string>(tz) : std::nullopt;
    cache.valid = true;
  }
  return cache.tm;
}

std::tm LocalNow() { return LocalTime(Now()); }

// The program never sets a locale, so the C locale's English names are used.
std::string FormatTime(const char* format, const std::tm& tm) {
  char buf[128];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  const std::size_t n = std::strftime(buf, sizeof buf, format, &tm);
#pragma GCC diagnostic pop
  return std::string(buf, n);
}

}  // namespace velok::platform
