// A UserSpec decoded by the program's own record codec, for unit tests that
// hand records to a module in memory.
#pragma once

#include <algorithm>
#include <string>

#include "support/records.h"
#include "users/user_record.h"

namespace velok::test {

inline UserRecord DecodedUser(const UserSpec& spec) {
  UserRecord r;
  const std::string bytes = UserRecordBytes(spec);
  std::copy(bytes.begin(), bytes.end(), r.Raw.begin());
  DecodeUserRecord(r);
  return r;
}

}  // namespace velok::test
