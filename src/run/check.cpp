// --check. Every file is looked at the way the night would open it, but only
// through queries and reads: an input is opened for reading and its first
// bytes are read; whether it may be written, and whether an output's folder
// takes new files, is asked of the host. So a FIFO is never opened for
// writing, and no log, report or bulletin is created. Which outputs the
// night refuses is asked of the night's own guard.
#include "run/check.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "board/night_files.h"
#include "board/output_guard.h"
#include "bytes.h"
#include "config/readctl.h"
#include "console/console.h"
#include "notices/jam.h"
#include "notices/security_notice.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "users/rankings.h"
#include "users/user_record.h"
#include "users/useron.h"

namespace velok {
namespace {

constexpr char kProblemLead[] = "  Problem: ";
constexpr char kWarningLead[] = "  Warning: ";

// How the night writes a file, which says what an append-only mark does to
// it: the log is only appended to; a base's text and index are appended to
// and cut back when a notice fails; every other file is written in place or
// emptied first.
enum class Writes { kNothing, kInPlace, kAtTheEnd, kAtTheEndCutBack };

// What an input that could be read holds: its length and first bytes.
struct InputFile {
  std::int64_t Size = 0;
  std::string Head;  // at most kJamFixedHeaderSize bytes
};

// Where a setting came from: its keyword and line (0: not set in the file).
struct Setting {
  Keyword Key = Keyword::kNone;
  std::int32_t Line = 0;
};

// A user as a message names them: the name the host's user database gives,
// else the number.
std::string UserShown(std::uint32_t uid) {
  const std::optional<std::string> name = platform::UserName(uid);
  return name ? *name : std::to_string(uid);
}

// Why a file or folder the night writes cannot be written by this check's
// user, when another user owns it (a night once run as root leaves its
// files root's): ": owned by root; this check runs as bbs: give it to bbs".
// Empty where the owner is this user, or the host keeps no owners; and
// where the permissions are not what refuses it, so the owner is not why: a
// read-only file system refuses the owner and root as well.
std::string OwnedByAnother(const platform::PathInfo& info) {
  const std::optional<std::uint32_t> runs_as = platform::EffectiveUserId();
  if (!runs_as || !info.WriteDenied || !info.Owner || *info.Owner == *runs_as) return "";
  const std::string user = UserShown(*runs_as);
  return ": owned by " + UserShown(*info.Owner) + "; this check runs as " + user + ": give it to " + user;
}

// " (ListFile, line 3)", or " (ListFile, line 3: <fix>)"; without a line the
// keyword alone, and nothing at all without a keyword.
std::string Where(const Setting& setting, const std::string& fix = "") {
  if (setting.Key == Keyword::kNone) return fix.empty() ? "" : " (" + fix + ")";
  std::string where = " (" + std::string(KeywordName(setting.Key));
  if (setting.Line > 0) where += ", line " + std::to_string(setting.Line);
  if (!fix.empty()) where += ": " + fix;
  return where + ")";
}

// |name| as sudo's -u takes it from a shell: as it is when it holds only the
// characters of a portable user name, else in single quotes, so a name the
// sysop copies from the line can never run as a command.
std::string SudoUserArgument(const std::string& name) {
  const bool plain = !name.empty() && name[0] != '-' && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
  });
  if (plain) return name;
  std::string quoted = "'";
  for (const char c : name) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// |path| with the host's separators, for a hint that names a path to type:
// a backslash in a POSIX shell's command would be part of one file name.
std::string WithHostSeparators(std::string path) {
  for (char& c : path) {
    if (platform::IsSeparator(c)) c = platform::HostSeparator();
  }
  return path;
}

// What to do about a base that is missing or is none: copy an empty one.
std::string CopyEmptyBase(const std::string& base) {
  return "copy an empty base, such as the example board's " + WithHostSeparators("mail/NOTICE") + ".*, to " +
         WithHostSeparators(base) + ".*";
}

class NightCheck {
 public:
  NightCheck(const Settings& settings, const ControlFileNotes& notes)
      : settings_(settings),
        notes_(notes),
        user_file_(UserFilePath(settings.UserBbsPath)),
        guard_(settings, user_file_, notes.Path) {}

