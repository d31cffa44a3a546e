// The buffered file over the host's descriptors, and the pool of its buffers.
// Every descriptor call goes through the host's table (host_calls.h).
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/file.h"
#include "platform/host_calls.h"
#include "platform/paths.h"

namespace velok::platform {
namespace {

const internal::HostCalls& Calls() { return internal::g_host_calls; }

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

File::~File() { Close(); }

bool File::Open(const std::string& path, OpenMode mode) {
  Close();
  // The host's form of the path, in room kept from open to open: a night
  // opens four files for every notice.
  static std::string host_path;
  AssignHostPath(path, host_path);
  internal::OpenFacts facts;
  const int fd = Calls().OpenDescriptor(host_path, mode, facts);
  refused_by_sharing_ = fd < 0 && facts.SharingViolation;
  if (fd < 0) return false;
  fd_ = fd;
  created_ = facts.Created;
  opened_identity_ = facts.Identity;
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
  if (!Calls().SeekDescriptor(fd_, at)) {
    fd_pos_ = -1;
    return false;
  }
  fd_pos_ = at;
  return true;
}

std::int64_t File::ReadAtPosition(std::uint8_t* into, std::size_t n) {
  const std::int64_t got = SyncOffset(pos_) ? Calls().ReadDescriptor(fd_, into, n) : -1;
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
  buf_ends_file_ = buf_len_ < kBufferSize;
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
  const bool ok = (append_ || SyncOffset(buf_at_)) && Calls().WriteDescriptor(fd_, buf_.get(), buf_len_);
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
      // A buffer that a short read filled ends where the file ended: the
      // read stops there instead of asking the system again for nothing.
      if (buf_ends_file_ && static_cast<std::size_t>(from) == buf_len_) break;
      DropReadBuffer();
    }
    const std::size_t want = buf.size() - got;
    if (want >= kBufferSize) {
      const std::int64_t n = ReadAtPosition(buf.data() + got, want);
      if (n < 0) return false;
      got += static_cast<std::size_t>(n);
      pos_ += n;
      if (static_cast<std::size_t>(n) < want) break;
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
  if (internal::FileFails(FaultOp::kRead, path_)) return !(error_ = true);
  return ReadSome(buf, got);
}

int File::GetByte() {
  if (fd_ < 0) return -1;
  if (internal::FileFails(FaultOp::kRead, path_)) {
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
  if (internal::FileFails(FaultOp::kWrite, path_)) return !(error_ = true);
  if (data.empty()) return true;
  DropReadBuffer();
  if (buffered_ == Buffered::kWrite && buf_len_ + data.size() > kBufferSize && !WriteBuffered()) return false;
  if (data.size() >= kBufferSize) {
    const bool ok = (append_ || SyncOffset(pos_)) && Calls().WriteDescriptor(fd_, data.data(), data.size());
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
  if (internal::FileFails(FaultOp::kRead, path_)) return !(error_ = true);
  if (!WriteBuffered()) return false;
  fd_pos_ = -1;  // a positioned read may move the descriptor's offset
  while (got < buf.size()) {
    const std::size_t want = buf.size() - got;
    const std::int64_t n =
        Calls().ReadDescriptorAt(fd_, offset + static_cast<std::int64_t>(got), buf.data() + got, want);
    if (n < 0) return !(error_ = true);
    got += static_cast<std::size_t>(n);
    if (static_cast<std::size_t>(n) < want) break;  // the end of the file
  }
  return true;
}

// One positioned write: no seek before it, and the bytes are out of the
// program's buffers when it returns.
bool File::WriteAt(std::int64_t offset, std::span<const std::uint8_t> data) {
  if (fd_ < 0 || offset < 0 || append_) return false;
  if (internal::FileFails(FaultOp::kWrite, path_)) return !(error_ = true);
  if (!WriteBuffered()) return false;
  fd_pos_ = -1;  // a positioned write may move the descriptor's offset
  if (!Calls().WriteDescriptorAt(fd_, offset, data.data(), data.size())) return !(error_ = true);
  const std::int64_t end = offset + static_cast<std::int64_t>(data.size());
  if (buffered_ == Buffered::kRead) {
    const std::int64_t buf_end = buf_at_ + static_cast<std::int64_t>(buf_len_);
    const std::int64_t from = std::max(offset, buf_at_);
    const std::int64_t to = std::min(end, buf_end);
    if (from < to) {
      std::memcpy(buf_.get() + (from - buf_at_), data.data() + (from - offset), static_cast<std::size_t>(to - from));
    }
    if (end > buf_end) buf_ends_file_ = false;  // the file may go on past the buffer now
  }
  return true;
}

std::int64_t File::Tell() {
  if (fd_ < 0) return -1;
  return append_ ? Size() : pos_;
}

std::int64_t File::Size() {
  if (fd_ < 0 || !WriteBuffered()) return -1;
  return Calls().DescriptorSize(fd_);
}

bool File::Truncate(std::int64_t length) {
  if (fd_ < 0 || length < 0) return false;
  const bool flushed = WriteBuffered();
  DropReadBuffer();
  return Calls().TruncateDescriptor(fd_, length) && flushed;
}

bool File::Flush() {
  if (fd_ < 0) return false;
  if (internal::FileFails(FaultOp::kFlush, path_)) return !(error_ = true);
  return WriteBuffered();
}

bool File::TryLockByte0() { return fd_ >= 0 && Calls().SetByte0Lock(fd_, true); }

bool File::UnlockByte0() { return fd_ >= 0 && Calls().SetByte0Lock(fd_, false); }

LockHolder File::QueryByte0Lock() { return QueryRangeLock(0, 1); }

LockResult File::TryLockRange(std::int64_t offset, std::int64_t length) {
  return fd_ >= 0 ? Calls().TryRangeLock(fd_, offset, length) : LockResult::kFailed;
}

LockHolder File::QueryRangeLock(std::int64_t offset, std::int64_t length) {
  return fd_ >= 0 ? Calls().QueryRangeLock(fd_, offset, length) : LockHolder::kUnknown;
}

std::optional<std::uint32_t> File::OwnerId() { return fd_ >= 0 ? Calls().DescriptorOwner(fd_) : std::nullopt; }

std::optional<FileIdentity> File::Identify(std::int64_t& size) {
  size = -1;
  if (fd_ < 0 || !WriteBuffered()) return std::nullopt;
  return Calls().DescriptorIdentity(fd_, &size);
}

bool File::Close() {
  if (fd_ < 0) return true;
  const bool flushed = WriteBuffered();
  const bool faulted = internal::FileFails(FaultOp::kClose, path_);
  const bool closed = Calls().CloseDescriptor(std::exchange(fd_, -1));
  opened_identity_.reset();
  buffered_ = Buffered::kNothing;
  buf_len_ = 0;
  GiveBackBuffer(std::move(buf_));
  return flushed && closed && !faulted;
}

}  // namespace velok::platform
