// --check. Every file is looked at the way the night would open it, but only
// through queries and reads: an input is opened for reading and its first
// bytes are read; whether it may be written, and whether an output's folder
// takes new files, is asked of the host. So a FIFO is never opened (an open
// would wait for its other end), and no log, report or bulletin is created.
#include "run/check.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "config/readctl.h"
#include "console/console.h"
#include "notices/jam.h"
#include "platform/host.h"
#include "run/velok.h"
#include "users/user_record.h"

namespace velok {
namespace {

constexpr char kProblemLead[] = "  Problem: ";
constexpr char kWarningLead[] = "  Warning: ";

// What an input that could be read holds: its length and first bytes.
struct InputFile {
  std::int64_t Size = 0;
  std::string Head;  // at most kJamFixedHeaderSize bytes
};

class NightCheck {
 public:
  explicit NightCheck(const Settings& settings) : settings_(settings) {}

  std::vector<CheckFinding> Run(const std::vector<std::string>& log_paths) {
    const Settings& s = settings_;
    const std::string user_file = UserFilePath(s.UserBbsPath);
    Protect("the user file " + user_file, user_file);
    for (const NoticeDirection& direction : NoticeDirections(s)) {
      if (direction.JamBase.empty()) continue;
      const JamBasePaths paths = JamBaseFiles(direction.JamBase);
      for (const std::string* path : paths.All()) Protect("JAM base file " + *path, *path);
    }
    for (const std::string& log : log_paths) CheckOutput("log", log, false);
    CheckUserFile(user_file);
    if (!s.ListFile.empty()) CheckOutput("report", s.ListFile, true);
    for (const NoticeDirection& direction : NoticeDirections(s)) {
      CheckTemplate(direction.Lowered ? "lowering notice template" : "raise notice template", direction.Template);
    }
    for (const NoticeDirection& direction : NoticeDirections(s)) CheckJamBase(direction.JamBase);
    CheckTemplate("single-user template", s.ReportFile);
    CheckTemplate("ANSI single-user template", s.ANSIReportFile);
    for (const Bulletin& b : s.SortFile) {
      CheckTemplate("bulletin template", b.Template);
      CheckOutput("bulletin", b.Output, true);
    }
    return std::move(findings_);
  }

 private:
  void Problem(std::string text) { findings_.push_back({false, std::move(text)}); }
  void Warning(std::string text) { findings_.push_back({true, std::move(text)}); }

  // A name that the night finds only in another case is named as found.
  void NoteCase(const std::string& what, const std::string& path) {
    const std::string found = platform::FoundPath(path);
    if (found != platform::HostPath(path)) Warning(what + " is found only ignoring case, as " + found);
  }

  // An input the night opens: present, a regular file and readable, and
  // writable when the night writes it. Returns what it holds when it could be
  // read; every problem is reported here, a missing file's with |fix| after
  // it when one is given.
  std::optional<InputFile> CheckInput(const std::string& what, const std::string& path, bool written,
                                      const std::string& fix = {}) {
    const platform::PathInfo info = platform::QueryPath(path);
    if (info.Kind != platform::PathKind::kMissing) NoteCase(what, path);
    switch (info.Kind) {
      case platform::PathKind::kMissing: Problem(what + " is missing" + fix); return std::nullopt;
      case platform::PathKind::kFolder: Problem(what + " is a folder, not a file"); return std::nullopt;
      case platform::PathKind::kOther: Problem(what + " is not a regular file"); return std::nullopt;
      case platform::PathKind::kFile: break;
    }
    InputFile got;
    got.Head.resize(kJamFixedHeaderSize);
    platform::File file;
    std::size_t n = 0;
    const bool read = file.Open(path, platform::OpenMode::kRead) &&
                      file.Read({reinterpret_cast<std::uint8_t*>(got.Head.data()), got.Head.size()}, n) &&
                      (got.Size = file.Size()) >= 0;
    file.Close();
    if (!read) {
      Problem(what + " cannot be read");
      return std::nullopt;
    }
    got.Head.resize(n);
    if (written && !info.Writable) Problem(what + " cannot be written");
    return got;
  }

  // Each input path is checked once, under the first name it is used by.
  bool FirstUse(const std::string& path) { return checked_inputs_.insert(path).second; }

  void CheckUserFile(const std::string& path) {
    if (!FirstUse(path)) return;
    const std::string what = "user file " + path;
    std::string fix;
    if (!platform::HostHasDrives() && !platform::SplitPath(path).Drive.empty()) {
      fix = " (a drive letter names nothing on this host: give UserBbsPath as a folder of this machine, or as "
            "a relative path such as . that serves every host)";
    }
    const std::optional<InputFile> file = CheckInput(what, path, true, fix);
    if (!file) return;
    const auto size = static_cast<std::uint64_t>(file->Size);
    if (size % user_layout::kSize != 0) {
      Problem(what + " ends in a partial record (" + std::to_string(size) + " bytes is not a multiple of " +
              std::to_string(user_layout::kSize) + ")");
    } else if (size == 0) {
      Warning(what + " holds no users");
    }
  }

  void CheckTemplate(const char* role, const std::string& path) {
    if (path.empty() || !FirstUse(path)) return;
    CheckInput(std::string(role) + " " + path, path, false);
  }

