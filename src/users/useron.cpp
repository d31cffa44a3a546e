/*
 * Loads the board's list of online users into memory and finds the node a user is on. ReadFrom
 * replaces the whole list, and NodeOf searches only what the last ReadFrom kept.
 */
#include "users/useron.h"

#include <array>
#include <span>
#include <utility>

#include "platform/file.h"
#include "platform/paths.h"
#include "users/user_record.h"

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
  // Cleared before the path is looked at, so a missing or unreadable file leaves no entries of an
  // earlier read.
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
    // A file of 1170 bytes gives five whole records, then 100 bytes here.
    if (got < kSize) {
      whole = false;
      break;
    }
    // The name as a user record's is read, so the two compare byte for byte.
    std::string name;
    AssignUnpacked(name, std::span<const std::uint8_t>(record).subspan(kName, kNameMax + 1), kNameMax);
    if (name.empty()) continue;  // a free node
    entries_.push_back({std::move(name), record[kLine]});
  }
  file.Close();
  if (!whole) {
    // Whole records already read go too: with a partial list, NodeOf would miss users listed
    // further on.
    entries_.clear();
    return Read::kCannotRead;
  }
  return Read::kRead;
}

}  // namespace velok
