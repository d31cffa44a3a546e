// Reading VELOK.CTL. Each line holds one keyword and its value; a bad line is
// reported with its number and skipped, and reading goes on.
//
// Lines are read the way the board's tools have always read them: pieces of at
// most 1023 bytes including the line feed, so a longer line becomes several
// lines, each counted. A zero byte ends the text of its line. Line numbers
// count in 32 bits.
//
// The file is text from any editor: CR LF, LF and a lone CR (old Macintosh
// editors) each end a line, a UTF-8 byte-order mark at the start is skipped
// (it would glue itself to the first keyword), and Ctrl-Z ends the file.
//
// Nothing is ever cut: a keyword or an unknown word is echoed whole, and a
// value longer than its field is refused with a definition error, leaving the
// field as it was. List entries (Hidden names, SortFile paths) have no limit.
// A number is taken only whole: a sign and digits within its field's range,
// nothing glued to them but a comment; anything else is a definition error.
#include "config/readctl.h"

#include <array>
#include <climits>
#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bytes.h"
#include "config/settings.h"
#include "console/console.h"
#include "platform/fault_points.h"
#include "platform/file.h"
#include "platform/paths.h"

namespace velok {
namespace {

inline constexpr std::size_t kLineBufferSize = 1024;  // a piece: at most 1023 bytes with its LF
inline constexpr char kControlFileName[] = "VELOK.CTL";
inline constexpr char kControlBaseName[] = "VELOK";
inline constexpr char kControlExtension[] = ".CTL";

using enum Keyword;

// Bit values of flags 1..8 within one flag set.
constexpr std::array<std::uint8_t, 8> kFlagBits = {1, 2, 4, 8, 16, 32, 64, 128};

std::uint8_t Byte(char c) { return static_cast<std::uint8_t>(c); }

bool EqualFolded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (FoldAZ(Byte(a[i])) != FoldAZ(Byte(b[i]))) return false;
  }
  return true;
}

// Moves |at| over blanks and tabs. False when the line ends there (a line
// feed or the end of the text).
bool SkipBlanks(std::string_view line, std::size_t& at) {
  while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
  return at < line.size() && line[at] != '\n';
}

// The word at |at|, up to a blank, tab, CR, LF or the end; |at| is left on the
// delimiter.
std::string_view NextToken(std::string_view line, std::size_t& at) {
  const std::size_t start = at;
  while (at < line.size() && line[at] != ' ' && line[at] != '\t' && line[at] != '\r' && line[at] != '\n') ++at;
  return line.substr(start, at - start);
}

// A value ends here when the line ends or a comment follows.
bool ValueFollows(std::string_view line, std::size_t& at) { return SkipBlanks(line, at) && line[at] != ';'; }

// The ranges of the control file's numbers: a security level is 16 bits
// without a sign, every other number a signed 32-bit one.
inline constexpr std::int64_t kLevelLowest = 0, kLevelHighest = 65535;
inline constexpr std::int64_t kSignedLowest = INT32_MIN, kSignedHighest = INT32_MAX;

// A number at |at|: an optional sign, then decimal digits, ended by a blank,
// a tab, a ';' or the line's end, and within lowest..highest. |at| is left
// on what ended it. None for anything else: a word ("ten"), a letter among
// the digits ("1O", "O10", "10abc") or a number out of range. Read as 0, 1 or
// 10, such a MinSecurity would move the board to that level, and every
// moved user would be told so.
std::optional<std::int64_t> NumberValue(std::string_view line, std::size_t& at, std::int64_t lowest,
                                        std::int64_t highest) {
  bool negative = false;
  if (at < line.size() && (line[at] == '+' || line[at] == '-')) {
    negative = line[at] == '-';
    ++at;
  }
  const std::size_t digits_start = at;
  std::int64_t value = 0;  // held past the widest range, never further
  for (; at < line.size() && line[at] >= '0' && line[at] <= '9'; ++at) {
    if (value <= kSignedHighest + std::int64_t{1}) value = value * 10 + (line[at] - '0');
  }
  const bool ended = at == line.size() || line[at] == ' ' || line[at] == '\t' || line[at] == ';' || line[at] == '\n';
  if (at == digits_start || !ended) return std::nullopt;
  if (negative) value = -value;
  if (value < lowest || value > highest) return std::nullopt;
  return value;
}