  // The .jhr, .jdt and .jdx are opened for update by every notice. The night
  // never uses the .jlr, but the board's JAM tools expect it to be there.
  void CheckJamBase(const std::string& base) {
    if (base.empty()) return;
    const JamBasePaths paths = JamBaseFiles(base);
    for (const std::string* base_file : paths.All()) {
      const std::string& path = *base_file;
      if (!FirstUse(path)) continue;
      const std::string what = "JAM base file " + path;
      if (base_file == &paths.LastRead) {
        if (platform::QueryPath(path).Kind == platform::PathKind::kMissing) {
          Warning(what + " is missing (some JAM tools then re-create the base, emptying it)");
        } else {
          NoteCase(what, path);
        }
        continue;
      }
      const std::string fix = base_file == &paths.Header
                                  ? ": copy an empty base, such as the example board's mail/NOTICE.*, to " + base + ".*"
                                  : "";
      const std::optional<InputFile> file = CheckInput(what, path, true, fix);
      if (!file || base_file != &paths.Header) continue;
      if (file->Head.size() < kJamFixedHeaderSize) {
        Problem(what + " is shorter than the " + std::to_string(kJamFixedHeaderSize) + "-byte JAM header");
      } else if (!StartsWithJamSignature(file->Head)) {
        Problem(what + " does not start with the JAM signature");
      }
    }
  }

  // A file that an output opened with truncation must never be, whatever
  // name or link leads to it.
  void Protect(std::string what, const std::string& path) {
    if (const std::optional<platform::FileIdentity> id = platform::IdentifyFile(path)) {
      protected_.push_back({std::move(what), *id});
    }
  }

  // An output the night opens for writing, creating it when it is missing:
  // it must not be a folder and must take writes, or its folder must take
  // new files. One that is |truncated| when opened must not be the user file
  // or a file of a JAM base.
  void CheckOutput(const char* role, const std::string& path, bool truncated) {
    if (!checked_outputs_.insert(path).second) return;
    const std::string what = std::string(role) + " " + path;
    NoteCase(what, path);
    const platform::PathInfo info = platform::QueryPath(path);
    if (info.Kind == platform::PathKind::kFolder) {
      Problem(what + " is a folder, not a file");
      return;
    }
    if (info.Kind != platform::PathKind::kMissing) {
      if (!info.Writable) Problem(what + " cannot be written");
      const std::optional<platform::FileIdentity> id = truncated ? platform::IdentifyFile(path) : std::nullopt;
      for (const ProtectedFile& p : protected_) {
        if (id && *id == p.Identity) {
          Problem(what + " would overwrite " + p.What);
          break;
        }
      }
      return;
    }
    const platform::PathParts parts = platform::SplitPath(path);
    std::string folder = parts.Drive + parts.Dir;
    if (folder.empty()) folder.assign(1, '.');
    // Asked without its last separator, so a file named as a folder is told
    // apart from a missing one.
    std::string asked = folder;
    if (asked.size() > parts.Drive.size() + 1 && platform::IsSeparator(asked.back())) asked.pop_back();
    const platform::PathInfo in = platform::QueryPath(asked);
    if (in.Kind == platform::PathKind::kMissing) {
      Problem(what + " cannot be created: folder " + folder + " is missing");
    } else if (in.Kind != platform::PathKind::kFolder) {
      Problem(what + " cannot be created: " + folder + " is not a folder");
    } else if (!in.Writable) {
      Problem(what + " cannot be created: folder " + folder + " cannot be written");
    }
  }

  struct ProtectedFile {
    std::string What;  // "the user file ./USERS.BBS", "JAM base file mail/NOTICE.jhr"
    platform::FileIdentity Identity;
  };

  const Settings& settings_;
  std::vector<CheckFinding> findings_;
  std::vector<ProtectedFile> protected_;
  std::set<std::string> checked_inputs_;
  std::set<std::string> checked_outputs_;
};

// "no problems", "1 problem", "2 problems".
std::string Counted(int n, const char* noun) {
  if (n == 0) return std::string("no ") + noun + "s";
  return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

}  // namespace

std::vector<CheckFinding> CheckNightFiles(const Settings& settings, const std::vector<std::string>& log_paths) {
  return NightCheck(settings).Run(log_paths);
}

int CheckBoard(const std::string& program_path, std::string_view program_id) {
  // A night opens each LogFile line's log as it reads the line; the check only
  // notes the path, so the control file's diagnostics reach the console alone.
  std::vector<std::string> log_paths;
  Settings settings;
  int problems = ReadControlFile(program_path, program_id, settings,
                                 [&log_paths](const std::string& path) { log_paths.push_back(path); });
  if (problems > 0) ReportHeldBack(problems);
  int warnings = 0;
  for (const CheckFinding& f : CheckNightFiles(settings, log_paths)) {
    StdoutOnly("%s%s.\n", f.Warning ? kWarningLead : kProblemLead, f.Text.c_str());
    ++(f.Warning ? warnings : problems);
  }
  std::string count = Counted(problems, "problem");
  if (warnings > 0) count += ", " + Counted(warnings, "warning");
  StdoutOnly("%sCheck done: %s.\n", kProgressLead, count.c_str());
  return problems == 0 ? 0 : 1;
}

}  // namespace velok