  std::vector<CheckFinding> Run(const std::vector<std::string>& log_paths) {
    const Settings& s = settings_;
    // Named first: a night started so stops before anything else.
    if (const std::optional<std::string> not_as_root = RootOnAnotherUsersBoard(notes_.Owners)) Problem(*not_as_root);
    GroupDriveLetterPaths(log_paths);
    CheckControlFile();
    CheckNearKeywords();
    CheckNoticeSettings();
    CheckSecurityTable();
    CheckUnreachableSteps();
    for (std::size_t i = 0; i < log_paths.size(); ++i) {
      const std::int32_t line = i < notes_.LogFileLines.size() ? notes_.LogFileLines[i] : 0;
      CheckOutput(NightFileRole(Keyword::kLogFile), log_paths[i], {Keyword::kLogFile, line}, s.SortFile, true);
    }
    CheckUserFile();
    CheckHiddenNames();
    CheckUsersOnline();
    // Another night running on the user file is named here, once the night
    // takes its lock on the user file.
    if (!s.ListFile.empty())
      CheckOutput(NightFileRole(Keyword::kListFile), s.ListFile, SettingOf(Keyword::kListFile), s.SortFile, false);
    for (const NoticeDirection& direction : NoticeDirections(s)) {
      CheckTemplate(NightFileRole(direction.TemplateKeyword), direction.Template, SettingOf(direction.TemplateKeyword));
    }
    for (const NoticeDirection& direction : NoticeDirections(s)) {
      CheckJamBase(direction.JamBase, SettingOf(direction.JamKeyword));
    }
    CheckTemplate(NightFileRole(Keyword::kReportFile), s.ReportFile, SettingOf(Keyword::kReportFile));
    CheckTemplate(NightFileRole(Keyword::kANSIReportFile), s.ANSIReportFile, SettingOf(Keyword::kANSIReportFile));
    for (std::size_t i = 0; i < s.SortFile.size(); ++i) {
      const Setting where{Keyword::kSortFile, i < notes_.SortFileLines.size() ? notes_.SortFileLines[i] : 0};
      // A template that an earlier pair writes is the night's own file.
      if (!guard_.MadeByEarlierPair(s.SortFile, i))
        CheckTemplate(std::string(NightFileRole(Keyword::kSortFile)) + " template", s.SortFile[i].Template, where);
      CheckOutput(NightFileRole(Keyword::kSortFile), s.SortFile[i].Output, where,
                  std::span<const Bulletin>(s.SortFile).first(i + 1), false);
    }
    // A name found only by ignoring its letters' case is named here as
    // found, once the night looks names up that way.
    return std::move(findings_);
  }

 private:
  void Problem(std::string text) { findings_.push_back({false, std::move(text)}); }
  void Warning(std::string text) { findings_.push_back({true, std::move(text)}); }

  // A name that the night finds only in another case is named as found,
  // with |where| its setting.
  void NoteCase(const std::string& what, const std::string& path, const std::string& where = "") {
    const std::string found = platform::FoundPath(path);
    const std::string written = platform::HostPath(path);
    if (found == written || (base_files_.count(path) != 0 && OnlyExtensionCaseDiffers(found, written))) return;
    Warning(what + " is found only ignoring case, as " + found + where);
  }

  // A DOS board names a base MSGBASE/VELOKUP and keeps MSGBASE/VELOKUP.JHR:
  // a base file whose path is found as written but for the case of its
  // extension is the board's normal form.
  static bool OnlyExtensionCaseDiffers(const std::string& found, const std::string& written) {
    const std::size_t dot = written.rfind('.');
    if (dot == std::string::npos || found.size() != written.size()) return false;
    if (found.compare(0, dot, written, 0, dot) != 0) return false;
    for (std::size_t i = dot; i < written.size(); ++i) {
      if (FoldAZ(static_cast<std::uint8_t>(found[i])) != FoldAZ(static_cast<std::uint8_t>(written[i]))) return false;
    }
    return true;
  }

  Setting SettingOf(Keyword keyword) const { return {keyword, notes_.LineOf(keyword)}; }

