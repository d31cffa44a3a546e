// Reading VELOK.CTL into the Settings record.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace velok {

struct Settings;  // config/settings.h

// The control file's keywords by token number (1..27, in the order of
// kKeywords); kNone is a word that is no keyword.
enum class Keyword : int {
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
inline constexpr int kKeywordCount = static_cast<int>(Keyword::kANSIReportFile);

// The keywords as the manual writes them, in token order: entry i is token
// i + 1. The manual's and the sample board's checks read this table.
inline constexpr std::string_view kKeywords[] = {
    "LogFile",          "UserBbsPath",   "ReportOnly",     "UploadCredit",  "UploadKCredit",  "DownloadCredit",
    "DownloadKCredit",  "MessageCredit", "CallOnCredit",   "SysOpCredit",   "LoginDayCredit", "ProtectFlag",
    "MaxSecurity",      "MinSecurity",   "BaseCredit",     "Security",      "ListFile",       "Hidden",
    "SortFile",         "MailFromName",  "MailFromAka",    "UpSecurityJAM", "UpSecurityFile", "DownSecurityJAM",
    "DownSecurityFile", "ReportFile",    "ANSIReportFile",
};
static_assert(std::size(kKeywords) == static_cast<std::size_t>(kKeywordCount), "one name for every keyword");

// Called at each LogFile line whose path fits, with that path, while the file
// is being read: the run opens its log there, so the messages of every later
// line are mirrored into it. Empty: LogFile lines open nothing.
using LogFileLine = std::function<void(const std::string& path)>;

// Called once the control file is open, before any of its lines is read,
// with the user ids of its owners (ControlFileNotes::Owners): false stops
// the read there, nothing of the file taken, no log opened. Empty: the whole
// file is read.
using ControlFileOpened = std::function<bool(const std::vector<std::uint32_t>& owners)>;

// What a read found out about the control file beyond the settings: for
// --check, which names each setting by its keyword and line.
struct ControlFileNotes {
  std::string Path;  // the control file as found (empty for text)
  // Whose it is, as found: the owner of each symbolic link that VELOK.CTL
  // leads through, in order, then the owner of the file read (empty where
  // the host keeps no owners).
  std::vector<std::uint32_t> Owners;
  bool ByteOrderMark = false;               // a UTF-8 byte-order mark at the start, skipped
  bool LoneCr = false;                      // a CR not followed by LF ended a line
  bool TextAfterCtrlZ = false;              // bytes after the Ctrl-Z that ended the file
  bool Utf16 = false;                       // starts FF FE or FE FF: saved as UTF-16
  std::vector<std::int32_t> ZeroByteLines;  // lines whose text a zero byte cut
  // The line of the last value each keyword stored (token 1..27; 0: none).
  std::array<std::int32_t, kKeywordCount + 1> KeywordLine{};
  std::int32_t LineOf(Keyword keyword) const { return KeywordLine[static_cast<std::size_t>(keyword)]; }
  std::vector<std::int32_t> SecurityLines;  // the line of each stored step
  std::vector<std::int32_t> SortFileLines;  // the line of each stored pair
  std::vector<std::int32_t> LogFileLines;   // the line of each LogFile path passed on
  std::vector<std::int32_t> HiddenLines;    // the line of each stored Hidden name
  // A word read as a keyword that is none, and its line.
  struct UnknownWord {
    std::int32_t Line = 0;
    std::string Word;
  };
  std::vector<UnknownWord> UnknownWords;
  // A path line with more words after its path, which are not part of it.
  struct TrailingText {
    Keyword Token = Keyword::kNone;
    std::int32_t Line = 0;
    std::string Path, Rest;
  };
  std::vector<TrailingText> TextAfterPath;
};

// Resets |settings| to their defaults (MailFromName = |program_id|), finds the
// control file (VELOK.CTL in the current directory, else beside
// |program_path|), reads it and stores every recognised keyword. Reports every
// bad line and returns how many it reported (the mistakes). Aborts (exit
// code 1) when the control file cannot be opened or memory runs out. Fills
// |notes| when given. Asks |on_opened|, when given, once the file is open;
// when it says stop, returns 0 with nothing read.
//
// The file is read as text: CR LF and a lone CR end a line as LF does, a
// UTF-8 byte-order mark at the very start is skipped, and Ctrl-Z ends it.
int ReadControlFile(const std::string& program_path, std::string_view program_id, Settings& settings,
                    const LogFileLine& on_log_file, ControlFileNotes* notes = nullptr,
                    const ControlFileOpened& on_opened = {});

// Says that the control file had |mistakes| and the night therefore runs as
// ReportOnly (log when open, then standard error).
void ReportHeldBack(int mistakes);

// The keyword |word| names, or Keyword::kNone. Case folds a..z only.
Keyword KeywordToken(std::string_view word);
// The keyword as the manual writes it ("ListFile"); empty for kNone.
std::string_view KeywordName(Keyword keyword);
// The keyword |word| is within two letters of (inserted, deleted or
// replaced, case ignored), the nearest and then the first in table order;
// empty when none is.
std::string_view NearestKeyword(std::string_view word);

}  // namespace velok
