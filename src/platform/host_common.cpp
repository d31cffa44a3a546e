// The host-independent part of the host layer: buffered files over the
// host's descriptors, the DOS text forms, path parts, the replaceable clock
// and the fault hook.
// host_posix.cpp and host_win32.cpp add what differs per host.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// One buffer per file, taken at its first read or write: a JAM append writes
// each of its pieces with a single write, the walk reads 64 user records with
// one read, and the report and the bulletins go out in pieces of this size.
constexpr std::size_t kBufferSize = 64 * 1024;

// The buffers of closed files, kept for the files opened next: a night opens
// a template and three JAM files for every notice. The slots are plain
// pointers, so they outlive every file, the static ones too.
std::array<std::uint8_t*, 4> g_spare_buffers{};

std::unique_ptr<std::uint8_t[]> TakeBuffer() {
  for (std::uint8_t*& spare : g_spare_buffers) {
    if (spare != nullptr) return std::unique_ptr<std::uint8_t[]>(std::exchange(spare, nullptr));
  }
  return std::make_unique_for_overwrite<std::uint8_t[]>(kBufferSize);
}

void GiveBackBuffer(std::unique_ptr<std::uint8_t[]> buffer) {
  if (!buffer) return;
  for (std::uint8_t*& spare : g_spare_buffers) {
    if (spare == nullptr) {
      spare = buffer.release();
      return;
    }
  }
}

}  // namespace

void SetFaultHook(FaultHook hook) { Hook() = std::move(hook); }

bool FaultInjected(FaultOp op, const std::string& what) { return Faulted(op, what); }

File::~File() { Close(); }

File::File(File&& other) noexcept { *this = std::move(other); }

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
    append_ = other.append_;
    error_ = other.error_;
    buf_ = std::move(other.buf_);
    buffered_ = std::exchange(other.buffered_, Buffered::kNothing);
    buf_at_ = other.buf_at_;
    buf_len_ = std::exchange(other.buf_len_, 0);
    pos_ = other.pos_;
    fd_pos_ = other.fd_pos_;
  }
  return *this;
}

bool File::Open(const std::string& path, OpenMode mode) {
  Close();
  const int fd = internal::OpenDescriptor(HostPath(path), mode);
  if (fd < 0) return false;
  fd_ = fd;
  path_ = path;
  append_ = mode == OpenMode::kAppend || mode == OpenMode::kAppendRegular;
  error_ = false;
  buffered_ = Buffered::kNothing;
  buf_len_ = 0;
  pos_ = 0;
  fd_pos_ = append_ ? -1 : 0;
  return true;
}

// The descriptor's offset is moved only when it is not already where the
// next read or write goes, so reading on or writing on costs no seek.
bool File::SyncOffset(std::int64_t at) {
  if (fd_pos_ == at) return true;
  if (!internal::SeekDescriptor(fd_, at)) {
    fd_pos_ = -1;
    return false;
  }
  fd_pos_ = at;
  return true;
}

std::int64_t File::ReadAtPosition(std::uint8_t* into, std::size_t n) {
  const std::int64_t got = SyncOffset(pos_) ? internal::ReadDescriptor(fd_, into, n) : -1;
  if (got < 0) {
    error_ = true;
    fd_pos_ = -1;
    return -1;
  }
  fd_pos_ += got;
  return got;
}

// Reads the next piece of the file into the buffer at the position.
bool File::Fill() {
  if (!buf_) buf_ = TakeBuffer();
  buffered_ = Buffered::kNothing;
  buf_len_ = 0;
  const std::int64_t got = ReadAtPosition(buf_.get(), kBufferSize);
  if (got < 0) return false;
  buffered_ = Buffered::kRead;
  buf_at_ = pos_;
  buf_len_ = static_cast<std::size_t>(got);
  return true;
}

void File::DropReadBuffer() {
  if (buffered_ != Buffered::kRead) return;
  buffered_ = Buffered::kNothing;
  buf_len_ = 0;
}