  // The file itself: what the night reads differently from what the sysop
  // may have meant, and paths that cannot be what was meant.
  void CheckControlFile() {
    const std::string what = "the control file " + notes_.Path;
    NoteCase(what, notes_.Path);
    if (notes_.ByteOrderMark) Warning(what + " starts with a byte-order mark (skipped; save it without one)");
    const bool utf16 = CheckUtf16(what);
    if (notes_.LoneCr && !utf16) Warning(what + " has lines ended by a CR alone (each ends a line)");
    if (notes_.TextAfterCtrlZ) Warning(what + " has text after a Ctrl-Z, which ends the file: it is not read");
    for (const std::int32_t line : notes_.ZeroByteLines) {
      if (utf16) break;
      Warning("line " + std::to_string(line) +
              " of the control file holds a zero byte: the rest of the line is not read");
    }
    for (const ControlFileNotes::TrailingText& t : notes_.TextAfterPath) {
      Warning(std::string(KeywordName(t.Token)) + " " + t.Path + " has more after its path: \"" + t.Rest +
              "\" is not part of it" + Where({t.Token, t.Line}, "a path holds no blank; start a comment with ;"));
    }
    if (platform::HostHasDrives()) return;
    // The user file's folder is named with the user file.
    for (const NightFile& night_file : kNightFiles) {
      if (night_file.Path == nullptr || night_file.Use == NightFileUse::kUserFolder) continue;
      const std::string& path = settings_.*night_file.Path;
      if (!platform::SplitPath(path).Drive.empty() && grouped_.count(path) == 0) {
        Warning(std::string(KeywordName(night_file.Key)) + " " + path +
                " starts with a drive letter, which names no drive here" +
                Where(SettingOf(night_file.Key), "give a path of this machine, or a relative one"));
      }
    }
  }

  // A file saved as UTF-16 holds a zero byte beside every letter, and its
  // line ends read as CR-only ones: one warning says so in place of one for
  // each line it spoils.
  bool CheckUtf16(const std::string& what) {
    if (!notes_.Utf16) return false;
    Warning(what + " is saved as UTF-16; save it as plain text");
    return true;
  }

  // A misspelt keyword: the night does not read its line, and the setting
  // keeps its default.
  void CheckNearKeywords() {
    for (const ControlFileNotes::UnknownWord& unknown : notes_.UnknownWords) {
      const std::string_view meant = NearestKeyword(unknown.Word);
      if (meant.empty()) continue;
      Warning(unknown.Word + " at line " + std::to_string(unknown.Line) +
              " is no keyword, so its line is not read (did you mean " + std::string(meant) + "?)");
    }
  }

  // A board set up for DOS names every path from its drive: on a POSIX host
  // each of them is missing for the one same cause, which is named once for
  // all of them (when two or more are), in place of a line for each.
  void GroupDriveLetterPaths(const std::vector<std::string>& log_paths) {
    if (platform::HostHasDrives()) return;
    struct Named {
      Keyword Key;
      std::int32_t Line;
      const std::string* Path;
      bool Folder;  // the path names a folder, not a file in one
    };
    const Settings& s = settings_;
    std::vector<Named> named;
    for (const NightFile& night_file : kNightFiles) {
      const Keyword key = night_file.Key;
      if (night_file.Path != nullptr) {
        named.push_back({key, notes_.LineOf(key), &(s.*night_file.Path), night_file.Use == NightFileUse::kUserFolder});
      } else if (night_file.Use == NightFileUse::kLog) {
        for (std::size_t i = 0; i < log_paths.size(); ++i) {
          named.push_back({key, i < notes_.LogFileLines.size() ? notes_.LogFileLines[i] : 0, &log_paths[i], false});
        }
      } else {
        for (std::size_t i = 0; i < s.SortFile.size(); ++i) {
          const std::int32_t line = i < notes_.SortFileLines.size() ? notes_.SortFileLines[i] : 0;
          named.push_back({key, line, &s.SortFile[i].Template, false});
          named.push_back({key, line, &s.SortFile[i].Output, false});
        }
      }
    }
    std::vector<const Named*> lost;
    std::set<std::string> seen;
    for (const Named& n : named) {
      const std::string& path = *n.Path;
      if (path.empty() || platform::SplitPath(path).Drive.empty() || !seen.insert(path).second) continue;
      if (platform::QueryPath(n.Folder ? path : FolderOf(path)).Kind == platform::PathKind::kMissing)
        lost.push_back(&n);
    }
    if (lost.size() < 2) return;
    std::stable_sort(lost.begin(), lost.end(), [](const Named* a, const Named* b) { return a->Line < b->Line; });
    std::string list;
    for (const Named* n : lost) {
      if (!list.empty()) list += ", ";
      list += std::string(KeywordName(n->Key)) + " " + *n->Path +
              (n->Line > 0 ? " (line " + std::to_string(n->Line) + ")" : "");
      grouped_.insert(*n->Path);
    }
    Problem(std::to_string(lost.size()) +
            " paths start with a drive letter, which names nothing on this host, and are not found: " + list +
            " (give folders of this machine, or relative paths such as . that serve every host)");
  }

