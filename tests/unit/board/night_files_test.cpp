// The table of the night's files: each row's keyword sets the very field the
// row names, as the control file reader stores it, so the guard and --check
// look at the file the sysop configured under that keyword.
#include "board/night_files.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "config/readctl.h"
#include "config/settings.h"
#include "support/control_text.h"

namespace velok {
namespace {

// Feeds a one-line control file per row through the real reader into fresh Settings, so a value
// found there can only come from that row's keyword.
TEST(NightFiles, EachRowNamesTheSettingItsKeywordSets) {
  for (const NightFile& row : kNightFiles) {
    SCOPED_TRACE(std::string(KeywordName(row.Key)));
    const std::string line =
        std::string(KeywordName(row.Key)) + " p/q.x" + (row.Use == NightFileUse::kBulletins ? " p/r.y" : "") + "\r\n";
    Settings settings;
    std::vector<std::string> logs;
    // The capture ends before the first assertion, because ASSERT_EQ returns at once and would
    // otherwise leave standard output captured for later tests.
    testing::internal::CaptureStdout();
    const int mistakes =
        test::ReadControlBytes(line, "VELOK", settings, [&logs](const std::string& path) { logs.push_back(path); });
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(mistakes, 0);
    for (const NightFile& other : kNightFiles) {
      // A null member pointer must not be dereferenced; the log and bulletin checks below cover
      // those rows.
      if (other.Path == nullptr) continue;
      // Rows are told apart by address, so both loops must iterate by reference. Checking the
      // other fields too catches a keyword that sets more than its own.
      EXPECT_EQ(settings.*other.Path, &other == &row ? "p/q.x" : "") << KeywordName(other.Key);
    }
    EXPECT_EQ(logs, row.Use == NightFileUse::kLog ? std::vector<std::string>{"p/q.x"} : std::vector<std::string>{});
    const std::vector<Bulletin> pairs = {{"p/q.x", "p/r.y"}};
    EXPECT_EQ(settings.SortFile, row.Use == NightFileUse::kBulletins ? pairs : std::vector<Bulletin>{});
    // Keeps the skip above honest: any other row without a Path fails here instead of going
    // unchecked.
    EXPECT_EQ(row.Path == nullptr, row.Use == NightFileUse::kLog || row.Use == NightFileUse::kBulletins);
  }
}

TEST(NightFiles, RolesAreTheNamesMessagesGiveTheFiles) {
  EXPECT_EQ(NightFileRole(Keyword::kListFile), "report");
  EXPECT_EQ(NightFileRole(Keyword::kUpSecurityFile), "raise notice template");
  EXPECT_EQ(NightFileRole(Keyword::kDownSecurityFile), "lowering notice template");
  EXPECT_EQ(NightFileRole(Keyword::kANSIReportFile), "ANSI single-user template");
  EXPECT_EQ(NightFileRole(Keyword::kMinSecurity), "");  // names no file
}

// The extension is simply appended; the backslash and upper case of the base stay as written.
TEST(NightFiles, ABaseIsItsFourFiles) {
  const JamBasePaths paths = JamBaseFiles("mail\\UP");
  EXPECT_EQ(paths.Header, "mail\\UP.jhr");
  EXPECT_EQ(paths.Text, "mail\\UP.jdt");
  EXPECT_EQ(paths.Index, "mail\\UP.jdx");
  EXPECT_EQ(paths.LastRead, "mail\\UP.jlr");
  const std::array<const std::string*, 4> all = paths.All();
  // All() points into paths itself rather than at copies, so its result must not outlive paths.
  EXPECT_EQ(all[0], &paths.Header);
  EXPECT_EQ(all[3], &paths.LastRead);
}

}  // namespace
}  // namespace velok
