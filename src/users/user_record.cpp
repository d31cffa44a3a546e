#include "users/user_record.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "bytes.h"
#include "platform/file.h"
#include "platform/paths.h"

namespace velok {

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

void DecodeUserRecord(UserRecord& r) {
  using namespace user_layout;
  const std::span<const std::uint8_t> b = r.Raw;
  AssignUnpacked(r.Name, b.subspan(kName, kNameMax + 1), kNameMax);
  // clang-format off: one aligned line per field, in table order
  r.Attribute = b[kAttribute];
  r.Attribute2 = b[kAttribute2];
  std::copy_n(b.begin() + kFlags, 4, r.Flags.begin());
  r.Credit = LoadI32(b, kCredit);
  r.MessagesPosted = LoadU16(b, kMessagesPosted);
  r.Security = LoadU16(b, kSecurity);
  r.Calls = LoadI32(b, kCalls);
  r.Uploads = LoadI32(b, kUploads);
  r.Downloads = LoadI32(b, kDownloads);
  r.UploadKb = LoadI32(b, kUploadKb);
  r.DownloadKb = LoadI32(b, kDownloadKb);
  // clang-format on
}

void SetSecurity(UserRecord& r, std::uint16_t security) {
  r.Security = security;
  StoreU16(r.Raw, user_layout::kSecurity, security);
}

bool UserFieldText(char field, const UserRecord& r, std::string& text) {
  if (field == 'N') {
    text = r.Name;
  } else if (field == 'S') {
    text = std::to_string(r.Security);
  } else if (const int statistic = StatisticIndex(field); statistic >= 0) {
    text = std::to_string(UserStatistic(statistic, r));
  } else {
    return false;
  }
  return true;
}

// The bytes of a record that say whose it is and at which level: a record
// whose bytes there differ from what the walk read is not the walk's any more.
constexpr std::size_t kNameFieldSize = user_layout::kNameMax + 1;
constexpr std::size_t kSecuritySize = 2;

struct UserFile::Impl {
  platform::File file;
  std::int64_t record_start = 0;  // where the record last read by the walk starts
  // That record's Name field and Security bytes as the walk read them.
  std::array<std::uint8_t, kNameFieldSize> name_read{};
  std::array<std::uint8_t, kSecuritySize> security_read{};
  // The user file's path as found (the case rule), asked at the first
  // write-back, so each later look at the name is one question of the host.
  std::optional<std::string> found_path;
};

std::string UserFilePath(const std::string& user_bbs_path) {
  std::string path = user_bbs_path;
  if (path.empty() || !platform::IsSeparator(path.back())) path.push_back(platform::HostSeparator());
  return path + "USERS.BBS";
}

NightLock NightLockOn(const std::string& path) {
  platform::File file;
  if (!file.Open(path, platform::OpenMode::kRead)) return NightLock::kFree;
  switch (file.QueryRangeLock(kNightLockOffset, 1)) {
    case platform::LockHolder::kNobody: return NightLock::kFree;
    case platform::LockHolder::kAnother: return NightLock::kHeldByANight;
    case platform::LockHolder::kUnknown: break;
  }
  return NightLock::kCannotLock;
}

UserFile::UserFile() : impl_(std::make_unique<Impl>()) {}
UserFile::~UserFile() = default;

bool UserFile::Open(const std::string& path) {
  path_ = path;
  return impl_->file.Open(path, platform::OpenMode::kReadWriteExisting);
}

void UserFile::Close() { impl_->file.Close(); }

// A file system that keeps no locks cannot keep two nights apart: run on
// anyway, both would post every notice.
NightLock UserFile::LockForNight() {
  switch (impl_->file.TryLockRange(kNightLockOffset, 1)) {
    case platform::LockResult::kTaken: return NightLock::kFree;
    case platform::LockResult::kHeldElsewhere: return NightLock::kHeldByANight;
    case platform::LockResult::kFailed: break;
  }
  return NightLock::kCannotLock;
}

ReadResult UserFile::ReadNext(UserRecord& r) {
  impl_->record_start = impl_->file.Tell();
  std::size_t got = 0;
  if (!impl_->file.Read(r.Raw, got)) return ReadResult::kError;
  if (got < user_layout::kSize) return ReadResult::kEnd;
  std::copy_n(r.Raw.begin() + user_layout::kName, kNameFieldSize, impl_->name_read.begin());
  std::copy_n(r.Raw.begin() + user_layout::kSecurity, kSecuritySize, impl_->security_read.begin());
  DecodeUserRecord(r);
  return ReadResult::kRecord;
}

// Only the two Security bytes are written: a running node may have changed
// any other field of the record since it was read. A board that packed the
// file meanwhile may have cut the record off; writing then would extend the
// file with zeros up to the two bytes, so nothing is written unless the
// record is still whole. The walk reads many records ahead, so the record is
// read again from the file right before the write: a level goes only to the
// user it was decided for, and a read that comes back short says the record
// is no longer whole. A board that packed the file into a new one renamed
// over the old has moved every record: the open file is nobody's any more,
// and a level written there would reach no node. The open file's identity
// is the one its open took (a file keeps it while open), so one look at the
// name tells whether the name still gives it. The bytes are flushed at once,
// so they are in the file before the user's notice says so.
WriteBack UserFile::WriteBackSecurity(const UserRecord& r) {
  if (const WriteBack would = WouldWriteBack(); would != WriteBack::kWritten) return would;
  std::array<std::uint8_t, kSecuritySize> bytes{};
  StoreU16(bytes, 0, r.Security);
  platform::File& f = impl_->file;
  const bool written =
      f.WriteAt(impl_->record_start + static_cast<std::int64_t>(user_layout::kSecurity), bytes) && f.Flush();
  if (!written) return WriteBack::kWriteFailed;
  impl_->security_read = bytes;
  return WriteBack::kWritten;
}

WriteBack UserFile::WouldWriteBack() {
  platform::File& f = impl_->file;
  if (!impl_->found_path) impl_->found_path = platform::FoundPath(path_);
  if (const std::optional<platform::FileIdentity>& open = f.OpenedIdentity();
      open && platform::IdentifyFile(*impl_->found_path) != open) {
    return WriteBack::kChanged;
  }
  std::array<std::uint8_t, user_layout::kSize> now{};
  std::size_t got = 0;
  if (!f.ReadAt(impl_->record_start, now, got)) return WriteBack::kReadFailed;
  if (got < now.size()) return WriteBack::kWriteFailed;
  if (!std::equal(impl_->name_read.begin(), impl_->name_read.end(), now.begin() + user_layout::kName) ||
      !std::equal(impl_->security_read.begin(), impl_->security_read.end(), now.begin() + user_layout::kSecurity)) {
    return WriteBack::kChanged;
  }
  return WriteBack::kWritten;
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
