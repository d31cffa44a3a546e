// Fuzzes the control-file reader with control-file text held in memory.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "config/readctl.h"
#include "config/settings.h"
#include "fuzz_scratch.h"
#include "run/console.h"

namespace {

constexpr char kProgramId[] = "VELOK 1.22a";

// The text as ReadControlFile hands it to the reader: text mode drops every
// CR and ends at a Ctrl-Z. A LogFile line opens its path for appending; with
// no separator left in the text every such path is a file of the scratch
// directory.
std::string AsControlText(std::string_view input) {
  std::string text;
  for (const char c : input) {
    if (c == '\x1A') break;
    if (c == '\r') continue;
    text.push_back(c == '/' || c == '\\' ? '_' : c);
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  velok::fuzz::EnterScratchDirectory("readctl", argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using velok::kMaxMailFromLength;
  using velok::kMaxPathLength;
  const std::string text = AsControlText(velok::fuzz::AsText(data, size));

  velok::Settings s;
  velok::ReadControlText(text, kProgramId, s);

  // The fields never hold more than their widths, the table never more than
  // its steps, and a flag set only ever holds flags 1..8.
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
  for (const velok::ListPair& pair : s.SortFile) {
    VELOK_FUZZ_CHECK(!pair.Template.empty() && !pair.Output.empty());
    VELOK_FUZZ_CHECK(pair.Template.size() + pair.Output.size() <= text.size());
  }

  // Reading the same text again gives the same settings: nothing carries
  // over from one read to the next.
  velok::Settings again;
  velok::ReadControlText(text, kProgramId, again);
  VELOK_FUZZ_CHECK(again.UserBbsPath == s.UserBbsPath && again.MailFromName == s.MailFromName &&
                   again.SecurityCount == s.SecurityCount && again.Hidden == s.Hidden &&
                   again.ProtectFlag == s.ProtectFlag && again.BaseCredit == s.BaseCredit);

  velok::CloseLog();
  // The logs the runs opened pile up; clear them now and then.
  static unsigned runs = 0;
  if (++runs % 512 == 0) velok::fuzz::EmptyScratchDirectory();
  return 0;
}
