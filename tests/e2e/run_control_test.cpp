// The run as a whole: banner, control file, user file, walk and shutdown.
#include <gtest/gtest.h>

#include "support/board.h"

namespace velok::test {
namespace {

TEST(RunControl, MissingControlFileAbortsBeforeAnyLog) {
  Board board;
  board.MakeDir("bin");
  const RunResult r = board.Run(kVelok);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out.substr(0, 20), "VELOK 1.22a, Velokee");
}

}  // namespace
}  // namespace velok::test