// Passes the bytes waiting in the buffer to the system. They are dropped
// when that fails, so a later flush or close never writes them after all.
bool File::WriteBuffered() {
  if (buffered_ != Buffered::kWrite) return true;
  const bool ok = (append_ || SyncOffset(buf_at_)) && internal::WriteDescriptor(fd_, buf_.get(), buf_len_);
  fd_pos_ = ok && !append_ ? buf_at_ + static_cast<std::int64_t>(buf_len_) : -1;
  buffered_ = Buffered::kNothing;
  buf_len_ = 0;
  if (!ok) error_ = true;
  return ok;
}

bool File::ReadSome(std::span<std::uint8_t> buf, std::size_t& got) {
  got = 0;
  if (!WriteBuffered()) return false;
  while (got < buf.size()) {
    if (buffered_ == Buffered::kRead) {
      const std::int64_t from = pos_ - buf_at_;
      if (from >= 0 && static_cast<std::size_t>(from) < buf_len_) {
        const std::size_t n = std::min(buf_len_ - static_cast<std::size_t>(from), buf.size() - got);
        std::memcpy(buf.data() + got, buf_.get() + from, n);
        got += n;
        pos_ += static_cast<std::int64_t>(n);
        continue;
      }
      DropReadBuffer();
    }
    const std::size_t want = buf.size() - got;
    if (want >= kBufferSize) {
      const std::int64_t n = ReadAtPosition(buf.data() + got, want);
      if (n < 0) return false;
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
      pos_ += n;
      continue;
    }
    if (!Fill()) return false;
    if (buf_len_ == 0) break;
  }
  return true;
}

bool File::Read(std::span<std::uint8_t> buf, std::size_t& got) {
  got = 0;
  if (fd_ < 0) return false;
  if (Faulted(FaultOp::kRead, path_)) return !(error_ = true);
  return ReadSome(buf, got);
}

int File::GetByte() {
  if (fd_ < 0) return -1;
  if (Faulted(FaultOp::kRead, path_)) {
    error_ = true;
    return -1;
  }
  if (buffered_ == Buffered::kRead) {
    const std::int64_t from = pos_ - buf_at_;
    if (from >= 0 && static_cast<std::size_t>(from) < buf_len_) {
      ++pos_;
      return buf_[static_cast<std::size_t>(from)];
    }
  }
  std::uint8_t byte = 0;
  std::size_t got = 0;
  if (!ReadSome(std::span<std::uint8_t>(&byte, 1), got) || got == 0) return -1;
  return byte;
}

bool File::Write(std::span<const std::uint8_t> data) {
  if (fd_ < 0) return false;
  if (Faulted(FaultOp::kWrite, path_)) return !(error_ = true);
  if (data.empty()) return true;
  DropReadBuffer();
  if (buffered_ == Buffered::kWrite && buf_len_ + data.size() > kBufferSize && !WriteBuffered()) return false;
  if (data.size() >= kBufferSize) {
    const bool ok = (append_ || SyncOffset(pos_)) && internal::WriteDescriptor(fd_, data.data(), data.size());
    fd_pos_ = ok && !append_ ? pos_ + static_cast<std::int64_t>(data.size()) : -1;
    if (!ok) return !(error_ = true);
    pos_ += static_cast<std::int64_t>(data.size());
    return true;
  }
  if (buffered_ != Buffered::kWrite) {
    if (!buf_) buf_ = TakeBuffer();
    buffered_ = Buffered::kWrite;
    buf_at_ = pos_;
    buf_len_ = 0;
  }
  std::memcpy(buf_.get() + buf_len_, data.data(), data.size());
  buf_len_ += data.size();
  pos_ += static_cast<std::int64_t>(data.size());
  return true;
}

