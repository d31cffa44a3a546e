#include "output/output_guard.h"

#include <cstdint>
#include <utility>

#include "bytes.h"
#include "notices/jam.h"
#include "platform/host.h"

namespace velok {
namespace {

std::string Folded(const std::string& text) {
  std::string folded = text;
  for (char& c : folded) c = static_cast<char>(FoldAZ(static_cast<std::uint8_t>(c)));
  return folded;
}

}  // namespace

bool SameFile(const std::string& a, const std::string& b) {
  const std::optional<platform::FileIdentity> id_a = platform::IdentifyFile(a);
  if (id_a && id_a == platform::IdentifyFile(b)) return true;
  return Folded(platform::FinalPath(a)) == Folded(platform::FinalPath(b));
}

OutputGuard::OutputGuard(const Settings& settings, std::string user_file, std::string control_file) {
  readers_own_.push_back({"the user file " + user_file, user_file});
  if (!control_file.empty()) readers_own_.push_back({"the control file " + control_file, control_file});
  files_ = readers_own_;
  const std::pair<const char*, const std::string*> templates[] = {
      {"the raise notice template ", &settings.UpSecurityFile},
      {"the lowering notice template ", &settings.DownSecurityFile},
      {"the single-user template ", &settings.ReportFile},
      {"the ANSI single-user template ", &settings.ANSIReportFile},
  };
  for (const auto& [what, path] : templates) {
    if (!path->empty()) files_.push_back({what + *path, *path});
  }
  for (const NoticeDirection& direction : NoticeDirections(settings)) {
    if (direction.JamBase.empty()) continue;
    const JamBasePaths paths = JamBaseFiles(direction.JamBase);
    for (const std::string* file : paths.All()) files_.push_back({"JAM base file " + *file, *file});
  }
}

std::optional<std::string> OutputGuard::Refuses(const std::string& path, std::span<const Bulletin> pairs) const {
  for (const Guarded& file : files_) {
    if (SameFile(path, file.path)) return file.what;
  }
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    const std::string& tpl = pairs[i].Template;
    bool made_before = false;
    for (std::size_t j = 0; j < i && !made_before; ++j) made_before = SameFile(tpl, pairs[j].Output);
    if (!made_before && SameFile(path, tpl)) return "the bulletin template " + tpl;
  }
  return std::nullopt;
}

std::optional<std::string> OutputGuard::RefusedBaseFile(const std::string& base) const {
  if (base.empty()) return std::nullopt;
  const JamBasePaths paths = JamBaseFiles(base);
  for (const std::string* file : paths.All()) {
    for (const Guarded& own : readers_own_) {
      if (SameFile(*file, own.path)) return *file;
    }
  }
  return std::nullopt;
}

}  // namespace velok
