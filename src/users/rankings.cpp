// (stub, replaced by the rankings)
#include "users/rankings.h"

namespace velok {
bool IsHiddenName(const std::string&, const std::vector<std::string>&) { return false; }
bool RankTables::Create() { tables_.assign(kRankTableCount, {}); return true; }
void RankTables::RankUser(std::int16_t, const UserRecord&, const std::string&, const std::vector<std::string>&) {}
void RankTables::SortRankTables() {}
std::int16_t RankTables::RankedRecord(char, int) const { return 0; }
}  // namespace velok
