// The board's list of users online, USERON.BBS, read once before the walk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velok {

// A USERON.BBS record: one per node, 214 bytes, no file header. The layout is
// RemoteAccess 2.x's USERONrecord as its published structures give it:
//   OFFSET SIZE FIELD      TYPE
//        0   36  Name       length byte, then at most 35 characters; empty: a free node
//       36   36  Handle     the same (not read)
//       72    1  Line       u8, the node number
//       73  141  (rest)     Baud, City, Status, Attribute, StatDesc, FreeSpace,
//                           NoCalls: the board's own, not read
namespace useron_layout {
inline constexpr std::size_t kSize = 214, kName = 0, kNameMax = 35, kHandle = 36, kLine = 72;
}  // namespace useron_layout

// USERON.BBS in the folder of the user file |user_file_path|.
std::string UsersOnlinePath(const std::string& user_file_path);

struct OnlineUser {
  std::string Name;  // as the user record's Name is read: at most 35, up to a zero byte
  std::uint8_t Line = 0;
};

// The users the nodes say are online, free nodes left out, in file order.
class UsersOnline {
 public:
  // The node of the first entry whose Name equals |name| byte for byte.
  std::optional<int> NodeOf(const std::string& name) const;
  const std::vector<OnlineUser>& Entries() const { return entries_; }

  enum class Read { kNone, kRead, kCannotRead };
  // Reads the list at |path|: kNone when there is no such file (nobody is
  // known to be online), kCannotRead when it is no regular file, cannot be
  // read, or its length is no whole number of records (then no entry is
  // kept). Reports nothing.
  Read ReadFrom(const std::string& path);

 private:
  std::vector<OnlineUser> entries_;
};

}  // namespace velok
