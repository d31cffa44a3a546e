// The check of the night's files, in the process: a read that fails (which no
// file mode can make happen for root) is named as such.
#include "run/check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "notices/security_notice.h"
#include "platform/testing/testing.h"
#include "support/board.h"
#include "support/jam_reader.h"
#include "support/scoped.h"

namespace velok {
namespace {

TEST(CheckNightFiles, ReadThatFailsIsNamed) {
  test::Board board;
  board.WriteUsers({{.Name = "Ann Lee"}});
  board.WriteFile("up.tpl", "@N\r\n");
  Settings settings;
  settings.UserBbsPath = board.Dir();
  settings.UpSecurityFile = board.PathOf("up.tpl");
  settings.SecurityCount = 1;
  const std::string users = board.PathOf("USERS.BBS");
  const test::ScopedFaultHook hook(
      [&](platform::FaultOp op, const std::string& path) { return op == platform::FaultOp::kRead && path == users; });
  const std::vector<CheckFinding> found = CheckNightFiles(settings, {});
  // No base is set for either direction, nor the lowering's template.
  ASSERT_EQ(found.size(), 3u);
  EXPECT_FALSE(found[2].Warning);
  EXPECT_EQ(found[2].Text, "user file " + users + " cannot be read (UserBbsPath)");
}

// A notice template whose read fails (which no file mode can make happen for
// root) holds its direction: the night's look and --check name it alike.
TEST(CheckNightFiles, NoticeTemplateThatCannotBeReadHoldsItsDirection) {
  test::Board board;
  board.WriteUsers({{.Name = "Ann Lee"}});
  board.WriteFile("up.tpl", "Dear %N\r\n");
  board.CreateCompleteJamBase("up");
  Settings settings;
  settings.UserBbsPath = board.Dir();
  settings.UpSecurityFile = board.PathOf("up.tpl");
  settings.UpSecurityJAM = board.PathOf("up");
  settings.DownSecurityFile = settings.UpSecurityFile;
  settings.DownSecurityJAM = settings.UpSecurityJAM;
  settings.SecurityCount = 1;
  std::string text;
  ASSERT_EQ(CheckNoticeDirection(NoticeDirectionOf(settings, false), text), std::nullopt);
  EXPECT_EQ(text, "Dear %N\n");  // read whole, in text mode
  const std::string tpl = board.PathOf("up.tpl");
  const test::ScopedFaultHook hook(
      [&](platform::FaultOp op, const std::string& path) { return op == platform::FaultOp::kRead && path == tpl; });
  const std::optional<NoticeHold> hold = CheckNoticeDirection(NoticeDirectionOf(settings, true), text);
  ASSERT_NE(hold, std::nullopt);
  EXPECT_EQ(hold->Reason, "lowering notice template " + tpl + " cannot be read");
  EXPECT_EQ(hold->Setting, Keyword::kDownSecurityFile);
  EXPECT_EQ(text, "");
  const std::vector<CheckFinding> found = CheckNightFiles(settings, {});
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].Text, "no raise notice can be posted (raise notice template " + tpl +
                               " cannot be read): its users are left for the next night (UpSecurityFile)");
}

// A program holding a base's header open without sharing it (Windows) holds
// no direction: the notice waits for it, as for a held lock. A header that
// cannot be read for any other reason holds the direction.
TEST(CheckNightFiles, HeaderHeldOpenWithoutSharingHoldsNoDirection) {
  platform::MemoryFiles files;
  const test::ScopedMemoryFiles guard(files);
  files.Put("up.tpl", "Dear %N\r\n");
  files.Put("MAIL/UP.jhr", test::JamFixedHeader(0x5F000000, 0, 0, 0, 1));
  files.Put("MAIL/UP.jdt", "");
  files.Put("MAIL/UP.jdx", "");
  Settings settings;
  settings.UpSecurityFile = "up.tpl";
  settings.UpSecurityJAM = "MAIL/UP";
  std::string text;
  files.RefuseOpensBySharing("MAIL/UP.jhr", 1);
  EXPECT_EQ(CheckNoticeDirection(NoticeDirectionOf(settings, false), text), std::nullopt);
  const test::ScopedFaultHook hook([](platform::FaultOp op, const std::string& path) {
    return op == platform::FaultOp::kRead && path == "MAIL/UP.jhr";
  });
  const std::optional<NoticeHold> hold = CheckNoticeDirection(NoticeDirectionOf(settings, false), text);
  ASSERT_NE(hold, std::nullopt);
  EXPECT_EQ(hold->Reason, "JAM base file MAIL/UP.jhr cannot be read");
}

// A user gets the highest level whose score he passes: a step is reached
// only while every higher level asks for a higher score.
TEST(CheckNightFiles, SecurityStepsNoScoreReaches) {
  const struct {
    std::vector<SecurityStep> steps;
    std::vector<std::string> found;
  } cases[] = {
      {{{60, 50}, {40, 250}},
       {"Security 40 250 can never be reached: Security 60 50 gives its higher level to every score above 250 "
        "(Security: give a higher level a higher score)"}},
      {{{30, 5}, {25, 5}},
       {"Security 25 5 can never be reached: Security 30 5 gives its higher level to every score above 5 (Security: "
        "give a higher level a higher score)"}},
      {{{30, 5}, {30, 1}}, {}},
      {{{30, 5}, {40, 7}}, {}},
      {{{10, -1}, {20, 0}, {30, 5}, {100, 1000}}, {}},
      {{{20, 9}, {25, 8}, {40, 7}},
       {"Security 20 9 can never be reached: Security 25 8, Security 40 7 give their higher levels to every score "
        "above 9 (Security: give a higher level a higher score)",
        "Security 25 8 can never be reached: Security 40 7 gives its higher level to every score above 8 (Security: "
        "give a higher level a higher score)"}},
  };
  for (const auto& c : cases) {
    Settings settings;
    settings.ReportOnly = 1;
    settings.MaxSecurity = 65535;
    for (const SecurityStep& step : c.steps) settings.Security[settings.SecurityCount++] = step;
    std::vector<std::string> found;
    for (const CheckFinding& f : CheckNightFiles(settings, {})) {
      if (f.Text.find("can never be reached") != std::string::npos) found.push_back(f.Text);
    }
    EXPECT_EQ(found, c.found) << c.steps.size() << " steps, first " << c.steps[0].Level;
  }
}

}  // namespace
}  // namespace velok