  // The folder of |path| as it can be asked of the host: without its last
  // separator, "." when it has none.
  static std::string FolderOf(const std::string& path) {
    const platform::PathParts parts = platform::SplitPath(path);
    std::string folder = parts.Drive + parts.Dir;
    if (folder.empty()) return ".";
    if (folder.size() > parts.Drive.size() + 1 && platform::IsSeparator(folder.back())) folder.pop_back();
    return folder;
  }

  // A notice direction whose notices cannot be made holds its users, as the
  // night's own look before its walk says; the template or base file it
  // names is then not looked at again. ReportOnly nights hold them too. A
  // path behind a drive letter is named with the others already.
  void CheckNoticeSettings() {
    std::string template_text;
    for (const NoticeDirection& direction : NoticeDirections(settings_)) {
      const std::optional<NoticeHold> hold = CheckNoticeDirection(direction, template_text);
      if (!hold) continue;
      const bool of_template = hold->Setting == direction.TemplateKeyword;
      if (grouped_.count(of_template ? direction.Template : direction.JamBase) != 0) continue;
      Problem("no " + std::string(direction.Name) + " notice can be posted (" + hold->Reason +
              "): its users are left for the next night" +
              Where(SettingOf(hold->Setting), hold->CopyBase ? CopyEmptyBase(direction.JamBase) : hold->Fix));
      checked_inputs_.insert(of_template ? direction.Template : JamBaseFiles(direction.JamBase).Header);
    }
  }

  void CheckSecurityTable() {
    const Settings& s = settings_;
    const Setting min = SettingOf(Keyword::kMinSecurity);
    if (s.MinSecurity > s.MaxSecurity) {
      Warning("MinSecurity " + std::to_string(s.MinSecurity) + " is above MaxSecurity " +
              std::to_string(s.MaxSecurity) + ": no user is managed" + Where(min, "lower it, or raise MaxSecurity"));
    }
    if (s.SecurityCount == 0) {
      Warning("there is no Security line: every managed user would be set to MinSecurity " +
              std::to_string(s.MinSecurity) + " (add the table of levels)");
    }
    for (std::size_t i = 0; i < s.SecurityCount; ++i) {
      const SecurityStep& step = s.Security[i];
      if (step.Level <= s.MaxSecurity) continue;
      const std::int32_t line = i < notes_.SecurityLines.size() ? notes_.SecurityLines[i] : 0;
      Warning("Security " + std::to_string(step.Level) + " " + std::to_string(step.Threshold) +
              " sets a level above MaxSecurity " + std::to_string(s.MaxSecurity) +
              ": a user moved there is managed no more" +
              Where({Keyword::kSecurity, line}, "the level comes first, then the score"));
    }
  }

  // A user gets the highest level of the steps whose score he passes, so a
  // step whose score is not below that of a higher level gives its level to
  // nobody: every score above it passes the higher one's too.
  void CheckUnreachableSteps() {
    const Settings& s = settings_;
    const auto line_of = [this](std::size_t i) {
      return i < notes_.SecurityLines.size() ? notes_.SecurityLines[i] : 0;
    };
    const auto step_text = [&s](std::size_t i) {
      return "Security " + std::to_string(s.Security[i].Level) + " " + std::to_string(s.Security[i].Threshold);
    };
    for (std::size_t i = 0; i < s.SecurityCount; ++i) {
      const SecurityStep& step = s.Security[i];
      std::string shadows;
      std::size_t count = 0;
      for (std::size_t j = 0; j < s.SecurityCount; ++j) {
        const SecurityStep& higher = s.Security[j];
        if (higher.Level <= step.Level || higher.Threshold > step.Threshold) continue;
        if (count++ > 0) shadows += ", ";
        shadows += step_text(j);
        if (line_of(j) > 0) shadows += " (line " + std::to_string(line_of(j)) + ")";
      }
      if (count == 0) continue;
      Warning(step_text(i) + " can never be reached: " + shadows +
              (count == 1 ? " gives its higher level" : " give their higher levels") + " to every score above " +
              std::to_string(step.Threshold) +
              Where({Keyword::kSecurity, line_of(i)}, "give a higher level a higher score"));
    }
  }

