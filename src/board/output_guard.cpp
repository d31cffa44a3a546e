#include "board/output_guard.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "board/night_files.h"
#include "bytes.h"
#include "console/console.h"
#include "platform/file.h"
#include "platform/paths.h"

namespace velok {

struct OutputGuard::Known {
  std::map<std::string, std::string> finals;
  std::map<std::string, std::optional<platform::FileIdentity>> input_identities;
};

namespace {

std::string Folded(const std::string& text) {
  std::string folded = text;
  for (char& c : folded) c = static_cast<char>(FoldAZ(static_cast<std::uint8_t>(c)));
  return folded;
}

// The folded final path of |path|, from |known| or found and kept there.
const std::string& FinalOf(const std::string& path, OutputGuard::Known* known) {
  auto found = known->finals.find(path);
  if (found == known->finals.end()) found = known->finals.emplace(path, Folded(platform::FinalPath(path))).first;
  return found->second;
}

// The identity of |path|: asked anew for an output (the night may have made
// it since), kept in |known| for an input, which the night reads and never
// replaces.
std::optional<platform::FileIdentity> IdentityOf(const std::string& path, bool input, OutputGuard::Known* known) {
  if (!input) return platform::IdentifyFile(path);
  auto found = known->input_identities.find(path);
  if (found == known->input_identities.end()) {
    found = known->input_identities.emplace(path, platform::IdentifyFile(path)).first;
  }
  return found->second;
}

// A path's identity and folded final path, each asked of the host at most
// once within one question of the guard (a bulletin's output is compared with
// every input, and each template with every earlier output); |known| may
// keep them longer (IdentityOf, FinalOf).
class Resolved {
 public:
  Resolved(const std::string& path, bool input, OutputGuard::Known* known)
      : path_(path), identity_(IdentityOf(path, input, known)), known_(known) {}
  // An open file: its identity as the open file gives it, and no name.
  Resolved(const platform::FileIdentity& opened, OutputGuard::Known* known) : identity_(opened), known_(known) {}
  const std::string& Path() const { return path_; }
  const std::optional<platform::FileIdentity>& Identity() const { return identity_; }
  const std::string& Final() {
    if (final_ == nullptr) final_ = &FinalOf(path_, known_);
    return *final_;
  }

 private:
  std::string path_;
  std::optional<platform::FileIdentity> identity_;
  OutputGuard::Known* known_;
  const std::string* final_ = nullptr;
};

// An open file (no path) is compared by identity alone.
bool Same(Resolved& a, Resolved& b) {
  if (a.Identity() && a.Identity() == b.Identity()) return true;
  if (a.Path().empty() || b.Path().empty()) return false;
  return a.Final() == b.Final();
}

// The paths of one question, each resolved at its first use.
class Resolutions {
 public:
  explicit Resolutions(OutputGuard::Known* known) : known_(known) {}
  Resolved& Input(const std::string& path) { return Of(path, true); }
  Resolved& Output(const std::string& path) { return Of(path, false); }

 private:
  Resolved& Of(const std::string& path, bool input) {
    for (Resolved& r : resolved_) {
      if (r.Path() == path) return r;
    }
    return resolved_.emplace_back(path, input, known_);
  }

  OutputGuard::Known* known_;
  std::deque<Resolved> resolved_;  // a deque: the references stay valid as it grows
};

// True when the template of |pairs|[|i|] is the output of an earlier pair.
bool MadeBefore(std::span<const Bulletin> pairs, std::size_t i, Resolutions& paths) {
  for (std::size_t j = 0; j < i; ++j) {
    if (Same(paths.Input(pairs[i].Template), paths.Output(pairs[j].Output))) return true;
  }
  return false;
}

// What |output| would overwrite among the guarded |files| and the bulletin
// templates of |pairs| that no earlier pair makes.
template <typename GuardedFiles>
std::optional<std::string> RefusesResolved(const GuardedFiles& files, Resolved& output, std::span<const Bulletin> pairs,
                                           Resolutions& paths) {
  for (const auto& file : files) {
    if (Same(output, paths.Input(file.path))) return file.what;
  }
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    const std::string& tpl = pairs[i].Template;
    if (!MadeBefore(pairs, i, paths) && Same(output, paths.Input(tpl))) return "the bulletin template " + tpl;
  }
  return std::nullopt;
}

}  // namespace

bool IsFifoOutput(const std::string& path) { return platform::QueryPath(path).Fifo; }

// The words of the two forms are one; only the lead-in and the streams differ.
void ReportOutputNotOpened(OpenReport report, std::string_view role, const std::string& path,
                           const std::string* refused) {
  const auto say = [report](const std::string& line) {
    if (report == OpenReport::kLog) {
      StderrOnly(" ! %s", line.c_str());
    } else {
      RunError("%s", line.c_str());
    }
  };
  const std::string named = std::string(role) + " " + Shown(path).c_str();
  if (refused != nullptr) {
    say(named + " would overwrite " + Shown(*refused).c_str() + ".\n");
  } else if (IsFifoOutput(path)) {
    say(named + " is a FIFO with no reader.\n");
  }
  say(std::string("Failed to open ") + Shown(path).c_str() + ".\n");
}

bool SameFile(const std::string& a, const std::string& b) {
  OutputGuard::Known known;
  Resolved first(a, false, &known), second(b, false, &known);
  return Same(first, second);
}

