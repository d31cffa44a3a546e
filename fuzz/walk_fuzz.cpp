// Fuzzes the full run over the user file: the input is a few lines added to
// the board's control file, then USERS.BBS. The whole program runs in this
// process over memory files: the walk, the score, the rankings, the level
// adjustment and its write-back, the notices, the report and the bulletin.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bytes.h"
#include "config/readctl.h"
#include "config/settings.h"
#include "fuzz_support.h"
#include "template/field_format.h"
#include "template/user_template.h"
#include "users/score.h"
#include "users/user_record.h"

namespace {

using velok::fuzz::FileBytes;
using velok::fuzz::Files;

struct Parsed {
  velok::Settings settings;
  std::vector<std::string> logs;
  int mistakes = 0;  // a control file with mistakes holds the night back
};

Parsed Parse(const std::string& control) {
  Parsed parsed;
  parsed.mistakes = velok::fuzz::ReadControl(control, parsed.settings,
                                             [&parsed](const std::string& path) { parsed.logs.push_back(path); });
  return parsed;
}

bool SameBulletins(const std::vector<velok::Bulletin>& a, const std::vector<velok::Bulletin>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].Template != b[i].Template || a[i].Output != b[i].Output) return false;
  }
  return true;
}

// The added lines may move every number, but not the board's files: the
// control-file target covers the paths, and a path naming another of the
// board's files is a case of its own.
bool SameFiles(const Parsed& a, const Parsed& b) {
  const velok::Settings &x = a.settings, &y = b.settings;
  return a.logs == b.logs && x.UserBbsPath == y.UserBbsPath && x.ListFile == y.ListFile &&
         SameBulletins(x.SortFile, y.SortFile) && x.UpSecurityJAM == y.UpSecurityJAM &&
         x.UpSecurityFile == y.UpSecurityFile && x.DownSecurityJAM == y.DownSecurityJAM &&
         x.DownSecurityFile == y.DownSecurityFile && x.ReportFile == y.ReportFile &&
         x.ANSIReportFile == y.ANSIReportFile;
}

// The text of the notice of |change| for |user| (who holds the new level):
// the board's notice templates hold no width codes, so the run's field
// format is still the default when the notices are written.
std::string NoticeText(const velok::UserRecord& user, velok::LevelChange change, const velok::Settings& settings) {
  using namespace velok;
  const std::string& tpl = *Files().Find(change.Raised() ? fuzz::kUpTemplate : fuzz::kDownTemplate);
  const std::string tear = "\r--- " + std::string(fuzz::kProgramId);
  const std::string origin = "\r * Origin: Velokeeper (" + settings.MailFromAka + ")";
  const UserTemplateValues values{change.from, ComputeCreditScore(user, settings), fuzz::kProgramId,
                                  settings.MailFromName};
  FieldFormat format;
  return fuzz::ExpandedText(fuzz::TextModeRead(tpl), false, user, values, format,
                            kTemplateTextCap - tear.size() - origin.size()) +
         tear + origin;
}

std::size_t Count(std::string_view text, std::string_view what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velok;
  using velok::user_layout::kSize;
  const auto parts = fuzz::SplitParts(fuzz::AsText(data, size), 2);
  const std::string control = std::string(fuzz::kBoardControl) + std::string(parts[0]);
  const std::string users(parts[1]);

  static const Parsed board = Parse(fuzz::kBoardControl);
  const Parsed parsed = Parse(control);
  if (!SameFiles(parsed, board)) return -1;
  const Settings& settings = parsed.settings;

  fuzz::Reset();
  fuzz::PutBoard(control);
  Files().Put(fuzz::kUsersPath, users);

  // What the walk must leave: each whole record with the level its score
  // decides, written back only to its own two bytes.
  std::string expected = users;
  std::vector<std::string> raised, lowered;  // the notices, in record order
  bool plain_names = true;
  const std::size_t records = users.size() / kSize;
  for (std::size_t i = 0; i < records; ++i) {
    const UserRecord user = fuzz::DecodeAt(users, i * kSize);
    if (user.Name.find_first_of("\r\n") != std::string::npos) plain_names = false;
    const std::optional<LevelChange> change = DecideSecurity(user, ComputeCreditScore(user, settings), settings);
    if (!change || settings.ReportOnly != 0 || parsed.mistakes > 0) continue;
    std::array<std::uint8_t, 2> level{};
    StoreU16(level, 0, change->to);
    expected.replace(i * kSize + user_layout::kSecurity, 2, reinterpret_cast<const char*>(level.data()), 2);
    (change->Raised() ? raised : lowered).push_back(NoticeText(fuzz::DecodeAt(expected, i * kSize), *change, settings));
  }

  const int code = fuzz::RunProgram({});
  VELOK_FUZZ_CHECK(code == (parsed.mistakes > 0 ? 1 : 0));

  VELOK_FUZZ_CHECK(FileBytes(fuzz::kUsersPath) == expected);
  VELOK_FUZZ_CHECK(FileBytes(fuzz::kControlPath) == control);

  // One notice for every level written back, in the base of its direction,
  // to that user, in the order of the file.
  const std::vector<std::string> up = fuzz::JamTexts(fuzz::kUpBase);
  const std::vector<std::string> down = fuzz::JamTexts(fuzz::kDownBase);
  VELOK_FUZZ_CHECK(up == raised && down == lowered);

  // The report: a header of six lines and five lines per record.
  const std::optional<std::string> report = FileBytes(fuzz::kReportPath);
  VELOK_FUZZ_CHECK(report.has_value());
  if (plain_names) VELOK_FUZZ_CHECK(Count(*report, "\r\n") == 6 + 5 * records);

  VELOK_FUZZ_CHECK(FileBytes(fuzz::kBulletinOutput).has_value());
  return 0;
}