// The name between double quotes starting at |at|. A backslash takes the
// character after it into the name with it, so \" does not end the name.
// None when there is no opening quote or the text ends before the closing one.
std::optional<std::string> QuotedName(std::string_view line, std::size_t at) {
  if (at >= line.size() || line[at] != '"') return std::nullopt;
  std::string name;
  for (std::size_t i = at + 1; i < line.size(); ++i) {
    if (line[i] == '"') return name;
    if (line[i] == '\\') {
      if (i + 1 >= line.size()) break;  // the text ends inside the pair
      name.push_back(line[i]);
      ++i;
    }
    name.push_back(line[i]);
  }
  return std::nullopt;
}

constexpr int kCtrlZ = 0x1A;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The control file's characters as the reader takes them, from |next_byte|
// (the file's bytes 0..255, or -1 at the end): a byte-order mark at the very
// start skipped, CR LF and a lone CR given as LF, and the end at Ctrl-Z.
template <typename NextByte>
class ControlChars {
 public:
  ControlChars(NextByte next_byte, ControlFileNotes& notes) : next_byte_(next_byte), notes_(notes) {}

  int Next() {
    if (ended_) return -1;
    if (at_start_) {
      at_start_ = false;
      SkipByteOrderMark();
    }
    const int c = Take();
    if (c < 0 || c == kCtrlZ) {
      ended_ = true;
      if (c == kCtrlZ) notes_.TextAfterCtrlZ = Take() >= 0;
      return -1;
    }
    if (c != '\r') return c;
    const int after = Take();
    if (after != '\n') {
      notes_.LoneCr = true;
      GiveBack(after);
    }
    return '\n';
  }

 private:
  int Take() {
    if (given_back_.empty()) return next_byte_();
    const int c = given_back_.back();
    given_back_.pop_back();
    return c;
  }
  // The last byte given back is taken first.
  void GiveBack(int c) { given_back_.push_back(c); }

  void SkipByteOrderMark() {
    // A file saved as UTF-16 starts with its byte-order mark, either way round.
    const int first = next_byte_();
    const int second = next_byte_();
    notes_.Utf16 = (first == 0xFF && second == 0xFE) || (first == 0xFE && second == 0xFF);
    GiveBack(second);
    GiveBack(first);
    int read[3] = {};
    for (std::size_t i = 0; i < kByteOrderMark.size(); ++i) {
      read[i] = Take();
      if (read[i] != static_cast<std::uint8_t>(kByteOrderMark[i])) {
        for (std::size_t j = i + 1; j-- > 0;) GiveBack(read[j]);
        return;
      }
    }
    notes_.ByteOrderMark = true;
  }

  NextByte next_byte_;
  ControlFileNotes& notes_;
  bool at_start_ = true;
  bool ended_ = false;
  std::vector<int> given_back_;
};

class ControlReader {
 public:
  ControlReader(Settings& settings, const LogFileLine& on_log_file, ControlFileNotes& notes)
      : settings_(settings), on_log_file_(on_log_file), notes_(notes) {}

  // Reads pieces of at most 1023 bytes from |next| (a character 0..255, or -1
  // at the end) and interprets each as a line.
  // Returns how many bad lines were reported.
  template <typename NextChar>
  int ReadLines(NextChar next) {
    std::string piece;
    for (;;) {
      line_number_ = static_cast<std::int32_t>(static_cast<std::uint32_t>(line_number_) + 1u);
      piece.clear();
      int c = 0;
      while (piece.size() < kLineBufferSize - 1 && (c = next()) >= 0) {
        piece.push_back(static_cast<char>(c));
        if (c == '\n') break;
      }
      if (piece.empty()) return reported_;
      const std::size_t zero = piece.find('\0');
      if (zero != std::string::npos) notes_.ZeroByteLines.push_back(line_number_);
      InterpretStoringSafely(std::string_view(piece).substr(0, zero));
    }
  }

 private:
  int Line() const { return line_number_; }

  // Lists and names are stored on the heap; running out of it ends the run.
  void InterpretStoringSafely(std::string_view line) {
    try {
      if (platform::AllocationFails(platform::Allocation::kControlFileLine)) throw std::bad_alloc();
      Interpret(line);
    } catch (const std::bad_alloc&) {
      Diagnostic("Memory not enough at line %d.\n", Line());
      VELOK_ABORT(1);
    }
  }

