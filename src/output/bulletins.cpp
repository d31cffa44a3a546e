// (stub, replaced by the bulletin generator)
#include "output/bulletins.h"

namespace velok {
void GenerateBulletins(const std::vector<ListPair>&, UserFile&, const RankTables&, std::string_view) {}
}  // namespace velok
