// Path parts of the host layer.
#include "platform/host.h"

#include <gtest/gtest.h>

namespace velok::platform {
namespace {

// A path with no separator is all name and extension: no folder, and the
// drive only when it starts with one.
TEST(SplitPath, PathWithoutSeparatorHasNoFolder) {
  const struct {
    const char* path;
    PathParts parts;
  } cases[] = {
      {"USERS.BBS", {"", "", "USERS", ".BBS"}},
      {"NOTICE", {"", "", "NOTICE", ""}},
      {"C:VELOK.CTL", {"C:", "", "VELOK", ".CTL"}},
      {"a.b.c", {"", "", "a.b", ".c"}},
  };
  for (const auto& c : cases) {
    const PathParts got = SplitPath(c.path);
    EXPECT_EQ(got.Drive, c.parts.Drive) << c.path;
    EXPECT_EQ(got.Dir, c.parts.Dir) << c.path;
    EXPECT_EQ(got.Name, c.parts.Name) << c.path;
    EXPECT_EQ(got.Ext, c.parts.Ext) << c.path;
    EXPECT_EQ(JoinPath(got), c.path);
  }
}

}  // namespace
}  // namespace velok::platform