  // An input the night opens: present, a regular file and readable, and
  // writable when the night writes it. Returns what it holds when it could be
  // read; every problem is reported here.
  std::optional<InputFile> CheckInput(const std::string& what, const std::string& path, Writes writes,
                                      const std::string& where) {
    const platform::PathInfo info = platform::QueryPath(path);
    if (info.Kind != platform::PathKind::kMissing) NoteCase(what, path, where);
    switch (info.Kind) {
      case platform::PathKind::kMissing: Problem(what + " is missing" + where); return std::nullopt;
      case platform::PathKind::kFolder: Problem(what + " is a folder, not a file" + where); return std::nullopt;
      case platform::PathKind::kOther: Problem(what + " is not a regular file" + where); return std::nullopt;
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
      Problem(what + " cannot be read" + where);
      return std::nullopt;
    }
    got.Head.resize(n);
    if (writes != Writes::kNothing && !CheckMarks(what, path, writes, where) && !info.Writable) {
      Problem(what + " cannot be written" + OwnedByAnother(info) + where);
    }
    return got;
  }

  // Marks that refuse the night's writes whatever the permission bits say.
  // An append-only log still takes the night's lines; a base's text and
  // index take the notices but cannot be cut back when one fails. True when
  // a mark was named (it says more than "cannot be written").
  bool CheckMarks(const std::string& what, const std::string& path, Writes writes, const std::string& where) {
    const platform::FileMarks marks = platform::QueryFileMarks(path);
    if (marks.Immutable) {
      Problem(what + " is marked immutable (chattr +i): the night cannot write it" + where);
      return true;
    }
    if (!marks.AppendOnly || writes == Writes::kAtTheEnd) return false;
    if (writes == Writes::kAtTheEndCutBack) {
      Problem(what + " is marked append-only (chattr +a): the night cannot cut it back when a notice fails" + where);
    } else {
      Problem(what + " is marked append-only (chattr +a): the night cannot write it in place" + where);
    }
    return true;
  }

  // Each input path is checked once, under the first name it is used by.
  bool FirstUse(const std::string& path) { return checked_inputs_.insert(path).second; }

  void CheckUserFile() {
    if (grouped_.count(settings_.UserBbsPath) != 0 || !FirstUse(user_file_)) return;
    const std::string what = "user file " + user_file_;
    const Setting setting = SettingOf(Keyword::kUserBbsPath);
    std::string where =
        settings_.UserBbsPath.empty() ? " (UserBbsPath is not set: set it to the folder of USERS.BBS)" : Where(setting);
    if (!platform::HostHasDrives() && !platform::SplitPath(user_file_).Drive.empty()) {
      where = Where(setting,
                    "a drive letter names nothing on this host: give UserBbsPath as a folder of this "
                    "machine, or as a relative path such as . that serves every host");
    }
    const std::optional<InputFile> file = CheckInput(what, user_file_, Writes::kInPlace, where);
    if (!file) return;
    const auto size = static_cast<std::uint64_t>(file->Size);
    if (size % user_layout::kSize != 0) {
      Problem(what + " ends in a partial record (" + std::to_string(size) + " bytes is not a multiple of " +
              std::to_string(user_layout::kSize) + ")");
    } else if (size == 0) {
      Warning(what + " holds no users");
    }
    switch (NightLockOn(user_file_)) {
      case NightLock::kFree: break;
      case NightLock::kHeldByANight: Problem("another night is running on the " + what); break;
      case NightLock::kCannotLock:
        Problem(what + " cannot be locked: a night would stop, since one night at a time cannot be kept there");
        break;
    }
  }

  // A Hidden name that no record holds hides nobody from the bulletins:
  // mostly it is spelt otherwise than the user file has it. Asked of a user
  // file that can be read to its end.
  void CheckHiddenNames() {
    const std::vector<std::string>& hidden = settings_.Hidden;
    if (hidden.empty() || platform::QueryPath(user_file_).Kind != platform::PathKind::kFile) return;
    std::vector<std::vector<std::string>> each;  // one name at a time, as the rankings compare them
    for (const std::string& name : hidden) each.push_back({name});
    std::vector<bool> held(hidden.size(), false);
    platform::File file;
    if (!file.Open(user_file_, platform::OpenMode::kRead)) return;
    UserRecord record;
    std::size_t got = 0;
    while (file.Read(record.Raw, got) && got == record.Raw.size()) {
      DecodeUserRecord(record);
      for (std::size_t i = 0; i < each.size(); ++i) held[i] = held[i] || IsHiddenName(record.Name, each[i]);
    }
    const bool read = !file.HadError();
    file.Close();
    if (!read) return;
    for (std::size_t i = 0; i < hidden.size(); ++i) {
      if (held[i]) continue;
      const std::int32_t line = i < notes_.HiddenLines.size() ? notes_.HiddenLines[i] : 0;
      Warning("Hidden \"" + hidden[i] + "\" is the name of no user in " + user_file_ + ": it hides nobody" +
              Where({Keyword::kHidden, line}, "write the name as the user file holds it"));
    }
  }

