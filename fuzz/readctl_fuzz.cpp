// Fuzzes the control-file reader. The input is VELOK.CTL as it lies on the
// board, read from a memory file as the run reads it (text mode included),
// with every LogFile line opening a log in memory as the run does.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "board/output_guard.h"
#include "config/readctl.h"
#include "config/settings.h"
#include "console/console.h"
#include "fuzz_support.h"
#include "run/velok.h"

namespace {

using velok::fuzz::kProgramId;

// A word of a line: never empty, never holding a blank, tab or line feed.
bool IsWord(std::string_view word) { return !word.empty() && word.find_first_of(" \t\n") == std::string_view::npos; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using velok::kMaxMailFromLength;
  using velok::kMaxPathLength;
  velok::fuzz::Reset();
  const std::string_view text = velok::fuzz::AsText(data, size);

  // The file read, each LogFile line opening its log as the run does; a log
  // that is the control file itself the run refuses, so it is not opened.
  velok::Settings s;
  std::vector<std::string> logs, opened;
  velok::fuzz::ReadControl(text, s, [&](const std::string& path) {
    logs.push_back(path);
    if (velok::SameFile(path, velok::fuzz::kControlPath)) return;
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
    VELOK_FUZZ_CHECK(
        log->starts_with(" ------ Tue Dec 22 10:00:00 2026 ------\r\n \xFE VELOK " VELOK_VERSION " fire up.\r\n"));
    for (std::size_t at = log->find('\n'); at != std::string::npos; at = log->find('\n', at + 1)) {
      VELOK_FUZZ_CHECK(at > 0 && (*log)[at - 1] == '\r');
    }
  }

  // The same file read again gives the same Settings, field by field, and
  // the same LogFile lines: nothing carries over from one read to the next.
  velok::fuzz::Reset();
  velok::Settings again;
  std::vector<std::string> logs_again;
  velok::fuzz::ReadControl(text, again, [&logs_again](const std::string& path) { logs_again.push_back(path); });
  VELOK_FUZZ_CHECK(again == s);
  VELOK_FUZZ_CHECK(logs_again == logs);
  return 0;
}