  void Interpret(std::string_view line) {
    std::size_t at = 0;
    if (!SkipBlanks(line, at) || line[at] == ';') return;
    const std::string keyword(NextToken(line, at));
    // Checked before the lookup, so an unknown word without a value is
    // reported as a setup error too.
    if (!ValueFollows(line, at)) {
      ++reported_;
      Diagnostic("%s setup error at line %d.\n", Shown(keyword).c_str(), Line());
      return;
    }
    const Keyword token = KeywordToken(keyword);
    const int reported_before = reported_;
    Store(token, keyword, line, at);
    if (token != kNone && reported_ == reported_before) notes_.KeywordLine[static_cast<std::size_t>(token)] = Line();
  }

  void Store(Keyword token, const std::string& keyword, std::string_view line, std::size_t at) {
    Settings& s = settings_;
    switch (token) {
      case kNone:
        ++reported_;
        Remark("Unknown control file token (%s) at line %d.\n", Shown(keyword).c_str(), Line());
        notes_.UnknownWords.push_back({Line(), keyword});
        return;
      case kLogFile: return StoreLog(PathValue(token, line, at));
      case kUserBbsPath: return StoreText(s.UserBbsPath, PathValue(token, line, at), kMaxPathLength);
      case kReportOnly: return StoreYesNo(NextToken(line, at));
      case kUploadCredit: return StoreInteger(s.UploadCredit, line, at);
      case kUploadKCredit: return StoreInteger(s.UploadKCredit, line, at);
      case kDownloadCredit: return StoreInteger(s.DownloadCredit, line, at);
      case kDownloadKCredit: return StoreInteger(s.DownloadKCredit, line, at);
      case kMessageCredit: return StoreInteger(s.MessageCredit, line, at);
      case kCallOnCredit: return StoreInteger(s.CallOnCredit, line, at);
      case kSysOpCredit: return StoreInteger(s.SysOpCredit, line, at);
      case kLoginDayCredit: return StoreInteger(s.LoginDayCredit, line, at);
      case kProtectFlag: return StoreFlag(NextToken(line, at));
      case kMaxSecurity: return StoreLevel(s.MaxSecurity, line, at);
      case kMinSecurity: return StoreLevel(s.MinSecurity, line, at);
      case kBaseCredit: return StoreInteger(s.BaseCredit, line, at);
      case kSecurity: return StoreSecurityStep(line, at);
      case kListFile: return StoreText(s.ListFile, PathValue(token, line, at), kMaxPathLength);
      case kHidden: return StoreHidden(line, at);
      case kSortFile: return StoreSortFile(line, at);
      case kMailFromName: return StoreMailFromName(line, at);
      case kMailFromAka: return StoreText(s.MailFromAka, NextToken(line, at), kMaxMailFromLength);
      case kUpSecurityJAM: return StoreText(s.UpSecurityJAM, PathValue(token, line, at), kMaxPathLength);
      case kUpSecurityFile: return StoreText(s.UpSecurityFile, PathValue(token, line, at), kMaxPathLength);
      case kDownSecurityJAM: return StoreText(s.DownSecurityJAM, PathValue(token, line, at), kMaxPathLength);
      case kDownSecurityFile: return StoreText(s.DownSecurityFile, PathValue(token, line, at), kMaxPathLength);
      case kReportFile: return StoreText(s.ReportFile, PathValue(token, line, at), kMaxPathLength);
      case kANSIReportFile: return StoreText(s.ANSIReportFile, PathValue(token, line, at), kMaxPathLength);
      default: return;
    }
  }

  // A path is one word; more words after it on the line (but a comment) are
  // ignored, and noted, since a path with a blank in it loses its end there.
  std::string_view PathValue(Keyword token, std::string_view line, std::size_t& at) {
    const std::string_view path = NextToken(line, at);
    std::size_t rest = at;
    if (ValueFollows(line, rest)) {
      std::string_view tail = line.substr(rest);
      while (!tail.empty() && (tail.back() == '\n' || tail.back() == ' ' || tail.back() == '\t')) {
        tail.remove_suffix(1);
      }
      notes_.TextAfterPath.push_back({token, Line(), std::string(path), std::string(tail)});
    }
    return path;
  }

  void DefinitionError() {
    ++reported_;
    Diagnostic("Definition error at line %d.\n", Line());
  }