  // A user the nodes list as online now is left for the next night: the
  // node writes the whole record back at logoff.
  void CheckUsersOnline() {
    UsersOnline online;
    const std::string path = UsersOnlinePath(user_file_);
    switch (online.ReadFrom(path)) {
      case UsersOnline::Read::kNone: return;
      case UsersOnline::Read::kCannotRead:
        Warning("USERON.BBS " + path + " cannot be read: users online are not known");
        return;
      case UsersOnline::Read::kRead: break;
    }
    std::set<std::string> named;  // a second entry of one name is not the one the night counts
    for (const OnlineUser& user : online.Entries()) {
      if (!named.insert(user.Name).second) continue;
      Warning(user.Name + " is online now (node " + std::to_string(user.Line) + " in " + path +
              "): a night now leaves that user for the next night");
    }
  }

  void CheckTemplate(std::string_view role, const std::string& path, const Setting& setting) {
    if (path.empty() || grouped_.count(path) != 0 || !FirstUse(path)) return;
    CheckInput(std::string(role) + " " + path, path, Writes::kNothing, Where(setting));
  }

  // The .jhr, .jdt and .jdx are opened for update by every notice; the
  // night makes a missing .jdt and .jdx. It never uses the .jlr, but the
  // board's JAM tools expect it to be there. A base file that is the user
  // file or the control file takes no notice: the guard says so for the
  // night too.
  void CheckJamBase(const std::string& base, const Setting& setting) {
    if (base.empty() || grouped_.count(base) != 0) return;
    const JamBasePaths paths = JamBaseFiles(base);
    for (const std::string* file_path : paths.All()) base_files_.insert(*file_path);
    const std::optional<OutputGuard::RefusedBase> refused = guard_.RefusedBaseFile(base);
    const bool header_present = platform::QueryPath(paths.Header).Kind != platform::PathKind::kMissing;
    for (const std::string* file_path : paths.All()) {
      const std::string& path = *file_path;
      if (!FirstUse(path)) continue;
      const std::string what = "JAM base file " + path;
      if (refused && refused->File == path) {
        Problem(what + " is " + refused->Overwrites + ": the night posts no notice there" +
                Where(setting, "name a base of its own"));
        continue;
      }
      const bool missing = platform::QueryPath(path).Kind == platform::PathKind::kMissing;
      if (&path == &paths.LastRead) {
        if (missing) {
          Warning(what + " is missing: some JAM tools then re-create the base, emptying it" +
                  Where(setting, "an empty file " + WithHostSeparators(path) + " will do"));
        } else {
          NoteCase(what, path, Where(setting));
        }
        continue;
      }
      if (missing && &path != &paths.Header) {
        // In a folder that takes no new file every notice would fail; a
        // base without its .jhr is named as missing already.
        const bool made = !header_present || CanBeCreated(what, path, Where(setting));
        if (made) Warning(what + " is missing; the night makes it" + Where(setting));
        continue;
      }
      const std::string copy = CopyEmptyBase(base);
      const Writes writes = &path == &paths.Header ? Writes::kInPlace : Writes::kAtTheEndCutBack;
      const std::optional<InputFile> file = CheckInput(what, path, writes, Where(setting, missing ? copy : ""));
      if (!file) continue;
      if (&path == &paths.Index && static_cast<std::uint64_t>(file->Size) % kJamIndexRecordSize != 0) {
        const std::string torn = what + " ends in a torn index record (" + std::to_string(file->Size) +
                                 " bytes is not a multiple of " + std::to_string(kJamIndexRecordSize) + ")";
        // The night cuts the torn bytes off before its record goes in.
        if (platform::QueryFileMarks(path).AppendOnly) {
          Problem(torn +
                  ", which the night cannot cut off while the file is append-only: every notice into the "
                  "base would fail" +
                  Where(setting));
        } else {
          Warning(torn + "; the night writes over it" + Where(setting));
        }
      }
      if (&path != &paths.Header) continue;
      if (file->Head.size() < kJamFixedHeaderSize) {
        Problem(what + " is shorter than the " + std::to_string(kJamFixedHeaderSize) + "-byte JAM header" +
                Where(setting, copy));
      } else if (!StartsWithJamSignature(file->Head)) {
        Problem(what + " does not start with the JAM signature" + Where(setting, copy));
      } else {
        CheckBaseLockedNow(base, path, setting);
      }
    }
  }

