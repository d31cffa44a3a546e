// Fuzzes the control-file reader. The input is VELOK.CTL as it lies on the
// board; it is read both from a memory file (as the run reads it, text mode
// included) and as bytes already in memory, with every LogFile line opening
// a log in memory as the run does.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "config/readctl.h"
#include "config/settings.h"
#include "console/console.h"
#include "fuzz_support.h"
#include "run/velok.h"

namespace {

using velok::fuzz::kProgramId;

bool SameSettings(const velok::Settings& a, const velok::Settings& b) {
  bool same = a.UserBbsPath == b.UserBbsPath && a.ListFile == b.ListFile && a.ReportOnly == b.ReportOnly &&
              a.UploadCredit == b.UploadCredit && a.UploadKCredit == b.UploadKCredit &&
              a.DownloadCredit == b.DownloadCredit && a.DownloadKCredit == b.DownloadKCredit &&
              a.MessageCredit == b.MessageCredit && a.CallOnCredit == b.CallOnCredit &&
              a.SysOpCredit == b.SysOpCredit && a.LoginDayCredit == b.LoginDayCredit && a.BaseCredit == b.BaseCredit &&
              a.ProtectFlag == b.ProtectFlag && a.MaxSecurity == b.MaxSecurity && a.MinSecurity == b.MinSecurity &&
              a.SecurityCount == b.SecurityCount && a.Hidden == b.Hidden && a.SortFile.size() == b.SortFile.size() &&
              a.UpSecurityJAM == b.UpSecurityJAM && a.UpSecurityFile == b.UpSecurityFile &&
              a.DownSecurityJAM == b.DownSecurityJAM && a.DownSecurityFile == b.DownSecurityFile &&
              a.ReportFile == b.ReportFile && a.ANSIReportFile == b.ANSIReportFile &&
              a.MailFromName == b.MailFromName && a.MailFromAka == b.MailFromAka;
  for (std::size_t i = 0; same && i < a.SecurityCount; ++i) {
    same = a.Security[i].Level == b.Security[i].Level && a.Security[i].Threshold == b.Security[i].Threshold;
  }
  for (std::size_t i = 0; same && i < a.SortFile.size(); ++i) {
    same = a.SortFile[i].Template == b.SortFile[i].Template && a.SortFile[i].Output == b.SortFile[i].Output;
  }
  return same;
}

// A word of a line: never empty, never holding a blank, tab or line feed.
bool IsWord(std::string_view word) { return !word.empty() && word.find_first_of(" \t\n") == std::string_view::npos; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using velok::kMaxMailFromLength;
  using velok::kMaxPathLength;
  velok::fuzz::Reset();
  const std::string_view input = velok::fuzz::AsText(data, size);
  const std::string_view text = input;

  // The bytes read from memory, each LogFile line opening its log as the run does.
  velok::Settings s;
  std::vector<std::string> logs, opened;
  velok::ReadControlText(text, kProgramId, s, [&](const std::string& path) {
    logs.push_back(path);
    velok::OpenRunLog(path, kProgramId);
    if (velok::LogIsOpen()) opened.push_back(path);
  });
  velok::CloseLog();

  // The fields never hold more than their widths, the table never more than
  // its steps.
  VELOK_FUZZ_CHECK(s.UserBbsPath.size() <= kMaxPathLength);
  VELOK_FUZZ_CHECK(s.ListFile.size() <= kMaxPathLength);
  VELOK_FUZZ_CHECK(s.UpSecurityJAM.size() <= kMaxPathLength);
  VELOK_FUZZ_CHECK(s.UpSecurityFile.size() <= kMaxPathLength);
  VELOK_FUZZ_CHECK(s.DownSecurityJAM.size() <= kMaxPathLength);
  VELOK_FUZZ_CHECK(s.DownSecurityFile.size() <= kMaxPathLength);
  VELOK_FUZZ_CHECK(s.ReportFile.size() <= kMaxPathLength);
  VELOK_FUZZ_CHECK(s.ANSIReportFile.size() <= kMaxPathLength);
  VELOK_FUZZ_CHECK(s.MailFromName.size() <= kMaxMailFromLength);
  VELOK_FUZZ_CHECK(s.MailFromAka.size() <= kMaxMailFromLength);
  VELOK_FUZZ_CHECK(s.SecurityCount <= velok::kMaxSecuritySteps);
  // Every stored list entry came from the text, so none is longer than it.
  for (const std::string& name : s.Hidden) VELOK_FUZZ_CHECK(name.size() <= text.size());
  for (const velok::Bulletin& bulletin : s.SortFile) {
    VELOK_FUZZ_CHECK(IsWord(bulletin.Template) && IsWord(bulletin.Output));
    VELOK_FUZZ_CHECK(bulletin.Template.size() + bulletin.Output.size() <= text.size());
  }

  // Each log that opened got the run's opening lines first, and every line
  // feed in it is CR LF.
  for (const std::string& path : logs) VELOK_FUZZ_CHECK(IsWord(path) && path.size() <= kMaxPathLength);
  for (const std::string& path : opened) {
    const std::optional<std::string> log = velok::fuzz::FileBytes(path);
    VELOK_FUZZ_CHECK(log.has_value());
    VELOK_FUZZ_CHECK(log->starts_with(" ------ Tue Dec 22 10:00:00 2026 ------\r\n \xFE VELOK 1.22a fire up.\r\n"));
    for (std::size_t at = log->find('\n'); at != std::string::npos; at = log->find('\n', at + 1)) {
      VELOK_FUZZ_CHECK(at > 0 && (*log)[at - 1] == '\r');
    }
  }

  // The file on the board reads as its bytes in memory do; nothing carries
  // over from one read to the next.
  velok::fuzz::Reset();
  velok::fuzz::Files().Put("VELOK.CTL", input);
  velok::Settings from_file;
  std::vector<std::string> file_logs;
  velok::ReadControlFile("VELOK", kProgramId, from_file,
                         [&file_logs](const std::string& path) { file_logs.push_back(path); });
  VELOK_FUZZ_CHECK(SameSettings(from_file, s));
  VELOK_FUZZ_CHECK(file_logs == logs);
  return 0;
}
