// (stub, replaced by the notice composer)
#include "notices/security_notice.h"

namespace velok {
bool PostSecurityNotice(const UserRecord&, std::uint16_t, std::int32_t, const Settings&, std::string_view) {
  return false;
}
}  // namespace velok