  // A base that another program (a tosser, a message editor) holds locked
  // at this moment: a notice into it waits about a second for the lock and
  // then fails. Asked without taking the lock where the host can ask so;
  // elsewhere a shared lock is taken for an instant and let go at once.
  void CheckBaseLockedNow(const std::string& base, const std::string& header, const Setting& setting) {
    platform::File file;
    const bool locked =
        file.Open(header, platform::OpenMode::kRead) && file.QueryByte0Lock() == platform::LockHolder::kAnother;
    file.Close();
    if (!locked) return;
    Warning("JAM base " + base +
            " is locked by another program at this moment: a notice into it waits about a second for the lock, "
            "then fails (Lock failed) while it is held" +
            Where(setting));
  }

  // An output the night opens for writing, creating it when it is missing:
  // never a file the night reads or a base file, never a FIFO (nobody may
  // be reading it at night) or a link leading nowhere; it must take writes,
  // or its folder must take new files.
  void CheckOutput(std::string_view role, const std::string& path, const Setting& setting,
                   std::span<const Bulletin> pairs, bool log) {
    if (grouped_.count(path) != 0 || (log && !checked_logs_.insert(path).second)) return;
    const std::string what = std::string(role) + " " + path;
    if (const std::optional<std::string> refused = guard_.Refuses(path, pairs)) {
      Problem(what + " would overwrite " + *refused + Where(setting, "name a file of its own"));
      return;
    }
    if (!CheckAgainstEarlierOutputs(what, path, setting, log)) return;
    NoteCase(what, path, Where(setting));
    switch (platform::QueryLinkEnd(path)) {
      case platform::LinkEnd::kDangling:
        Problem(what + " is a symbolic link to a file that does not exist" + Where(setting));
        return;
      case platform::LinkEnd::kLoop:
        Problem(what + " is a symbolic link that leads round in a loop" + Where(setting));
        return;
      case platform::LinkEnd::kNone: break;
    }
    const platform::PathInfo info = platform::QueryPath(path);
    if (info.Kind == platform::PathKind::kFolder) {
      Problem(what + " is a folder, not a file" + Where(setting));
      return;
    }
    if (info.Fifo) {
      Problem(what + " is a FIFO: a night with no reader at its other end cannot open it" + Where(setting));
      return;
    }
    if (info.Kind != platform::PathKind::kMissing) {
      const Writes writes = log ? Writes::kAtTheEnd : Writes::kInPlace;
      const bool marked = info.Kind == platform::PathKind::kFile && CheckMarks(what, path, writes, Where(setting));
      if (!marked && !info.Writable) Problem(what + " cannot be written" + OwnedByAnother(info) + Where(setting));
      return;
    }
    CanBeCreated(what, path, Where(setting));
  }

  // Whether the folder of the missing file |path| takes new files; when it
  // does not, says why.
  bool CanBeCreated(const std::string& what, const std::string& path, const std::string& where) {
    const platform::PathParts parts = platform::SplitPath(path);
    std::string folder = parts.Drive + parts.Dir;
    if (folder.empty()) folder.assign(1, '.');
    // Asked without its last separator, so a file named as a folder is told
    // apart from a missing one.
    std::string asked = folder;
    if (asked.size() > parts.Drive.size() + 1 && platform::IsSeparator(asked.back())) asked.pop_back();
    const platform::PathInfo in = platform::QueryPath(asked);
    if (in.Kind == platform::PathKind::kMissing) {
      Problem(what + " cannot be created: folder " + folder + " is missing" + where);
    } else if (in.Kind != platform::PathKind::kFolder) {
      Problem(what + " cannot be created: " + folder + " is not a folder" + where);
    } else if (!in.Writable) {
      Problem(what + " cannot be created: folder " + folder + " cannot be written" + OwnedByAnother(in) + where);
    } else {
      return true;
    }
    return false;
  }

