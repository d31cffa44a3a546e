// Path parts of the host layer.
#include "platform/paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/board.h"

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
      // A drive is a letter, A to Z in either case, and a colon; the
      // characters next to the letters are names.
      {"A:a", {"A:", "", "a", ""}},
      {"Z:NOTE.TXT", {"Z:", "", "NOTE", ".TXT"}},
      {"a:a", {"a:", "", "a", ""}},
      {"z:note", {"z:", "", "note", ""}},
      {"@:x", {"", "", "@:x", ""}},
      {"[:x", {"", "", "[:x", ""}},
      {"`:x", {"", "", "`:x", ""}},
      {"{:x", {"", "", "{:x", ""}},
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

// The path a name finally leads to, links followed as the system follows
// them, a link to a file not made yet naming its target, and the rest of a
// path taken as written from its first missing part.
TEST(FinalPath, FollowsLinksAsTheSystemDoes) {
  test::Board board;
  const std::string dir = std::filesystem::canonical(board.Dir()).string();
  board.MakeDir("mail/deep");
  board.MakeSymlink("rel.lnk", "mail/deep");        // a relative target
  board.MakeSymlink("abs.lnk", dir + "/mail");      // an absolute one
  board.MakeSymlink("mail/new.lnk", "NOTICE.jdx");  // to a file not made yet
  board.MakeSymlink("chain.lnk", "mail/new.lnk");
  board.MakeSymlink("loop.lnk", "loop.lnk");
  const struct {
    const char* path;
    std::string final_path;
  } cases[] = {
      {"USERS.BBS", dir + "/USERS.BBS"},
      {"./mail//../USERS.BBS", dir + "/USERS.BBS"},
      {"rel.lnk/x.tpl", dir + "/mail/deep/x.tpl"},
      {"rel.lnk/../NOTICE.jhr", dir + "/mail/NOTICE.jhr"},  // ".." leaves the link's target
      {"abs.lnk/NOTICE.jhr", dir + "/mail/NOTICE.jhr"},
      {"mail/new.lnk", dir + "/mail/NOTICE.jdx"},
      {"chain.lnk", dir + "/mail/NOTICE.jdx"},
      {"nowhere/../mail/x", dir + "/mail/x"},
      {"mail\\deep\\x", dir + "/mail/deep/x"},  // the separator rule
      {"loop.lnk", dir + "/loop.lnk"},
  };
  for (const auto& c : cases) EXPECT_EQ(FinalPath(board.PathOf(c.path)), c.final_path) << c.path;
  EXPECT_EQ(QueryLinkEnd(board.PathOf("mail/new.lnk")), LinkEnd::kDangling);
  EXPECT_EQ(QueryLinkEnd(board.PathOf("loop.lnk")), LinkEnd::kLoop);
  EXPECT_EQ(QueryLinkEnd(board.PathOf("rel.lnk")), LinkEnd::kNone);
}

}  // namespace
}  // namespace velok::platform
