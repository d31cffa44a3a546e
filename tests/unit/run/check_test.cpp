// The check of the night's files, in the process: a read that fails (which no
// file mode can make happen for root) is named as such.
#include "run/check.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/host.h"
#include "support/board.h"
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
  settings.ReportOnly = 1;  // no notice: no base needed
  settings.SecurityCount = 1;
  const std::string users = board.PathOf("USERS.BBS");
  const test::ScopedFaultHook hook(
      [&](platform::FaultOp op, const std::string& path) { return op == platform::FaultOp::kRead && path == users; });
  const std::vector<CheckFinding> found = CheckNightFiles(settings, {});
  ASSERT_EQ(found.size(), 1u);
  EXPECT_FALSE(found[0].Warning);
  EXPECT_EQ(found[0].Text, "user file " + users + " cannot be read (UserBbsPath)");
}

}  // namespace
}  // namespace velok