  // A number that is not one, or out of its field's range, leaves the field
  // as it was.
  void StoreInteger(std::int32_t& field, std::string_view line, std::size_t at) {
    const std::optional<std::int64_t> value = NumberValue(line, at, kSignedLowest, kSignedHighest);
    if (!value) return DefinitionError();
    field = static_cast<std::int32_t>(*value);
  }

  void StoreLevel(std::uint16_t& field, std::string_view line, std::size_t at) {
    const std::optional<std::int64_t> value = NumberValue(line, at, kLevelLowest, kLevelHighest);
    if (!value) return DefinitionError();
    field = static_cast<std::uint16_t>(*value);
  }

  void StoreText(std::string& field, std::string_view value, std::size_t limit) {
    if (value.size() > limit) return DefinitionError();
    field.assign(value);
  }

  void StoreYesNo(std::string_view value) {
    if (EqualFolded(value, "Yes")) {
      settings_.ReportOnly = 1;
    } else if (EqualFolded(value, "No")) {
      settings_.ReportOnly = 0;
    } else {
      DefinitionError();
    }
  }

  // A letter A..D picks the flag set, a digit 1..8 the flag; the rest of the
  // word is ignored. Flags accumulate.
  void StoreFlag(std::string_view value) {
    if (value.size() < 2) return DefinitionError();
    const std::uint8_t set = FoldAZ(Byte(value[0]));
    const std::uint8_t flag = Byte(value[1]);
    if (set < 'A' || set > 'D' || flag < '1' || flag > '8') return DefinitionError();
    settings_.ProtectFlag[set - 'A'] |= kFlagBits[flag - '1'];
  }

  void StoreSecurityStep(std::string_view line, std::size_t at) {
    Settings& s = settings_;
    if (s.SecurityCount >= kMaxSecuritySteps) {
      ++reported_;
      Diagnostic("Security too many definition.\n");
      return;
    }
    // A level or score that is no number adds no step, as a missing score
    // does; a ';' right after the level starts a comment, so no score follows.
    const std::optional<std::int64_t> level = NumberValue(line, at, kLevelLowest, kLevelHighest);
    std::optional<std::int64_t> threshold;
    if (level && ValueFollows(line, at)) threshold = NumberValue(line, at, kSignedLowest, kSignedHighest);
    if (!threshold) {
      ++reported_;
      Diagnostic("Security definition error at line %d.\n", Line());
      return;
    }
    SecurityStep& step = s.Security[s.SecurityCount];
    step.Level = static_cast<std::uint16_t>(*level);
    step.Threshold = static_cast<std::int32_t>(*threshold);
    ++s.SecurityCount;
    notes_.SecurityLines.push_back(Line());
  }

  void StoreHidden(std::string_view line, std::size_t at) {
    std::optional<std::string> name = QuotedName(line, at);
    if (!name) {
      ++reported_;
      Diagnostic("Hidden name definition error at line %d.\n", Line());
      return;
    }
    settings_.Hidden.push_back(std::move(*name));
    notes_.HiddenLines.push_back(Line());
  }

  void StoreSortFile(std::string_view line, std::size_t at) {
    Bulletin bulletin;
    bulletin.Template.assign(NextToken(line, at));
    if (!ValueFollows(line, at)) {
      ++reported_;
      Diagnostic("SortFile definition error at line %d.\n", Line());
      return;
    }
    bulletin.Output.assign(PathValue(kSortFile, line, at));
    settings_.SortFile.push_back(std::move(bulletin));
    notes_.SortFileLines.push_back(Line());
  }

  void StoreMailFromName(std::string_view line, std::size_t at) {
    const std::optional<std::string> name = QuotedName(line, at);
    if (!name || name->size() > kMaxMailFromLength) {
      ++reported_;
      Diagnostic("MailFromName definition error at line %d.\n", Line());
      return;
    }
    settings_.MailFromName = *name;
  }

  // The run opens its log at once, so every later message is mirrored into it.
  void StoreLog(std::string_view value) {
    if (value.size() > kMaxPathLength) return DefinitionError();
    notes_.LogFileLines.push_back(Line());
    if (on_log_file_) on_log_file_(std::string(value));
  }

  Settings& settings_;
  const LogFileLine& on_log_file_;
  ControlFileNotes& notes_;
  std::int32_t line_number_ = 0;
  int reported_ = 0;
};

// The defaults.
void ResetSettings(std::string_view program_id, Settings& settings) {
  settings = Settings{};
  settings.MailFromName = std::string(program_id);
}

