// The host-independent part of the host layer: streams over the C library,
// the DOS text forms, path parts, the replaceable clock and the fault hook.
// host_posix.cpp and host_win32.cpp add what differs per host.
#include <algorithm>
#include <cstdio>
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

MemoryFiles* g_memory_files = nullptr;

}  // namespace

// The position may lie past the end, as with a seek of the host: a write
// there fills the gap with zero bytes.
struct File::Memory {
  std::shared_ptr<std::string> bytes;
  std::size_t at = 0;
  bool readable = false;
  bool writable = false;
  bool append = false;
  bool failed = false;

  bool Read(std::span<std::uint8_t> buf, std::size_t& got) {
    if (!readable) return !(failed = true);
    if (at >= bytes->size()) return true;  // at or past the end: nothing to read
    got = std::min(buf.size(), bytes->size() - at);
    std::copy_n(bytes->begin() + static_cast<std::ptrdiff_t>(at), got, buf.begin());
    at += got;
    return true;
  }

  bool Write(std::span<const std::uint8_t> data) {
    if (!writable) return !(failed = true);
    if (append) at = bytes->size();
    if (bytes->size() < at + data.size()) bytes->resize(at + data.size(), '\0');
    std::copy(data.begin(), data.end(), bytes->begin() + static_cast<std::ptrdiff_t>(at));
    at += data.size();
    return true;
  }
};

void MemoryFiles::Put(const std::string& path, std::string_view bytes) {
  files_[HostPath(path)] = std::make_shared<std::string>(bytes);
}

const std::string* MemoryFiles::Find(const std::string& path) const {
  const auto found = files_.find(HostPath(path));
  return found == files_.end() ? nullptr : found->second.get();
}

void MemoryFiles::Remove(const std::string& path) { files_.erase(HostPath(path)); }

void SetMemoryFiles(MemoryFiles* files) { g_memory_files = files; }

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

MemoryFiles* InstalledMemoryFiles() { return g_memory_files; }

}  // namespace internal

bool File::OpenMemory(const std::string& path, OpenMode mode) {
  auto& files = g_memory_files->files_;
  const std::string key = HostPath(path);
  auto found = files.find(key);
  if (found == files.end()) {
    if (mode == OpenMode::kRead || mode == OpenMode::kReadWriteExisting) return false;
    found = files.emplace(key, std::make_shared<std::string>()).first;
  }
  auto memory = std::make_unique<Memory>();
  memory->bytes = found->second;
  memory->readable = mode == OpenMode::kRead || mode == OpenMode::kReadWriteExisting;
  memory->writable = mode != OpenMode::kRead;
  memory->append = mode == OpenMode::kAppend;
  if (mode == OpenMode::kCreateTruncate) memory->bytes->clear();
  if (memory->append) memory->at = memory->bytes->size();
  faulted_ = false;
  memory_ = std::move(memory);
  path_ = path;
  return true;
}

bool File::SeekMemory(std::int64_t offset, bool from_end) {
  const std::int64_t to = from_end ? static_cast<std::int64_t>(memory_->bytes->size()) : offset;
  if (to < 0) return false;
  memory_->at = static_cast<std::size_t>(to);
  return true;
}

std::int64_t File::TellMemory() const { return static_cast<std::int64_t>(memory_->at); }

void SetFaultHook(FaultHook hook) { Hook() = std::move(hook); }

File::File() = default;
File::~File() { Close(); }

File::File(File&& other) noexcept
    : stream_(std::exchange(other.stream_, nullptr)),
      memory_(std::move(other.memory_)),
      path_(std::move(other.path_)),
      faulted_(other.faulted_) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    Close();
    stream_ = std::exchange(other.stream_, nullptr);
    memory_ = std::move(other.memory_);
    path_ = std::move(other.path_);
    faulted_ = other.faulted_;
  }
  return *this;
}

bool File::Read(std::span<std::uint8_t> buf, std::size_t& got) {
  got = 0;
  if (!IsOpen()) return false;
  if (Faulted(FaultOp::kRead, path_)) return !(faulted_ = true);
  if (memory_) return memory_->Read(buf, got);
  got = std::fread(buf.data(), 1, buf.size(), stream_);
  return got == buf.size() || !std::ferror(stream_);
}

int File::GetByte() {
  if (!IsOpen()) return -1;
  if (Hook() && Faulted(FaultOp::kRead, path_)) {
    faulted_ = true;
    return -1;
  }
  if (memory_) {
    std::uint8_t byte = 0;
    std::size_t got = 0;
    return memory_->Read(std::span<std::uint8_t>(&byte, 1), got) && got == 1 ? byte : -1;
  }
  return std::fgetc(stream_);
}

bool File::Write(std::span<const std::uint8_t> data) {
  if (!IsOpen()) return false;
  if (Faulted(FaultOp::kWrite, path_)) return !(faulted_ = true);
  if (data.empty()) return true;
  if (memory_) return memory_->Write(data);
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
  if (!IsOpen() || Faulted(FaultOp::kWrite, path_)) return false;
  return memory_ || std::fflush(stream_) == 0;
}

bool File::HadError() const {
  return faulted_ || (memory_ && memory_->failed) || (stream_ != nullptr && std::ferror(stream_) != 0);
}

bool File::Close() {
  if (!IsOpen()) return true;
  const bool faulted = Faulted(FaultOp::kClose, path_);
  if (memory_) {
    memory_.reset();
    return !faulted;
  }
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
