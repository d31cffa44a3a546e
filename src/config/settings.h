// The Settings record: every value the control file gives, with its
// keyword's name, width and default.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "config/readctl.h"

namespace velok {

// One step of the security table: a user whose score is strictly above
// Threshold reaches Level.
struct SecurityStep {
  std::uint16_t Level = 0;
  std::int32_t Threshold = 0;
  bool operator==(const SecurityStep&) const = default;
};

// One ranking bulletin (a SortFile line): the template filled into the output.
struct Bulletin {
  std::string Template;
  std::string Output;
  bool operator==(const Bulletin&) const = default;
};

inline constexpr std::size_t kMaxSecuritySteps = 200;
inline constexpr std::size_t kMaxPathLength = 255;     // path fields
inline constexpr std::size_t kMaxMailFromLength = 49;  // MailFromName, MailFromAka

struct Settings {
  // The log is opened by the run at the LogFile line and held by the console.
  std::string UserBbsPath;  // the folder of USERS.BBS, as configured
  std::string ListFile;
  std::uint16_t ReportOnly = 0;
  std::int32_t UploadCredit = 0;
  std::int32_t UploadKCredit = 0;
  std::int32_t DownloadCredit = 0;
  std::int32_t DownloadKCredit = 0;
  std::int32_t MessageCredit = 0;
  std::int32_t CallOnCredit = 0;
  std::int32_t SysOpCredit = 0;
  std::int32_t LoginDayCredit = 0;
  std::int32_t BaseCredit = 0;
  std::array<std::uint8_t, 4> ProtectFlag{};  // sets A..D; flag n is bit n-1
  std::uint16_t MaxSecurity = 0;
  std::uint16_t MinSecurity = 0;
  std::uint16_t SecurityCount = 0;
  std::array<SecurityStep, kMaxSecuritySteps> Security{};
  std::vector<std::string> Hidden;  // in file order
  std::vector<Bulletin> SortFile;   // in file order
  std::string UpSecurityJAM;
  std::string UpSecurityFile;
  std::string DownSecurityJAM;
  std::string DownSecurityFile;
  std::string ReportFile;
  std::string ANSIReportFile;
  std::string MailFromName;  // defaults to the program identifier
  std::string MailFromAka = "0:0/0";

  // Field by field, so a field added above is compared without a word more.
  bool operator==(const Settings&) const = default;
};

// Where the notices of one direction go: a JAM base (no extension) and the
// template of their text, as configured (empty when not set), with the
// keywords that set them.
struct NoticeDirection {
  bool Lowered;      // the lowering's notices; else the raise's
  const char* Name;  // "raise" or "lowering", as messages name the notices
  const std::string& JamBase;
  Keyword JamKeyword;
  const std::string& Template;
  Keyword TemplateKeyword;
};

// The raise's direction (UpSecurityJAM, UpSecurityFile) or the lowering's
// (DownSecurityJAM, DownSecurityFile), referring to |s|.
inline NoticeDirection NoticeDirectionOf(const Settings& s, bool lowered) {
  if (lowered) {
    return {
        true, "lowering", s.DownSecurityJAM, Keyword::kDownSecurityJAM, s.DownSecurityFile, Keyword::kDownSecurityFile};
  }
  return {false, "raise", s.UpSecurityJAM, Keyword::kUpSecurityJAM, s.UpSecurityFile, Keyword::kUpSecurityFile};
}

// Both directions, the raise's first.
inline std::array<NoticeDirection, 2> NoticeDirections(const Settings& s) {
  return {NoticeDirectionOf(s, false), NoticeDirectionOf(s, true)};
}

}  // namespace velok
