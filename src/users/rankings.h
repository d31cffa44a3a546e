// The top-100 rankings of the seven statistics A..G, kept during the walk.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "users/user_record.h"

namespace velok {

inline constexpr int kRankedPlaces = 100;
inline constexpr int kRankTableSize = kRankedPlaces + 1;  // with the overflow slot
inline constexpr int kRankTableCount = kStatisticCount;   // letters A..G

struct RankEntry {
  std::uint32_t RecordNumber = 0;  // the walk's 32-bit record counter
  std::int32_t Value = 0;          // table A holds an unsigned 16-bit value
};

// True when |name| equals a name of |hidden| byte by byte, a..z folded.
bool IsHiddenName(const std::string& name, const std::vector<std::string>& hidden);

class RankTables {
 public:
  // Allocates the seven zero-filled tables. False when memory runs out (a
  // test makes it fail at the fault point Allocation::kRankings).
  bool Create();
  // Enters the user into all seven tables unless the user's name is hidden
  // or the record is marked deleted.
  void RankUser(std::uint32_t record_number, const UserRecord& user, const std::vector<std::string>& hidden);
  // Puts every table in descending order (after the walk).
  void Sort();
  // The RecordNumber at |place| (1..101) of table |letter| (A..G); 0 for a
  // letter or place outside the tables.
  std::uint32_t RankedRecord(char letter, int place) const;
  // The entry at |place| (1..101) of table |letter|, for checks and tests.
  RankEntry Entry(char letter, int place) const;
  // The number of filled places, 0..100, the same for all seven tables.
  int RankedCount() const { return count_; }

 private:
  using Table = std::array<RankEntry, kRankTableSize>;
  void Enter(Table& table, int letter_index, std::uint32_t record_number, const UserRecord& user);

  std::vector<Table> tables_;
  int count_ = 0;
  bool overflowed_ = false;
};

}  // namespace velok
