// (stub, replaced by the statistics report)
#include "output/report.h"

namespace velok {
struct StatisticsReport::Impl {};
StatisticsReport::StatisticsReport() = default;
StatisticsReport::~StatisticsReport() = default;
void StatisticsReport::Open(const Settings&, std::string_view) {}
void StatisticsReport::WriteUserBlock(const UserRecord&, const std::string&, std::int32_t, std::int32_t) {}
void StatisticsReport::Close() {}
}  // namespace velok
