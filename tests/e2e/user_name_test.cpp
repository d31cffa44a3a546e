// A user's name is its length byte's worth of characters: a name shortened
// on the board keeps its old characters after the new length ("Ann Lee"
// written over "Annette Smithers" leaves "Ann Leenette Smithers" with the
// length 7), and none of them may show anywhere.
#include <gtest/gtest.h>

#include <string>

#include "support/board.h"

namespace velok::test {
namespace {

// Everything a night and the single-user mode write for Ann, who rises from
// 20 to 30: console, log, report, bulletin, notice, single-user output.
std::string Outputs(const UserSpec& ann) {
  Board board;
  board.WriteCtl(
      "LogFile velok.log\nUserBbsPath .\nMinSecurity 10\nMaxSecurity 100\nCallOnCredit 1\n"
      "Security 30 5\nListFile report.lst\nSortFile top.tpl top.txt\nReportFile plain.tpl\n"
      "UpSecurityJAM up\nUpSecurityFile up.tpl\nMailFromAka 2:335/100\n");
  board.WriteUsers({ann});
  board.WriteFile("top.tpl", "[%B01N] [#10%B01N]\n");
  board.WriteFile("up.tpl", "Dear %N.\n");
  board.WriteFile("plain.tpl", "[%N] [#10%N]\n");
  board.CreateJamBase("up");
  const RunResult night = board.Run(kVelok);
  const RunResult single = board.Run(kVelok, {"0", "ann.txt", "0"});
  std::string all;
  for (const RunResult& r : {night, single}) all += r.out + "|" + r.err + "|" + std::to_string(r.exit_code) + "|";
  for (const char* name : {"velok.log", "report.lst", "top.txt", "up.jhr", "up.jdt", "up.jdx", "ann.txt"}) {
    all += std::string(name) + ":" + board.Read(name) + "|";
  }
  return all;
}

TEST(UserName, CharactersAfterTheLengthNeverShow) {
  const std::string clean = Outputs({.Name = "Ann Lee", .Security = 20, .Calls = 9});
  EXPECT_NE(clean.find("top.txt:[Ann Lee] [Ann Lee   ]\n"), std::string::npos);
  EXPECT_NE(clean.find("ann.txt:[Ann Lee] [Ann Lee   ]\r\n"), std::string::npos);
  EXPECT_NE(clean.find("Dear Ann Lee.\r"), std::string::npos);  // the notice
  EXPECT_EQ(Outputs({.Name = "Ann Leenette Smithers", .Security = 20, .Calls = 9, .NameLength = 7}), clean);
}

}  // namespace
}  // namespace velok::test