OutputGuard::OutputGuard(const Settings& settings, std::string user_file, std::string control_file)
    : known_(std::make_shared<Known>()) {
  readers_own_.push_back({"the user file " + user_file, user_file});
  if (!control_file.empty()) readers_own_.push_back({"the control file " + control_file, control_file});
  files_ = readers_own_;
  // The templates first, then the base files, each in the table's order.
  for (const NightFile& night_file : kNightFiles) {
    if (night_file.Use != NightFileUse::kTemplate) continue;
    const std::string& path = settings.*night_file.Path;
    if (!path.empty()) files_.push_back({"the " + std::string(night_file.Role) + " " + path, path});
  }
  for (const NightFile& night_file : kNightFiles) {
    if (night_file.Use != NightFileUse::kJamBase || (settings.*night_file.Path).empty()) continue;
    const JamBasePaths paths = JamBaseFiles(settings.*night_file.Path);
    for (const std::string* file : paths.All()) {
      files_.push_back({std::string(night_file.Role) + " file " + *file, *file});
    }
  }
}

std::optional<std::string> OutputGuard::Refuses(const std::string& path, std::span<const Bulletin> pairs) const {
  Resolutions paths(known_.get());
  return RefusesResolved(files_, paths.Output(path), pairs, paths);
}

std::optional<std::string> OutputGuard::RefusesOpened(const platform::FileIdentity& opened,
                                                      std::span<const Bulletin> pairs) const {
  Resolutions paths(known_.get());
  Resolved output(opened, known_.get());
  return RefusesResolved(files_, output, pairs, paths);
}

// The open does not cut the file: only once the open file is known to be no
// input is it emptied. A file that cannot say which it is (a device) is
// written as before: no input is such a file.
OutputOpen OutputGuard::OpenOutput(platform::File& file, const std::string& path, std::span<const Bulletin> pairs,
                                   std::string& refused) const {
  if (std::optional<std::string> what = Refuses(path, pairs)) {
    refused = std::move(*what);
    return OutputOpen::kRefused;
  }
  if (!file.Open(path, platform::OpenMode::kCreateKeep)) return OutputOpen::kFailed;
  std::int64_t size = -1;
  if (const std::optional<platform::FileIdentity> opened = file.Identify(size)) {
    if (std::optional<std::string> what = RefusesOpened(*opened, pairs)) {
      file.Close();
      refused = std::move(*what);
      return OutputOpen::kRefused;
    }
  }
  // An empty file needs no cut (a new one, a FIFO, the null device). One
  // that cannot tell its length (Windows' NUL, a console) is a device, which
  // takes no cut and keeps nothing to cut: as an open that truncates, the
  // attempt then costs nothing. A file with bytes in it must be emptied.
  if (size != 0 && !file.Truncate(0) && size > 0) {
    file.Close();
    return OutputOpen::kFailed;
  }
  return OutputOpen::kOpened;
}

bool OutputGuard::OpenOrSayWhy(platform::File& file, std::string_view role, const std::string& path,
                               std::span<const Bulletin> pairs, bool plan) const {
  std::string refused;
  switch (plan ? WouldOpenOutput(path, pairs, refused) : OpenOutput(file, path, pairs, refused)) {
    case OutputOpen::kOpened: return true;
    case OutputOpen::kRefused: ReportOutputNotOpened(OpenReport::kOutput, role, path, &refused); return false;
    case OutputOpen::kFailed: ReportOutputNotOpened(OpenReport::kOutput, role, path); return false;
  }
  return false;
}

OutputOpen OutputGuard::WouldOpenOutput(const std::string& path, std::span<const Bulletin> pairs,
                                        std::string& refused) const {
  if (std::optional<std::string> what = Refuses(path, pairs)) {
    refused = std::move(*what);
    return OutputOpen::kRefused;
  }
  const platform::PathInfo info = platform::QueryPath(path);
  switch (info.Kind) {
    case platform::PathKind::kFolder: return OutputOpen::kFailed;
    case platform::PathKind::kFile: return info.Writable ? OutputOpen::kOpened : OutputOpen::kFailed;
    case platform::PathKind::kOther: return OutputOpen::kOpened;  // a FIFO or a device: only an open can tell
    case platform::PathKind::kMissing: break;
  }
  return platform::CouldMakeFile(path) ? OutputOpen::kOpened : OutputOpen::kFailed;
}

void OutputGuard::GuardLog(const std::string& path) {
  if (const std::optional<platform::FileIdentity> identity = platform::IdentifyFile(path)) {
    GuardLog(path, *identity);
    return;
  }
  files_.push_back({"the log " + path, path});
}

void OutputGuard::GuardLog(const std::string& path, const platform::FileIdentity& identity) {
  known_->input_identities[path] = identity;
  files_.push_back({"the log " + path, path});
}

bool OutputGuard::MadeByEarlierPair(std::span<const Bulletin> pairs, std::size_t i) const {
  Resolutions paths(known_.get());
  return MadeBefore(pairs, i, paths);
}

std::optional<OutputGuard::RefusedBase> OutputGuard::RefusedBaseFile(const std::string& base) const {
  if (base.empty()) return std::nullopt;
  const JamBasePaths base_files = JamBaseFiles(base);
  Resolutions paths(known_.get());
  for (const std::string* file : base_files.All()) {
    for (const Guarded& own : readers_own_) {
      if (Same(paths.Input(*file), paths.Input(own.path))) return RefusedBase{*file, own.what};
    }
  }
  return std::nullopt;
}

}  // namespace velok
