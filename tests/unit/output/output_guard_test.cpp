// The files an output must never replace, on a real board: the open user
// file and the files of the notice bases, by any name, and the files a base
// has yet to make.
#include "output/output_guard.h"

#include <gtest/gtest.h>

#include <string>

#include "config/settings.h"
#include "support/board.h"
#include "users/user_record.h"

namespace velok {
namespace {

TEST(OutputGuard, ForbidsTheUserFileAndEveryFileOfANoticeBase) {
  test::Board board;
  board.WriteUsers({{.Name = "Ann Lee", .Security = 20}});
  board.CreateJamBase("mail/UP");  // the .jhr alone: no message yet
  board.MakeSymlink("users.lnk", "USERS.BBS");
  board.WriteFile("other/UP.jdx", "");
  UserFile users;
  ASSERT_TRUE(users.Open(board.PathOf("USERS.BBS")));
  Settings settings;
  settings.UpSecurityJAM = board.PathOf("mail/UP");
  const OutputGuard guard(users, settings);

  const struct {
    const char* output;
    bool forbidden;
  } cases[] = {
      {"USERS.BBS", true},
      {"users.lnk", true},
      {"mail/UP.jhr", true},
      // Not there yet: the base would take an output made there for its own.
      {"mail/UP.jdx", true},
      {"mail//UP.jdt", true},
      {"mail/../mail/UP.jlr", true},
      {"mail/UP.TXT", false},
      {"other/UP.jdx", false},
      {"other/UP.jdt", false},
      {"UP.jdx", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(guard.Forbids(board.PathOf(c.output)), c.forbidden) << c.output;
  }
}

}  // namespace
}  // namespace velok
