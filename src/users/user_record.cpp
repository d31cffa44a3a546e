#include "users/user_record.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "bytes.h"
#include "platform/host.h"

namespace velok {
namespace {

// UnpackString into |text|, whose room is kept: the walk decodes every
// record into the same UserRecord.
void AssignUnpacked(std::string& text, std::span<const std::uint8_t> field, std::size_t max_length) {
  if (field.empty()) {
    text.clear();
    return;
  }
  const char* chars = reinterpret_cast<const char*>(field.data() + 1);
  const std::size_t length = std::min<std::size_t>({field[0], max_length, field.size() - 1});
  // The name is a terminated string wherever it is used: a zero byte ends it.
  const void* zero = std::memchr(chars, 0, length);
  text.assign(chars, zero != nullptr ? static_cast<std::size_t>(static_cast<const char*>(zero) - chars) : length);
}

}  // namespace

void DecodeUserRecord(UserRecord& r) {
  using namespace user_layout;
  const std::span<const std::uint8_t> b = r.Raw;
  AssignUnpacked(r.Name, b.subspan(kName, kNameMax + 1), kNameMax);
  std::copy_n(b.begin() + kFlags, 4, r.Flags.begin());
  r.Credit         = LoadI32(b, kCredit);
  r.MessagesPosted = LoadU16(b, kMessagesPosted);
  r.Security       = LoadU16(b, kSecurity);
  r.Calls          = LoadI32(b, kCalls);
  r.Uploads        = LoadI32(b, kUploads);
  r.Downloads      = LoadI32(b, kDownloads);
  r.UploadKb       = LoadI32(b, kUploadKb);
  r.DownloadKb     = LoadI32(b, kDownloadKb);
}

void SetSecurity(UserRecord& r, std::uint16_t security) {
  r.Security = security;
  StoreU16(r.Raw, user_layout::kSecurity, security);
}

std::string UnpackString(std::span<const std::uint8_t> field, std::size_t max_length) {
  std::string text;
  AssignUnpacked(text, field, max_length);
  return text;
}

bool UserFieldText(char field, const UserRecord& r, std::string& text) {
  switch (field) {
    case 'N': text = r.Name; return true;
    case 'S': text = std::to_string(r.Security); return true;
    case 'A': text = std::to_string(r.MessagesPosted); return true;
    case 'B': text = std::to_string(r.Calls); return true;
    case 'C': text = std::to_string(r.Uploads); return true;
    case 'D': text = std::to_string(r.Downloads); return true;
    case 'E': text = std::to_string(r.UploadKb); return true;
    case 'F': text = std::to_string(r.DownloadKb); return true;
    case 'G': text = std::to_string(r.Credit); return true;
    default: return false;
  }
}

struct UserFile::Impl {
  platform::File file;
  std::int64_t record_start = 0;  // where the record last read by the walk starts
};

UserFile::UserFile() : impl_(std::make_unique<Impl>()) {}
UserFile::~UserFile() = default;

bool UserFile::Open(const std::string& path) {
  path_ = path;
  return impl_->file.Open(path, platform::OpenMode::kReadWriteExisting);
}

void UserFile::Close() { impl_->file.Close(); }

bool UserFile::IsFile(const std::string& path) const {
  const std::optional<platform::FileIdentity> open = impl_->file.Identify();
  return open && platform::IdentifyFile(path) == open;
}

ReadResult UserFile::ReadNext(UserRecord& r) {
  impl_->record_start = impl_->file.Tell();
  std::size_t got = 0;
  if (!impl_->file.Read(r.Raw, got)) return ReadResult::kError;
  if (got < user_layout::kSize) return ReadResult::kEnd;
  DecodeUserRecord(r);
  return ReadResult::kRecord;
}

// Only the two Security bytes are written: a running node may have changed
// any other field of the record since it was read. A board that packed the
// file meanwhile may have cut the record off; writing then would extend the
// file with zeros up to the two bytes, so nothing is written unless the
// record is still whole. The bytes are flushed at once, so they are in the
// file before the user's notice says so.
bool UserFile::RewriteRecord(const UserRecord& r) {
  platform::File& f = impl_->file;
  const std::int64_t record_end = impl_->record_start + static_cast<std::int64_t>(user_layout::kSize);
  if (f.Size() < record_end) return false;
  std::array<std::uint8_t, 2> bytes{};
  StoreU16(bytes, 0, r.Security);
  return f.WriteAt(impl_->record_start + static_cast<std::int64_t>(user_layout::kSecurity), bytes) && f.Flush();
}

bool UserFile::ReadByNumber(std::int64_t record_number, UserRecord& r) {
  if (record_number < 0) return false;
  const std::int64_t offset = record_number * static_cast<std::int64_t>(user_layout::kSize);
  std::size_t got = 0;
  if (!impl_->file.ReadAt(offset, r.Raw, got) || got < user_layout::kSize) return false;
  DecodeUserRecord(r);
  return true;
}

}  // namespace velok
