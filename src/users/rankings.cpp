#include "users/rankings.h"

#include <algorithm>
#include <new>

#include "bytes.h"
#include "platform/fault_points.h"

// Invariants of the tables:
//  (1) Until the 101st non-hidden user, entries 0..count-1 of every table hold
//      the users in file order, unsorted; the rest stays zero.
//  (2) From the 101st user on, entries 0..99 of each table are in descending
//      order of its value and hold the 100 highest values seen, and entry 100
//      holds the lowest of the last 101 considered (the user that fell out).
//  (3) So a later user costs one comparison with entry 99 when it does not
//      place, and one ordered insertion when it does; no table is re-sorted.

namespace velok {
namespace {

int LetterIndex(char letter) { return StatisticIndex(static_cast<char>(FoldAZ(static_cast<std::uint8_t>(letter)))); }

bool Higher(const RankEntry& a, const RankEntry& b) { return a.Value > b.Value; }

}  // namespace

bool IsHiddenName(const std::string& name, const std::vector<std::string>& hidden) {
  for (const std::string& h : hidden) {
    if (h.size() != name.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < h.size() && same; ++i) {
      same = FoldAZ(static_cast<std::uint8_t>(h[i])) == FoldAZ(static_cast<std::uint8_t>(name[i]));
    }
    if (same) return true;
  }
  return false;
}

bool RankTables::Create() {
  try {
    if (platform::AllocationFails(platform::Allocation::kRankings)) throw std::bad_alloc();
    tables_.assign(kRankTableCount, Table{});
  } catch (const std::bad_alloc&) {
    tables_.clear();
    return false;
  }
  count_ = 0;
  overflowed_ = false;
  return true;
}

void RankTables::Enter(Table& table, int letter_index, std::uint32_t record_number, const UserRecord& user) {
  const RankEntry entry{record_number, UserStatistic(letter_index, user)};
  if (count_ < kRankedPlaces) {
    table[static_cast<std::size_t>(count_)] = entry;
    return;
  }
  if (!overflowed_) {
    table[kRankedPlaces] = entry;
    std::sort(table.begin(), table.end(), Higher);
    return;
  }
  // A value not above the 100th stays out (it takes the overflow slot, as the
  // lowest of the 101); a higher one goes in before the first lower entry and
  // the old 100th moves to the overflow slot.
  if (entry.Value <= table[kRankedPlaces - 1].Value) {
    table[kRankedPlaces] = entry;
    return;
  }
  const auto first_lower = std::upper_bound(table.begin(), table.begin() + kRankedPlaces, entry, Higher);
  std::move_backward(first_lower, table.begin() + kRankedPlaces, table.end());
  *first_lower = entry;
}

void RankTables::RankUser(std::uint32_t record_number, const UserRecord& user, const std::vector<std::string>& hidden) {
  // A deleted record waits for the pack: it stands in no public ranking.
  if (tables_.size() != kRankTableCount || user.Deleted() || IsHiddenName(user.Name, hidden)) return;
  for (int i = 0; i < kRankTableCount; ++i) {
    Table& table = tables_[static_cast<std::size_t>(i)];
    // Most users of a large board place in no table: one comparison each (3).
    if (overflowed_ && UserStatistic(i, user) <= table[kRankedPlaces - 1].Value) {
      table[kRankedPlaces] = RankEntry{record_number, UserStatistic(i, user)};
      continue;
    }
    Enter(table, i, record_number, user);
  }
  if (count_ < kRankedPlaces) {
    ++count_;
  } else {
    overflowed_ = true;
  }
}

void RankTables::Sort() {
  if (overflowed_) return;  // kept in order since the first overflow
  for (Table& table : tables_) std::sort(table.begin(), table.begin() + count_, Higher);
}

RankEntry RankTables::Entry(char letter, int place) const {
  const int index = LetterIndex(letter);
  if (index < 0 || place < 1 || place > kRankTableSize || tables_.size() != kRankTableCount) return RankEntry{};
  return tables_[static_cast<std::size_t>(index)][static_cast<std::size_t>(place - 1)];
}

std::uint32_t RankTables::RankedRecord(char letter, int place) const { return Entry(letter, place).RecordNumber; }

}  // namespace velok
