/*
 * Fills bulletin templates through GenerateBulletins and compares the written bytes with what each
 * code should give. Ranking places come from tables built in memory from the user specs, while
 * field values are read from USERS.BBS, so a test can change one side and leave the other as it
 * was. The same FieldFormat goes into each call of a test and comes back changed, so width and
 * alignment last until something resets them. Clock and zone are fixed, which makes the date and
 * time codes predictable.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "config/settings.h"
#include "output/bulletins.h"
#include "support/board.h"
#include "support/decoded_user.h"
#include "support/scoped.h"
#include "template/field_format.h"
#include "users/rankings.h"
#include "users/user_record.h"

namespace velok {
namespace {

// Record 0 is a hidden sysop; three users are ranked. In table B (Calls) they
// stand Bob, Cy Tan, Ann Lee; in A (MessagesPosted) Ann Lee, Bob, Cy Tan; in
// G (Credit) Bob, Cy Tan, Ann Lee.
const std::vector<test::UserSpec> kUsers = {
    {.Name = "Sysop", .Security = 255, .Calls = 999, .Credit = 999, .MessagesPosted = 999},
    {.Name = "Ann Lee", .Security = 20, .Calls = 50, .Credit = -5, .MessagesPosted = 40000},
    {.Name = "Bob",
     .Security = 30,
     .Calls = 70,
     .Credit = 10,
     .MessagesPosted = 100,
     .Uploads = 3,
     .Downloads = 4,
     .UploadKb = 5,
     .DownloadKb = -6},
    {.Name = "Cy Tan", .Security = 40, .Calls = 60, .Credit = 0, .MessagesPosted = 5},
};

class Bulletins : public testing::Test {
 protected:
  void SetUp() override {
    board_.WriteUsers(kUsers);
    ASSERT_TRUE(users_.Open(board_.PathOf("USERS.BBS")));
    RankUsers(kUsers);
  }
  // Builds the tables anew, so a test may call it again after SetUp to replace the first ranking.
  // The specs must stand in the order of the user file, because the index is handed over as the
  // record number.
  void RankUsers(const std::vector<test::UserSpec>& specs) {
    ASSERT_TRUE(ranks_.Create());
    for (std::size_t i = 0; i < specs.size(); ++i) {
      ranks_.RankUser(static_cast<std::uint32_t>(i), test::DecodedUser(specs[i]), {"SYSOP"});
    }
    // Places have their meaning only once all users are in and sorted, so this comes before any
    // fill.
    ranks_.Sort();
  }

  // Fills one bulletin from |template_bytes| and returns the output's bytes.
  std::string Fill(const std::string& template_bytes) {
    board_.WriteFile("in.tpl", template_bytes);
    // format_ is not reset here: a width or alignment set by one template still holds in the next
    // Fill of the same test.
    GenerateBulletins({{board_.PathOf("in.tpl"), board_.PathOf("out.txt")}}, users_, ranks_, "VELOK " VELOK_VERSION,
                      format_, guard_);
    return board_.Read("out.txt");
  }

  const test::ScopedTz tz_{"UTC"};
  const test::FixedClock clock_{test::kBoardTime};
  // Members are built in the order declared, so the zone and the clock exist before this guard
  // refers to the clock, and outlive it.
  const test::ScopedClock clock_guard_{clock_};
  FieldFormat format_;
  test::Board board_;
  UserFile users_;
  RankTables ranks_;
  Settings settings_;
  const OutputGuard guard_{settings_, "USERS.BBS", "VELOK.CTL"};
};

// Both texts are std::string so that they can hold zero bytes; such a case passes its length, as a
// bare literal would end at the first zero.
struct FillCase {
  const char* what;
  std::string in;
  std::string out;
};

// The letter after the percent picks the table and the last letter the field: %A01B is the first
// by messages, Ann Lee, and shows her 50 calls. A near-code swallows the byte that broke it, so in
// "#%B01N" the percent goes out with the hash and B01N is plain text.
TEST_F(Bulletins, ExpandsCodesAndWritesNearCodesAsRead) {
  // Width pads or cuts fields only. Centring puts the odd space on the right: Ann Lee in 10 leaves
  // 3, one before and two after. Just two digits are taken, so #123 sets 12 and writes the 3.
  const FillCase cases[] = {
      {"plain text", "Top\r\n\xA4\x57\xB6\xC7 list\r\n\x01\xFF", "Top\r\n\xA4\x57\xB6\xC7 list\r\n\x01\xFF"},
      {"ranking codes", "%B01N|%B03N|%A01N|%G02N", "Bob|Ann Lee|Ann Lee|Cy Tan"},
      {"every field letter", "%B01N %B01S %B01A %B01B %B01C %B01D %B01E %B01F %B01G", "Bob 30 100 70 3 4 5 -6 10"},
      {"ranking and field letters apart", "%A01B %G03S %A01A", "50 20 40000"},
      {"lower case", "%a01n %b02s", "Ann Lee 40"},
      {"date, time, identifier", "%0 %1 %2", "Dec 22 2026 10:00:00 VELOK " VELOK_VERSION},
      {"escapes", "%%%#%$ %#12", "%#$ #12"},
      {"percent before a line end", "100%\r\n", "100%\r\n"},
      {"no ranking letter", "%H01N %x %\x01", "%H01N %x %\x01"},
      {"zero byte after the percent", std::string("%\0!", 3), std::string("%\0!", 3)},
      {"one digit", "%A1N %B0x", "%A1N %B0x"},
      {"no digit", "%BxN %b-", "%BxN %b-"},
      {"no field letter", "%B01X %b01z", "%B01X %b01z"},
      {"zero byte as field letter", std::string("%B01\0N", 6), std::string("%B01\0N", 6)},
      {"zero bytes in the text and after the dollar", std::string("a\0b$\0<#\0", 9), std::string("a\0b$\0<#\0", 9)},
      {"ending byte not re-examined", "#%B01N ## $$< $#05x", "#%B01N ## $$< $#05x"},
      {"width near-codes", "#x #1x #1#", "#x #1x #1#"},
      {"alignment near-code", "$x $", "$x $"},
      {"width right", "#20$>[%B01N]", "[                 Bob]"},
      {"width centre", "#10$=[%B01N]", "[   Bob    ]"},
      {"width centre odd", "#10$=[%B03N]", "[ Ann Lee  ]"},
      {"width cuts", "#03[%B03N]", "[Ann]"},
      {"width on numbers", "#06$>[%B01A]", "[   100]"},
      {"width off again", "#05[%B01N]#00[%B01N]", "[Bob  ][Bob]"},
      {"left after centre", "#06$=$<[%B01N]", "[Bob   ]"},
      {"width is two digits", "#123[%B01N]", "3[Bob         ]"},
      {"width on date fields", "#05[%2]", "[VELOK]"},
      {"width not on text", "#08$>ab%%c", "ab%c"},
      {"place beyond the ranked count", "[%B04N][%G99S]", "[][]"},
      {"place 00", "[%B00N][%a00a]", "[][]"},
      {"empty places keep the width", "#05[%B04N][%B00S]", "[     ][     ]"},
      {"ends after hash", "ab#", "ab#"},
      {"ends after hash and digit", "ab#1", "ab#1"},
      {"ends after dollar", "ab$", "ab$"},
      {"ends after percent", "ab%", "ab%"},
      {"ends after ranking letter", "%B", "%B"},
      {"ends after one place digit", "%B0", "%B0"},
      {"ends after the place", "%b01", "%b01"},
  };
  for (const FillCase& c : cases) {
    // Cases such as "#10$=" leave their width and alignment behind, which would pad the fields of
    // the next case.
    format_ = FieldFormat{};
    EXPECT_EQ(Fill(c.in), c.out) << c.what;
  }
}

// Places of two digits: on a board of twelve ranked users, place 10 is the
// tenth of the table, not the first.
TEST_F(Bulletins, PlacesTenAndAboveNameTheirUsers) {
  std::vector<test::UserSpec> twelve;
  for (int i = 1; i <= 12; ++i) twelve.push_back({.Name = "User " + std::to_string(i), .Calls = 100 - i});
  board_.WriteUsers(twelve);
  // Calls fall from 99 to 88, so place i in table B is User i. Places 13 and 21 lie past the
  // twelve and stay empty.
  RankUsers(twelve);
  EXPECT_EQ(Fill("%B01N|%B09N|%B10N|%B11N|%B12N|%B13N|%B21N"), "User 1|User 9|User 10|User 11|User 12||");
}

// A bulletin larger than a file buffer (64 KiB) is written whole, its long
// runs of text as they stand.
TEST_F(Bulletins, ALongBulletinIsWrittenWhole) {
  std::string text;
  for (int line = 0; text.size() < 70000; ++line) text += "Line " + std::to_string(line) + " of the long bulletin\r\n";
  EXPECT_EQ(Fill("%B01N\r\n" + text + "%B02N"), "Bob\r\n" + text + "Cy Tan");
  // Without a code the whole template is a single run of text.
  EXPECT_EQ(Fill(text), text);
}

TEST_F(Bulletins, ValuesAreReadBackFromTheUserFile) {
  std::vector<test::UserSpec> rewritten = kUsers;
  rewritten[2].Security = 35;  // as the walk's write-back leaves it
  // The tables are not ranked again and still come from a security of 30, so 35 can only be read
  // from the file during the fill.
  board_.WriteUsers(rewritten);
  EXPECT_EQ(Fill("%B01S"), "35");
}

TEST_F(Bulletins, AnUnreadableRecordGivesAnEmptyField) {
  board_.WriteFile("USERS.BBS", test::UserRecordBytes(kUsers[0]) + test::UserRecordBytes(kUsers[1]));
  // The tables still name records 2 and 3, past the end of the shortened file. Their fields are
  // blank but keep the width, and the failed reads must not spoil the later one of Ann Lee, cut to
  // four.
  format_.width = 4;
  EXPECT_EQ(Fill("[%B02N][%B01N][%B03N]"), "[    ][    ][Ann ]");  // Cy Tan and Bob are gone
}

TEST_F(Bulletins, NoRankedUserGivesEmptyFields) {
  board_.WriteFile("USERS.BBS", "");
  RankUsers({});
  EXPECT_EQ(Fill("[%B01N][%A01S]"), "[][]");
}

TEST_F(Bulletins, FieldFormatCarriesInAndAcrossBulletins) {
  format_ = FieldFormat{.width = 6, .alignment = Alignment::Left};  // as a notice left it
  // The closing codes write nothing, but turn width 6 left into width 5 right for the second
  // bulletin.
  board_.WriteFile("a.tpl", "[%B01N]#05$>");
  board_.WriteFile("b.tpl", "[%B01N]");
  GenerateBulletins({{board_.PathOf("a.tpl"), board_.PathOf("a.txt")},
                     {board_.PathOf("b.tpl"), board_.PathOf("b.txt")}},
                    users_, ranks_, "VELOK " VELOK_VERSION, format_, guard_);
  EXPECT_EQ(board_.Read("a.txt"), "[Bob   ]");
  EXPECT_EQ(board_.Read("b.txt"), "[  Bob]");
  EXPECT_EQ(format_.width, 5);
  EXPECT_EQ(format_.alignment, Alignment::Right);
}

TEST_F(Bulletins, ALaterPairReadsAnEarlierOutput) {
  board_.WriteFile("a.tpl", "%%B01N and %B01N");
  // The first output must be complete before the second pair opens it. There %%B01N has become
  // %B01N, which the second pass expands.
  GenerateBulletins({{board_.PathOf("a.tpl"), board_.PathOf("a.txt")},
                     {board_.PathOf("a.txt"), board_.PathOf("b.txt")}},
                    users_, ranks_, "VELOK " VELOK_VERSION, format_, guard_);
  EXPECT_EQ(board_.Read("a.txt"), "%B01N and Bob");
  EXPECT_EQ(board_.Read("b.txt"), "Bob and Bob");
}

TEST_F(Bulletins, ALongTemplateIsCopiedWhole) {
  std::string in;
  std::string out;
  for (int i = 0; i < 2000; ++i) {
    in += "line " + std::to_string(i) + " %B01N\r\n";
    // Each code shrinks from five bytes to three, so 32890 bytes of template give 28890 of output.
    out += "line " + std::to_string(i) + " Bob\r\n";
  }
  EXPECT_EQ(Fill(in), out);
}

}  // namespace
}  // namespace velok