bool File::Write(std::string_view data) {
  return Write(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
}

bool File::ReadAt(std::int64_t offset, std::span<std::uint8_t> buf, std::size_t& got) {
  got = 0;
  if (fd_ < 0 || offset < 0) return false;
  if (Faulted(FaultOp::kRead, path_)) return !(error_ = true);
  if (!WriteBuffered()) return false;
  fd_pos_ = -1;  // a positioned read may move the descriptor's offset
  while (got < buf.size()) {
    const std::int64_t n = internal::ReadDescriptorAt(fd_, offset + static_cast<std::int64_t>(got),
                                                      buf.data() + got, buf.size() - got);
    if (n < 0) return !(error_ = true);
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

// A plain write at the offset, not a positioned one: the descriptor's offset
// usually is there already or is needed there next.
bool File::WriteAt(std::int64_t offset, std::span<const std::uint8_t> data) {
  if (fd_ < 0 || offset < 0 || append_) return false;
  if (Faulted(FaultOp::kWrite, path_)) return !(error_ = true);
  if (!WriteBuffered()) return false;
  if (!SyncOffset(offset) || !internal::WriteDescriptor(fd_, data.data(), data.size())) {
    fd_pos_ = -1;
    return !(error_ = true);
  }
  const std::int64_t end = offset + static_cast<std::int64_t>(data.size());
  fd_pos_ = end;
  if (buffered_ == Buffered::kRead) {
    const std::int64_t from = std::max(offset, buf_at_);
    const std::int64_t to = std::min(end, buf_at_ + static_cast<std::int64_t>(buf_len_));
    if (from < to) {
      std::memcpy(buf_.get() + (from - buf_at_), data.data() + (from - offset), static_cast<std::size_t>(to - from));
    }
  }
  return true;
}

bool File::Seek(std::int64_t offset) {
  if (fd_ < 0 || offset < 0 || !WriteBuffered()) return false;
  pos_ = offset;
  return true;
}

bool File::SeekEnd() {
  if (fd_ < 0 || !WriteBuffered()) return false;
  const std::int64_t end = internal::DescriptorSize(fd_);
  if (end < 0) return false;
  DropReadBuffer();
  pos_ = end;
  return true;
}

std::int64_t File::Tell() {
  if (fd_ < 0) return -1;
  return append_ ? Size() : pos_;
}

std::int64_t File::Size() {
  if (fd_ < 0 || !WriteBuffered()) return -1;
  return internal::DescriptorSize(fd_);
}

bool File::Truncate(std::int64_t length) {
  if (fd_ < 0 || length < 0) return false;
  const bool flushed = WriteBuffered();
  DropReadBuffer();
  return internal::TruncateDescriptor(fd_, length) && flushed;
}

bool File::Flush() {
  if (fd_ < 0) return false;
  if (Faulted(FaultOp::kFlush, path_)) return !(error_ = true);
  return WriteBuffered();
}

bool File::TryLockByte0() { return fd_ >= 0 && internal::SetByte0Lock(fd_, true); }

bool File::UnlockByte0() { return fd_ >= 0 && internal::SetByte0Lock(fd_, false); }

std::optional<FileIdentity> File::Identify() const {
  if (fd_ < 0) return std::nullopt;
  return internal::DescriptorIdentity(fd_);
}

bool File::Close() {
  if (fd_ < 0) return true;
  const bool flushed = WriteBuffered();
  const bool faulted = Faulted(FaultOp::kClose, path_);
  const bool closed = internal::CloseDescriptor(std::exchange(fd_, -1));
  buffered_ = Buffered::kNothing;
  buf_len_ = 0;
  GiveBackBuffer(std::move(buf_));
  return flushed && closed && !faulted;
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

// Without a fault hook the file is read a piece at a time and the piece is
// translated in place; with one, every character is read on its own, so the
// hook still sees each read Get makes.
std::size_t TextIn::GetSome(std::span<std::uint8_t> into) {
  std::size_t count = 0;
  if (Hook()) {
    while (count < into.size()) {
      const int c = Get();
      if (c < 0) break;
      into[count++] = static_cast<std::uint8_t>(c);
    }
    return count;
  }
  while (count < into.size() && !ended_) {
    const std::size_t want = into.size() - count;
    std::size_t got = 0;
    const bool read = file_.Read(into.subspan(count), got);
    const std::size_t end = count + got;
    for (std::size_t i = count; i < end; ++i) {
      const std::uint8_t c = into[i];
      if (c == '\r') continue;
      if (c == 0x1A) {
        ended_ = true;
        break;
      }
      into[count++] = c;
    }
    // A read comes back short only at the end of the file.
    if (!ended_ && (!read || got < want)) {
      ended_ = true;
      failed_ = file_.HadError();
    }
  }
  return count;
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
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t lf = text.find('\n', at);
    if (lf == std::string_view::npos) {
      out.append(text.substr(at));
      break;
    }
    out.append(text.substr(at, lf - at));
    out.append("\r\n");
    at = lf + 1;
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
