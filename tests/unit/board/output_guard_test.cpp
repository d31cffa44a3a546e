// The files an output must never be, on a real board: every input of the
// night and every file of a notice base, by any name or link, in any letter
// case, and the files a base has yet to make.
#include "board/output_guard.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "config/settings.h"
#include "platform/file.h"
#include "support/board.h"

namespace velok {
namespace {

TEST(OutputGuard, RefusesEveryInputAndBaseFileByAnyName) {
  test::Board board;
  board.WriteUsers({{.Name = "Ann Lee", .Security = 20}});
  board.WriteFile("VELOK.CTL", "");
  board.CreateJamBase("mail/UP");  // the .jhr alone: no message yet
  board.WriteFile("up.tpl", "");
  board.MakeSymlink("users.lnk", "USERS.BBS");
  board.MakeSymlink("new.lnk", "mail/UP.jdx");  // a link to a file not made yet
  board.MakeSymlink("loop.lnk", "loop.lnk");
  board.WriteFile("other/UP.jdx", "");
  Settings settings;
  settings.UpSecurityJAM = board.PathOf("mail/UP");
  settings.UpSecurityFile = board.PathOf("up.tpl");
  const OutputGuard guard(settings, board.PathOf("USERS.BBS"), board.PathOf("VELOK.CTL"));

  const struct {
    const char* output;
    const char* refused;  // what it would overwrite, after the board's folder; empty: nothing
  } cases[] = {
      {"USERS.BBS", "the user file /USERS.BBS"},
      {"users.lnk", "the user file /USERS.BBS"},
      {"users.bbs", "the user file /USERS.BBS"},
      {"./velok.ctl", "the control file /VELOK.CTL"},
      {"UP.TPL", "the raise notice template /up.tpl"},
      {"mail/UP.jhr", "JAM base file /mail/UP.jhr"},
      // Not there yet: the base would take an output made there for its own.
      {"mail/UP.jdx", "JAM base file /mail/UP.jdx"},
      {"MAIL/up.JDX", "JAM base file /mail/UP.jdx"},
      {"new.lnk", "JAM base file /mail/UP.jdx"},
      {"mail//UP.jdt", "JAM base file /mail/UP.jdt"},
      {"mail/../mail/UP.jlr", "JAM base file /mail/UP.jlr"},
      {"mail/UP.TXT", ""},
      {"other/UP.jdx", ""},
      {"UP.jdx", ""},
      {"loop.lnk", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    const std::optional<std::string> refused = guard.Refuses(board.PathOf(c.output), {});
    if (*c.refused == '\0') {
      EXPECT_FALSE(refused) << *refused;
      continue;
    }
    std::string expected = c.refused;
    expected.insert(expected.find('/'), board.Dir());
    EXPECT_EQ(refused.value_or("nothing"), expected);
  }
}

// A bulletin's output is never its own template nor an earlier pair's, unless
// that template is itself an earlier pair's output (a chain of bulletins).
TEST(OutputGuard, BulletinTemplatesAreInputsUnlessTheNightMadeThem) {
  const Settings settings;
  const OutputGuard guard(settings, "USERS.BBS", "VELOK.CTL");
  const std::vector<Bulletin> pairs = {{"a.tpl", "a.txt"}, {"a.txt", "b.txt"}, {"b.txt", "b.txt"}};
  const std::span<const Bulletin> all(pairs);
  EXPECT_EQ(guard.Refuses("A.TPL", all.first(1)).value_or(""), "the bulletin template a.tpl");
  EXPECT_FALSE(guard.Refuses("a.txt", all.first(1)));
  EXPECT_FALSE(guard.Refuses("b.txt", all.first(2)));  // a.txt is the night's own
  EXPECT_FALSE(guard.Refuses("a.txt", all.first(3)));
  EXPECT_EQ(guard.Refuses("a.tpl", all).value_or(""), "the bulletin template a.tpl");  // the report or the log
  EXPECT_FALSE(guard.Refuses("top.txt", all));
  // Which templates the night makes itself, for --check: a.txt by the first
  // pair, b.txt by the second; a pair's own output is made after it is read.
  EXPECT_FALSE(guard.MadeByEarlierPair(all, 0));
  EXPECT_TRUE(guard.MadeByEarlierPair(all, 1));
  EXPECT_TRUE(guard.MadeByEarlierPair(all, 2));
  const std::vector<Bulletin> own = {{"x.tpl", "y.txt"}, {"z.tpl", "Z.TPL"}, {"B.TXT", "c.txt"}, {"Y.TXT", "d.txt"}};
  EXPECT_FALSE(guard.MadeByEarlierPair(own, 1));
  EXPECT_FALSE(guard.MadeByEarlierPair(own, 2));
  EXPECT_TRUE(guard.MadeByEarlierPair(own, 3));  // in another case
}

TEST(OutputGuard, NamesABaseFileThatIsTheUserOrControlFile) {
  test::Board board;
  board.WriteUsers({});
  board.WriteFile("VELOK.CTL", "");
  board.MakeSymlink("mail.jdt", "USERS.BBS");
  board.MakeSymlink("ctl.jhr", "VELOK.CTL");
  const OutputGuard guard(Settings{}, board.PathOf("USERS.BBS"), board.PathOf("VELOK.CTL"));
  const auto mail = guard.RefusedBaseFile(board.PathOf("mail"));
  ASSERT_TRUE(mail);
  EXPECT_EQ(mail->File, board.PathOf("mail.jdt"));
  EXPECT_EQ(mail->Overwrites, "the user file " + board.PathOf("USERS.BBS"));
  const auto ctl = guard.RefusedBaseFile(board.PathOf("ctl"));
  ASSERT_TRUE(ctl);
  EXPECT_EQ(ctl->File, board.PathOf("ctl.jhr"));
  EXPECT_EQ(ctl->Overwrites, "the control file " + board.PathOf("VELOK.CTL"));
  EXPECT_FALSE(guard.RefusedBaseFile(board.PathOf("up")));
  EXPECT_FALSE(guard.RefusedBaseFile(""));
}

// An output is opened uncut and asked which file it opened: a file that is
// an input only by identity (a hard link, which no name or link shows) is
// refused with its bytes kept; any other file is emptied and open to write;
// the log, once guarded, is refused by identity and by name in any case.
TEST(OutputGuard, OpenOutputChecksTheOpenFileBeforeItEmptiesIt) {
  test::Board board;
  board.WriteUsers({{.Name = "Ann Lee", .Security = 20}});
  board.WriteFile("VELOK.LOG", "an earlier night\r\n");
  board.WriteFile("old.lst", "yesterday's report\r\n");
  ASSERT_EQ(::link(board.PathOf("USERS.BBS").c_str(), board.PathOf("HARD.BBS").c_str()), 0);
  ASSERT_EQ(::link(board.PathOf("VELOK.LOG").c_str(), board.PathOf("HARD.LOG").c_str()), 0);
  const std::string users = board.Read("USERS.BBS");
  OutputGuard guard(Settings{}, board.PathOf("USERS.BBS"), "");
  {
    platform::File log;
    ASSERT_TRUE(log.Open(board.PathOf("VELOK.LOG"), platform::OpenMode::kAppend));
    std::int64_t size = -1;
    const std::optional<platform::FileIdentity> identity = log.Identify(size);
    ASSERT_TRUE(identity);
    guard.GuardLog(board.PathOf("VELOK.LOG"), *identity);
  }
  const struct {
    const char* output;
    OutputOpen result;
    const char* what;  // what it would overwrite, and which file
    const char* file;
  } cases[] = {
      {"HARD.BBS", OutputOpen::kRefused, "the user file ", "USERS.BBS"},
      {"HARD.LOG", OutputOpen::kRefused, "the log ", "VELOK.LOG"},
      {"velok.log", OutputOpen::kRefused, "the log ", "VELOK.LOG"},
      {"old.lst", OutputOpen::kOpened, "", ""},
      {"new.lst", OutputOpen::kOpened, "", ""},
      {"no/such/folder.lst", OutputOpen::kFailed, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    platform::File out;
    std::string refused;
    EXPECT_EQ(guard.OpenOutput(out, board.PathOf(c.output), {}, refused), c.result);
    if (c.result == OutputOpen::kRefused) {
      EXPECT_EQ(refused, c.what + board.PathOf(c.file));
      EXPECT_FALSE(out.IsOpen());
    }
    if (c.result == OutputOpen::kOpened) {
      ASSERT_TRUE(out.IsOpen());
      EXPECT_EQ(board.Read(c.output), "");
      EXPECT_TRUE(out.Write(std::string_view("today\r\n")));
      EXPECT_TRUE(out.Close());
      EXPECT_EQ(board.Read(c.output), "today\r\n");
    }
  }
  EXPECT_EQ(board.Read("USERS.BBS"), users);
  EXPECT_EQ(board.Read("VELOK.LOG"), "an earlier night\r\n");
}

}  // namespace
}  // namespace velok