// The control file chosen, and whether the current folder had it.
struct ControlFilePlace {
  std::string Path;
  bool InCurrentFolder = false;
};

// VELOK.CTL in the current directory, else VELOK.CTL in the program's own
// directory; the program's own file name plays no part.
ControlFilePlace FindControlFile(const std::string& program_path) {
  if (platform::FileExists(kControlFileName)) return {kControlFileName, true};
  platform::PathParts parts = platform::SplitPath(program_path);
  parts.Name = kControlBaseName;
  parts.Ext = kControlExtension;
  return {platform::JoinPath(parts), false};
}

// |folder| (a drive and directory part, empty for the current folder) as a
// real path without its trailing separator, for a message that names it.
std::string RealFolder(const std::string& folder) {
  if (folder.empty()) return platform::FinalPath(".");
  const bool root = folder.size() == 1 || (folder.size() == 3 && folder[1] == ':');
  if (root || !platform::IsSeparator(folder.back())) return platform::FinalPath(folder);
  return platform::FinalPath(folder.substr(0, folder.size() - 1));
}

// Says where VELOK.CTL was looked for, when neither place has one: a night
// started from the wrong folder is told which two folders those were.
// |place| is the one FindControlFile chose: when it is beside the program
// and not there either, both places had none.
void ReportControlFileNowhere(const ControlFilePlace& place) {
  if (place.InCurrentFolder || platform::FileExists(place.Path)) return;
  const platform::PathParts parts = platform::SplitPath(place.Path);
  const std::string here = RealFolder("");
  const std::string there = RealFolder(parts.Drive + parts.Dir);
  StderrOnly("No VELOK.CTL in the current folder (%s) nor beside the program (%s).\n", Shown(here).c_str(),
             Shown(there).c_str());
}

}  // namespace

Keyword KeywordToken(std::string_view word) {
  for (std::size_t i = 0; i < std::size(kKeywords); ++i) {
    if (EqualFolded(word, kKeywords[i])) return static_cast<Keyword>(i + 1);
  }
  return kNone;
}

std::string_view KeywordName(Keyword keyword) {
  const int token = static_cast<int>(keyword);
  if (token < 1 || token > kKeywordCount) return {};
  return kKeywords[static_cast<std::size_t>(token - 1)];
}

void ReportHeldBack(int mistakes) {
  Diagnostic("%d control file mistake(s): this night writes no level and posts no notice.\n", mistakes);
}

std::string_view NearestKeyword(std::string_view word) { return NearestWord(word, kKeywords, true); }

int ReadControlFile(const std::string& program_path, std::string_view program_id, Settings& settings,
                    const LogFileLine& on_log_file, ControlFileNotes* notes, const ControlFileOpened& on_opened) {
  ResetSettings(program_id, settings);
  ControlFileNotes local;
  ControlFileNotes& n = notes != nullptr ? *notes : local;
  n = ControlFileNotes{};
  const ControlFilePlace place = FindControlFile(program_path);
  const std::string& path = place.Path;
  n.Path = path;
  StdoutOnly("%sReading control file [%s].\n", kProgressLead, Shown(path).c_str());
  platform::File in;
  if (!in.Open(path, platform::OpenMode::kRead)) {
    ReportControlFileNowhere(place);
    StderrOnly("Failed to open control file [%s].\n", Shown(path).c_str());
    VELOK_ABORT(1);
  }
  // Asked before any line can open the log. The file's owner is asked of
  // the open file, whose lines would be read; a link's owner chose which
  // file that is.
  n.Owners = platform::LinkOwners(path);
  if (const std::optional<std::uint32_t> owner = in.OwnerId()) n.Owners.push_back(*owner);
  if (on_opened && !on_opened(n.Owners)) {
    in.Close();
    return 0;
  }
  auto next_byte = [&in]() -> int { return in.GetByte(); };
  ControlChars chars(next_byte, n);
  ControlReader reader(settings, on_log_file, n);
  const int reported = reader.ReadLines([&chars]() -> int { return chars.Next(); });
  // A read error looks like the end of the file to the lines above: taken as
  // the end, the settings after it (the Security table, ReportOnly) would be
  // left at their defaults and the night would move the whole board, so the
  // run stops as it does for a control file that cannot be opened.
  if (in.HadError()) {
    RunError("Failed to read control file [%s].\n", Shown(path).c_str());
    VELOK_ABORT(1);
  }
  in.Close();
  return reported;
}

}  // namespace velok
