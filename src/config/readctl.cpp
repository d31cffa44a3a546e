// Reading VELOK.CTL. Each line holds one keyword and its value; a bad line is
// reported with its number and skipped, and reading goes on.
//
// Lines are read the way the board's tools have always read them: pieces of at
// most 1023 bytes including the line feed, so a longer line becomes several
// lines, each counted. A zero byte ends the text of its line. The line counter
// is 16 bits and signed, as the line numbers in the diagnostics show.
//
// Nothing is ever cut: a keyword or an unknown word is echoed whole, and a
// value longer than its field is refused with a definition error, leaving the
// field as it was. List entries (Hidden names, SortFile paths) have no limit.
#include "config/readctl.h"

#include <array>
#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "bytes.h"
#include "platform/host.h"
#include "console/console.h"

namespace velok {
namespace {

inline constexpr std::size_t kLineBufferSize = 1024;  // a piece: at most 1023 bytes with its LF
inline constexpr char kControlFileName[] = "VELOK.CTL";
inline constexpr char kControlBaseName[] = "VELOK";
inline constexpr char kControlExtension[] = ".CTL";

enum Keyword : int {
  kNone = 0,
  kLogFile,
  kUserBbsPath,
  kReportOnly,
  kUploadCredit,
  kUploadKCredit,
  kDownloadCredit,
  kDownloadKCredit,
  kMessageCredit,
  kCallOnCredit,
  kSysOpCredit,
  kLoginDayCredit,
  kProtectFlag,
  kMaxSecurity,
  kMinSecurity,
  kBaseCredit,
  kSecurity,
  kListFile,
  kHidden,
  kSortFile,
  kMailFromName,
  kMailFromAka,
  kUpSecurityJAM,
  kUpSecurityFile,
  kDownSecurityJAM,
  kDownSecurityFile,
  kReportFile,
  kANSIReportFile,
};

// In token order: entry i is token i + 1.
constexpr std::array<std::string_view, 27> kKeywords = {
    "LogFile",         "UserBbsPath",     "ReportOnly",     "UploadCredit",   "UploadKCredit",
    "DownloadCredit",  "DownloadKCredit", "MessageCredit",  "CallOnCredit",   "SysOpCredit",
    "LoginDayCredit",  "ProtectFlag",     "MaxSecurity",    "MinSecurity",    "BaseCredit",
    "Security",        "ListFile",        "Hidden",         "SortFile",       "MailFromName",
    "MailFromAka",     "UpSecurityJAM",   "UpSecurityFile", "DownSecurityJAM", "DownSecurityFile",
    "ReportFile",      "ANSIReportFile",
};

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

// An optional sign, then decimal digits up to the first non-digit; no digits
// give 0. Wraps modulo 2^32.
std::int32_t ParseInteger(std::string_view token) {
  std::size_t i = 0;
  bool negative = false;
  if (i < token.size() && (token[i] == '+' || token[i] == '-')) {
    negative = token[i] == '-';
    ++i;
  }
  std::uint32_t value = 0;
  for (; i < token.size() && token[i] >= '0' && token[i] <= '9'; ++i) {
    value = value * 10u + static_cast<std::uint32_t>(token[i] - '0');
  }
  if (negative) value = 0u - value;
  return static_cast<std::int32_t>(value);
}

std::uint16_t ParseLevel(std::string_view token) {
  return static_cast<std::uint16_t>(static_cast<std::uint32_t>(ParseInteger(token)));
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

class ControlReader {
 public:
  ControlReader(Settings& settings, const LogFileLine& on_log_file) : settings_(settings), on_log_file_(on_log_file) {}

  // Reads pieces of at most 1023 bytes from |next| (a character 0..255, or -1
  // at the end) and interprets each as a line.
  // Returns how many bad lines were reported.
  template <typename NextChar>
  int ReadLines(NextChar next) {
    std::string piece;
    for (;;) {
      line_number_ = static_cast<std::int16_t>(static_cast<std::uint16_t>(line_number_) + 1u);
      piece.clear();
      int c = 0;
      while (piece.size() < kLineBufferSize - 1 && (c = next()) >= 0) {
        piece.push_back(static_cast<char>(c));
        if (c == '\n') break;
      }
      if (piece.empty()) return reported_;
      const std::string_view text = std::string_view(piece).substr(0, piece.find('\0'));
      InterpretStoringSafely(text);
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
      Diagnostic("%s setup error at line %d.\n", keyword.c_str(), Line());
      return;
    }
    Settings& s = settings_;
    switch (KeywordToken(keyword)) {
      case kNone:
        ++reported_;
        StdoutOnly(" ! Unknown control file token (%s) at line %d.\n", keyword.c_str(), Line());
        return;
      case kLogFile: return StoreLog(NextToken(line, at));
      case kUserBbsPath: return StoreText(s.UserBbsPath, NextToken(line, at), kMaxPathLength);
      case kReportOnly: return StoreYesNo(NextToken(line, at));
      case kUploadCredit: s.UploadCredit = ParseInteger(NextToken(line, at)); return;
      case kUploadKCredit: s.UploadKCredit = ParseInteger(NextToken(line, at)); return;
      case kDownloadCredit: s.DownloadCredit = ParseInteger(NextToken(line, at)); return;
      case kDownloadKCredit: s.DownloadKCredit = ParseInteger(NextToken(line, at)); return;
      case kMessageCredit: s.MessageCredit = ParseInteger(NextToken(line, at)); return;
      case kCallOnCredit: s.CallOnCredit = ParseInteger(NextToken(line, at)); return;
      case kSysOpCredit: s.SysOpCredit = ParseInteger(NextToken(line, at)); return;
      case kLoginDayCredit: s.LoginDayCredit = ParseInteger(NextToken(line, at)); return;
      case kProtectFlag: return StoreFlag(NextToken(line, at));
      case kMaxSecurity: s.MaxSecurity = ParseLevel(NextToken(line, at)); return;
      case kMinSecurity: s.MinSecurity = ParseLevel(NextToken(line, at)); return;
      case kBaseCredit: s.BaseCredit = ParseInteger(NextToken(line, at)); return;
      case kSecurity: return StoreSecurityStep(line, at);
      case kListFile: return StoreText(s.ListFile, NextToken(line, at), kMaxPathLength);
      case kHidden: return StoreHidden(line, at);
      case kSortFile: return StoreSortFile(line, at);
      case kMailFromName: return StoreMailFromName(line, at);
      case kMailFromAka: return StoreText(s.MailFromAka, NextToken(line, at), kMaxMailFromLength);
      case kUpSecurityJAM: return StoreText(s.UpSecurityJAM, NextToken(line, at), kMaxPathLength);
      case kUpSecurityFile: return StoreText(s.UpSecurityFile, NextToken(line, at), kMaxPathLength);
      case kDownSecurityJAM: return StoreText(s.DownSecurityJAM, NextToken(line, at), kMaxPathLength);
      case kDownSecurityFile: return StoreText(s.DownSecurityFile, NextToken(line, at), kMaxPathLength);
      case kReportFile: return StoreText(s.ReportFile, NextToken(line, at), kMaxPathLength);
      case kANSIReportFile: return StoreText(s.ANSIReportFile, NextToken(line, at), kMaxPathLength);
      default: return;
    }
  }

  void DefinitionError() {
    ++reported_;
    Diagnostic("Definition error at line %d.\n", Line());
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
    const std::uint16_t level = ParseLevel(NextToken(line, at));
    if (!ValueFollows(line, at)) {
      ++reported_;
      Diagnostic("Security definition error at line %d.\n", Line());
      return;
    }
    SecurityStep& step = s.Security[s.SecurityCount];
    step.Level = level;
    step.Threshold = ParseInteger(NextToken(line, at));
    ++s.SecurityCount;
  }

  void StoreHidden(std::string_view line, std::size_t at) {
    std::optional<std::string> name = QuotedName(line, at);
    if (!name) {
      ++reported_;
      Diagnostic("Hidden name definition error at line %d.\n", Line());
      return;
    }
    settings_.Hidden.push_back(std::move(*name));
  }

  void StoreSortFile(std::string_view line, std::size_t at) {
    Bulletin bulletin;
    bulletin.Template.assign(NextToken(line, at));
    if (!ValueFollows(line, at)) {
      ++reported_;
      Diagnostic("SortFile definition error at line %d.\n", Line());
      return;
    }
    bulletin.Output.assign(NextToken(line, at));
    settings_.SortFile.push_back(std::move(bulletin));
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
    if (on_log_file_) on_log_file_(std::string(value));
  }

  Settings& settings_;
  const LogFileLine& on_log_file_;
  std::int16_t line_number_ = 0;
  int reported_ = 0;
};

// The defaults.
void ResetSettings(std::string_view program_id, Settings& settings) {
  settings = Settings{};
  settings.MailFromName = std::string(program_id);
}

// VELOK.CTL in the current directory, else VELOK.CTL in the program's own
// directory; the program's own file name plays no part.
std::string FindControlFile(const std::string& program_path) {
  if (platform::FileExists(kControlFileName)) return kControlFileName;
  platform::PathParts parts = platform::SplitPath(program_path);
  parts.Name = kControlBaseName;
  parts.Ext = kControlExtension;
  return platform::JoinPath(parts);
}

}  // namespace

int KeywordToken(std::string_view word) {
  for (std::size_t i = 0; i < kKeywords.size(); ++i) {
    if (EqualFolded(word, kKeywords[i])) return static_cast<int>(i) + 1;
  }
  return kNone;
}

int ReadControlText(std::string_view text, std::string_view program_id, Settings& settings,
                    const LogFileLine& on_log_file) {
  ResetSettings(program_id, settings);
  ControlReader reader(settings, on_log_file);
  std::size_t at = 0;
  return reader.ReadLines([&]() -> int { return at < text.size() ? static_cast<std::uint8_t>(text[at++]) : -1; });
}

int ReadControlFile(const std::string& program_path, std::string_view program_id, Settings& settings,
                    const LogFileLine& on_log_file) {
  ResetSettings(program_id, settings);
  const std::string path = FindControlFile(program_path);
  StdoutOnly("%sReading control file [%s].\n", kProgressLead, path.c_str());
  platform::TextIn in;
  if (!in.Open(path)) {
    StderrOnly("Failed to open control file [%s].\n", path.c_str());
    VELOK_ABORT(1);
  }
  ControlReader reader(settings, on_log_file);
  const int reported = reader.ReadLines([&in]() -> int { return in.Get(); });
  in.Close();
  return reported;
}

}  // namespace velok
