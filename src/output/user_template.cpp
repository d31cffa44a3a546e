// (stub, replaced by the template expander)
#include "output/user_template.h"

namespace velok {
std::optional<std::string> ExpandUserTemplate(bool, const std::string&, const UserRecord&, std::uint16_t,
                                              std::int32_t, const TemplateContext&, std::size_t) {
  return std::nullopt;
}
}  // namespace velok
