#include "users/useron.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/host.h"

namespace velok {

std::string UsersOnlinePath(const std::string& user_file_path) {
  const platform::PathParts parts = platform::SplitPath(user_file_path);
  return parts.Drive + parts.Dir + "USERON.BBS";
}

std::optional<int> UsersOnline::NodeOf(const std::string& name) const {
  for (const OnlineUser& entry : entries_) {
    if (entry.Name == name) return entry.Line;
  }
  return std::nullopt;
}

UsersOnline::Read UsersOnline::ReadFrom(const std::string& path) {
  using namespace useron_layout;
  entries_.clear();
  switch (platform::QueryPath(path).Kind) {
    case platform::PathKind::kMissing: return Read::kNone;
    case platform::PathKind::kFolder:
    case platform::PathKind::kOther: return Read::kCannotRead;
    case platform::PathKind::kFile: break;
  }
  platform::File file;
  if (!file.Open(path, platform::OpenMode::kRead)) return Read::kCannotRead;
  std::array<std::uint8_t, kSize> record{};
  bool whole = true;
  for (;;) {
    std::size_t got = 0;
    if (!file.Read(record, got)) {
      whole = false;
      break;
    }
    if (got == 0) break;
    if (got < kSize) {
      whole = false;
      break;
    }
    // The name as a user record's is read: its length byte, at most 35
    // characters, up to a zero byte.
    const char* chars = reinterpret_cast<const char*>(record.data() + kName + 1);
    std::size_t length = std::min<std::size_t>(record[kName], kNameMax);
    if (const void* zero = std::memchr(chars, 0, length)) {
      length = static_cast<std::size_t>(static_cast<const char*>(zero) - chars);
    }
    if (length == 0) continue;  // a free node
    entries_.push_back({std::string(chars, length), record[kLine]});
  }
  file.Close();
  if (!whole) {
    entries_.clear();
    return Read::kCannotRead;
  }
  return Read::kRead;
}

}  // namespace velok