  // Two outputs that are one file: the report or a bulletin empties the log
  // when it opens (the earlier nights' parts are gone) and the log's lines
  // go into it; a bulletin over the report or an earlier bulletin replaces
  // it. Two LogFile lines may name one log: its lines keep their order. A
  // device or a FIFO keeps nothing (/dev/null for all of them is fine).
  // False when |path| is one file with an earlier output (said here).
  bool CheckAgainstEarlierOutputs(const std::string& what, const std::string& path, const Setting& setting, bool log) {
    if (platform::QueryPath(path).Kind == platform::PathKind::kOther) return true;
    for (const EarlierOutput& earlier : outputs_) {
      if ((log && earlier.log) || !SameFile(path, earlier.path)) continue;
      const std::string one = what + " is also the " + earlier.what;
      if (log || earlier.log) {
        Problem(one + ": the night refuses it and stops, keeping the log's earlier nights" +
                Where(setting, "name a file of its own"));
      } else {
        Warning(one + ": the night writes the later over the earlier" + Where(setting, "name a file of its own"));
      }
      return false;
    }
    outputs_.push_back({what, path, log});
    return true;
  }

  struct EarlierOutput {
    std::string what;  // "log velok.log"
    std::string path;
    bool log;
  };

  const Settings& settings_;
  const ControlFileNotes& notes_;
  const std::string user_file_;
  const OutputGuard guard_;
  std::vector<CheckFinding> findings_;
  std::set<std::string> checked_inputs_;
  std::set<std::string> checked_logs_;
  std::vector<EarlierOutput> outputs_;  // not refused by the guard
  std::set<std::string> base_files_;    // every file of a configured JAM base
  std::set<std::string> grouped_;       // paths named in one drive-letter problem
};

// "no problems", "1 problem", "2 problems".
std::string Counted(int n, const char* noun) {
  if (n == 0) return std::string("no ") + noun + "s";
  return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

}  // namespace

// A root night on a board of another user's leaves every file it makes
// (the log, the report, the bulletins, new base files) root's, which the
// nodes and the tosser can no longer write, and follows links that user
// may have planted. A board root owns itself is root's to run; a link
// another user made is that user's, whichever file it leads to.
std::optional<std::string> RootOnAnotherUsersBoard(const std::vector<std::uint32_t>& owners) {
  const std::optional<std::uint32_t> runs_as = platform::EffectiveUserId();
  if (!runs_as || *runs_as != 0) return std::nullopt;
  const auto owner = std::find_if(owners.begin(), owners.end(), [](std::uint32_t uid) { return uid != 0; });
  if (owner == owners.end()) return std::nullopt;
  const std::optional<std::string> name = platform::UserName(*owner);
  const std::string shown = name ? *name : std::to_string(*owner);
  const std::string sudo_user = name ? SudoUserArgument(*name) : "'#" + std::to_string(*owner) + "'";
  return "VELOK.CTL belongs to " + shown + ": run VELOK as that user (for example: sudo -u " + sudo_user +
         " velok), not as root";
}

std::vector<CheckFinding> CheckNightFiles(const Settings& settings, const std::vector<std::string>& log_paths,
                                          const ControlFileNotes& notes) {
  return NightCheck(settings, notes).Run(log_paths);
}

int CheckBoard(const std::string& program_path, std::string_view program_id) {
  // A night opens each LogFile line's log as it reads the line; the check only
  // notes the path, so the control file's diagnostics reach the console alone.
  std::vector<std::string> log_paths;
  Settings settings;
  ControlFileNotes notes;
  int problems = ReadControlFile(
      program_path, program_id, settings, [&log_paths](const std::string& path) { log_paths.push_back(path); }, &notes);
  if (problems > 0) ReportHeldBack(problems);
  int warnings = 0;
  for (const CheckFinding& f : CheckNightFiles(settings, log_paths, notes)) {
    StdoutOnly("%s%s.\n", f.Warning ? kWarningLead : kProblemLead, Shown(f.Text).c_str());
    ++(f.Warning ? warnings : problems);
  }
  std::string count = Counted(problems, "problem");
  if (warnings > 0) count += ", " + Counted(warnings, "warning");
  StdoutOnly("%sCheck done: %s.\n", kProgressLead, count.c_str());
  return problems == 0 ? 0 : 1;
}

}  // namespace velok
