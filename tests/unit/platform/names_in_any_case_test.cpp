// The case rule of the POSIX host: a path that is not there as written is
// found part by part in another case, when each part has only one match.
#include <gtest/gtest.h>

#include <string>

#include "platform/file.h"
#include "platform/paths.h"
#include "support/board.h"

namespace velok {
namespace {

// A board made on DOS: upper-case folders and names, and one folder holding
// two names that differ only in case.
void WriteDosNames(const test::Board& board) {
  board.WriteFile("DOS/MSGBASE/VELOKUP.JHR", "jhr");
  board.WriteFile("DOS/TEXT/UP.TPL", "up");
  board.WriteFile("DOS/TEXT/TOPCALL.TPL", "upper");
  board.WriteFile("DOS/TEXT/TopCall.tpl", "mixed");
}

TEST(NamesInAnyCase, EachPartNotFoundAsWrittenIsFoundInAnotherCase) {
  test::Board board;
  WriteDosNames(board);
  const std::string r = board.Dir() + "/";
  const struct {
    std::string path;
    std::string found;  // FoundPath; every part after one that is not found stays as written
    bool exists;
  } cases[] = {
      {r + "DOS/MSGBASE/VELOKUP.JHR", r + "DOS/MSGBASE/VELOKUP.JHR", true},
      {r + "dos/msgbase/velokup.jhr", r + "DOS/MSGBASE/VELOKUP.JHR", true},
      {r + "Dos\\MsgBase\\VelokUp.jhr", r + "DOS/MSGBASE/VELOKUP.JHR", true},
      {r + "dos/./text/../text//up.tpl", r + "DOS/./TEXT/../TEXT//UP.TPL", true},
      {r + "dos/msgbase", r + "DOS/MSGBASE", true},
      {r + "dos/msgbase/", r + "DOS/MSGBASE/", true},
      // Two names equal ignoring case: the one written exactly is used, and
      // with neither written exactly the name is missing.
      {r + "dos/text/TOPCALL.TPL", r + "DOS/TEXT/TOPCALL.TPL", true},
      {r + "dos/text/TopCall.tpl", r + "DOS/TEXT/TopCall.tpl", true},
      {r + "dos/text/topcall.tpl", r + "DOS/TEXT/topcall.tpl", false},
      {r + "dos/nothere/up.tpl", r + "DOS/nothere/up.tpl", false},
      {r + "dos/text/up.tpl/x", r + "DOS/TEXT/UP.TPL/x", false},
      {r + "dos/msgbase/velokup.jdt", r + "DOS/MSGBASE/velokup.jdt", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(platform::FoundPath(c.path), c.found);
    EXPECT_EQ(platform::FileExists(c.path), c.exists);
    EXPECT_EQ(platform::QueryPath(c.path).Kind != platform::PathKind::kMissing, c.exists);
    EXPECT_EQ(platform::IdentifyFile(c.path).has_value(), c.exists);
    if (c.exists) {
      EXPECT_EQ(platform::IdentifyFile(c.path), platform::IdentifyFile(c.found));
    }
  }
}

// Opens find the file in any case and keep the path as given; a file that is
// made goes into the folders as found, under its name as written.
TEST(NamesInAnyCase, OpensFindTheFileAndMakeNewOnesAsWritten) {
  test::Board board;
  WriteDosNames(board);
  const std::string r = board.Dir() + "/";
  platform::File f;
  ASSERT_TRUE(f.Open(r + "dos/text/up.tpl", platform::OpenMode::kRead));
  EXPECT_EQ(f.Path(), r + "dos/text/up.tpl");
  f.Close();
  EXPECT_FALSE(f.Open(r + "dos/text/topcall.tpl", platform::OpenMode::kRead));

  ASSERT_TRUE(f.Open(r + "dos/text/up.tpl", platform::OpenMode::kCreateTruncate));
  ASSERT_TRUE(f.Write("new"));
  ASSERT_TRUE(f.Close());
  ASSERT_TRUE(f.Open(r + "dos/msgbase/velokup.jhr", platform::OpenMode::kAppend));
  ASSERT_TRUE(f.Write("+"));
  ASSERT_TRUE(f.Close());
  ASSERT_TRUE(f.Open(r + "dos/text/new.txt", platform::OpenMode::kCreateTruncate));
  ASSERT_TRUE(f.Close());

  EXPECT_EQ(board.Read("DOS/TEXT/UP.TPL"), "new");
  EXPECT_EQ(board.Read("DOS/MSGBASE/VELOKUP.JHR"), "jhr+");
  EXPECT_TRUE(board.Exists("DOS/TEXT/new.txt"));
  EXPECT_FALSE(board.Exists("dos"));
  EXPECT_FALSE(board.Exists("DOS/TEXT/up.tpl"));
}

}  // namespace
}  // namespace velok
