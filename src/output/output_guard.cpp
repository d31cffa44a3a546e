#include "output/output_guard.h"

#include <optional>

#include "notices/jam.h"
#include "platform/host.h"

namespace velok {
namespace {

// Where the file of a path lies: the identity of its folder, and its name.
struct Place {
  std::optional<platform::FileIdentity> folder;
  std::string name;
};

Place PlaceOf(const std::string& path) {
  const platform::PathParts parts = platform::SplitPath(path);
  Place place;
  place.name = parts.Name + parts.Ext;
  const std::string folder = parts.Drive + parts.Dir;
  place.folder = platform::IdentifyFile(parts.Dir.empty() ? folder + "." : folder);
  return place;
}

}  // namespace

bool OutputGuard::Forbids(const std::string& path) const {
  const std::optional<platform::FileIdentity> output = platform::IdentifyFile(path);
  const std::optional<Place> output_place = output ? std::nullopt : std::optional<Place>(PlaceOf(path));
  if (output && users_.IsOpenUserFile(path)) return true;
  for (const NoticeDirection& direction : NoticeDirections(settings_)) {
    if (direction.JamBase.empty()) continue;
    const JamBasePaths paths = JamBaseFiles(direction.JamBase);
    for (const std::string* base_file : paths.All()) {
      const std::string& name = *base_file;
      const std::optional<platform::FileIdentity> file = platform::IdentifyFile(name);
      if (output) {
        if (file == output) return true;
        continue;
      }
      // A base makes its index and text at its first message: an output
      // created in their place would be taken for them.
      if (file) continue;
      const Place place = PlaceOf(name);
      if (place.folder && place.folder == output_place->folder && place.name == output_place->name) return true;
    }
  }
  return false;
}

}  // namespace velok
