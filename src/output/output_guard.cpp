#include "output/output_guard.h"

#include <optional>

#include "platform/host.h"

namespace velok {

bool OutputGuard::Forbids(const std::string& path) const {
  const std::optional<platform::FileIdentity> output = platform::IdentifyFile(path);
  if (!output) return false;  // not there yet: creating it replaces nothing
  if (users_.IsFile(path)) return true;
  for (const std::string* base : {&settings_.UpSecurityJAM, &settings_.DownSecurityJAM}) {
    if (base->empty()) continue;
    for (const char* ext : {".jhr", ".jdt", ".jdx", ".jlr"}) {
      if (platform::IdentifyFile(*base + ext) == output) return true;
    }
  }
  return false;
}

}  // namespace velok
