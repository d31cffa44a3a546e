/*
 * Expands small notice templates for one made user and compares the text, and mostly also the
 * field format left behind, with values worked out by hand. The fixture writes each template to a
 * temporary board, and the expander reads it back through the file code with the user's record,
 * the night's values and the running format. That format is shared state: a width or alignment
 * code changes it for whatever is expanded next, so a test that needs a fresh start clears it
 * first. The clock and time zone are fixed, since the date and time macros print the current
 * moment.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "console/console.h"
#include "support/board.h"
#include "support/decoded_user.h"
#include "support/scoped.h"
#include "template/field_format.h"
#include "template/user_template.h"
#include "users/user_record.h"

namespace velok {
namespace {

using namespace std::string_literals;

constexpr std::time_t kNow = 1767604087;  // Jan 05 2026 09:08:07 UTC

// The numbers differ from one another so that a macro printing the wrong field shows up: %E gives
// 12345 where %G gives -12345. The negative ones check that the sign is printed and counts towards
// the width.
const test::UserSpec kAnn = {.Name = "Ann Lee",
                             .Security = 20,
                             .Calls = 50,
                             .Credit = -12345,
                             .MessagesPosted = 7,
                             .Uploads = 3,
                             .Downloads = 4,
                             .UploadKb = 12345,
                             .DownloadKb = -6};
// In order these are what %O, %Y, %2 and %Z print.
const UserTemplateValues kValues{10, -77, "VELOK " VELOK_VERSION, "Sysop Desk"};

class UserTemplate : public testing::Test {
 protected:
  // Writes the template afresh on each call but leaves format_ as the last call left it, so two
  // calls in one test act like two templates expanded one after the other. No value comes back
  // when the file cannot be opened.
  std::optional<std::string> Expand(const std::string& bytes, bool keep_line_feeds = true,
                                    std::size_t cap = kTemplateTextCap) {
    board_.WriteFile("t.tpl", bytes);
    return ExpandUserTemplate(keep_line_feeds, path(), user_, kValues, format_, cap);
  }
  std::string path() const { return board_.PathOf("t.tpl"); }

  const test::ScopedTz tz_{"UTC"};
  // Declared before its guard: members are destroyed in reverse order, so the guard goes first and
  // the clock outlives its use.
  test::FixedClock clock_{kNow};
  const test::ScopedClock clock_guard_{clock_};
  FieldFormat format_;
  test::Board board_;
  UserRecord user_ = test::DecodedUser(kAnn);
};

// What the text-mode read of a template file gives: CRs dropped, Ctrl-Z ends it.
std::string TextModeBytes(std::string_view bytes) {
  std::string text;
  for (const char c : bytes) {
    // Ctrl-Z is looked for before anything is kept, so neither it nor what follows gets through. A
    // zero byte is kept, because ending the text there is the expander's work.
    if (c == '\x1A') break;
    if (c != '\r') text.push_back(c);
  }
  return text;
}

struct Case {
  const char* what;
  std::string bytes;
  bool keep_line_feeds;
  std::string text;
  // The format after the whole template, which can differ from the one a value was printed with:
  // in "#05%S#00%S|" the first 20 is padded to five, yet the width ends at 0.
  std::int16_t width_after;
  Alignment alignment_after;
};

// A failed code uses up the character after it: in "#x#%N" the second # takes the %, so N is left
// as a plain letter. Centring puts half the blanks, rounded down, on the left: -12345 in width 9
// has three to spare, one before and two after. Rows with a zero byte inside need the s suffix, or
// the string would stop at that byte. The Big5 literal is split because the A of Ann would
// otherwise be read as part of the hex escape.
const Case kCases[] = {
    {"every macro", "%0|%1|%2|%N|%S|%A|%B|%C|%D|%E|%F|%G|%O|%Y|%Z", true,
     "Jan 05 2026|09:08:07|VELOK " VELOK_VERSION "|Ann Lee|20|7|50|3|4|12345|-6|-12345|10|-77|Sysop Desk", 0,
     Alignment::Left},
    {"lower-case macros", "%n|%s|%a|%b|%c|%d|%e|%f|%g|%o|%y|%z", true,
     "Ann Lee|20|7|50|3|4|12345|-6|-12345|10|-77|Sysop Desk", 0, Alignment::Left},
    {"escapes", "%%N %# %$ 100%%", true, "%N # $ 100%", 0, Alignment::Left},
    {"no code after %", "%x %H %3 %\t%-", true, "%x %H %3 %\t%-", 0, Alignment::Left},
    {"width, Left", "#05%S|", true, "20   |", 5, Alignment::Left},
    {"width 1 keeps the first byte", "#01%N|", true, "A|", 1, Alignment::Left},
    {"width, Right", "#06$>%B|", true, "    50|", 6, Alignment::Right},
    {"Centre, even padding", "#10$=%E|", true, "  12345   |", 10, Alignment::Centre},
    {"Centre, the odd blank to the right", "#09$=%G|", true, " -12345  |", 9, Alignment::Centre},
    {"Centre with no blank on the left", "#08$=%N|", true, "Ann Lee |", 8, Alignment::Centre},
    {"cut whatever the alignment", "#03$>%E$=%E$<%E", true, "123123123", 3, Alignment::Left},
    {"width 99", "#99$>%S", true, std::string(97, ' ') + "20", 99, Alignment::Right},
    {"#00 switches width off", "#05%S#00%S|", true, "20   20|", 0, Alignment::Left},
    {"literal text is never padded", "#05ab%S", true, "ab20   ", 5, Alignment::Left},
    {"# and one digit and a letter", "#5x%S", true, "#5x20", 0, Alignment::Left},
    {"# and a non-digit", "#x#%N", true, "#x#%N", 0, Alignment::Left},
    {"$ and # and two digits is plain text", "$#12|%S", true, "$#12|20", 0, Alignment::Left},
    {"$ and another character", "$x$$$%", true, "$x$$$%", 0, Alignment::Left},
    {"a failed code's LF becomes CR in JAM text", "#\n#1\n$\n%\nx", false, "#\r#1\r$\r%\rx", 0, Alignment::Left},
    {"a failed code's LF is kept for a file", "#\n#1\n$\n%\nx", true, "#\n#1\n$\n%\nx", 0, Alignment::Left},
    {"% at the end of the file", "ab%", true, "ab%", 0, Alignment::Left},
    {"# at the end of the file", "ab#", true, "ab#", 0, Alignment::Left},
    {"# and one digit at the end", "ab#1", true, "ab#1", 0, Alignment::Left},
    {"$ at the end of the file", "ab$", true, "ab$", 0, Alignment::Left},
    {"Ctrl-Z ends the template", "ab\x1A%N#05", true, "ab", 0, Alignment::Left},
    {"CR LF reads as LF", "a\r\nb\n", true, "a\nb\n", 0, Alignment::Left},
    {"a CR is dropped anywhere", "a\rb%\rN", true, "abAnn Lee", 0, Alignment::Left},
    {"JAM text: every line ends in CR", "a\r\nb\n", false, "a\rb\r", 0, Alignment::Left},
    {"JAM text: empty lines are CRs too", "Dear %N,\n\nbye\n\n\n", false, "Dear Ann Lee,\r\rbye\r\r\r", 0,
     Alignment::Left},
    {"a zero byte ends the text", "ab\0cd%N"s, true, "ab", 0, Alignment::Left},
    {"% and a zero byte", "ab%\0cd"s, true, "ab%", 0, Alignment::Left},
    {"codes after a zero byte still take effect", "ab\0#07$="s, true, "ab", 7, Alignment::Centre},
    {"# and a zero byte", "ab#\0#07"s, true, "ab#", 7, Alignment::Left},
    {"#, a digit and a zero byte", "ab#5\0#07"s, true, "ab#5", 7, Alignment::Left},
    {"Big5 bytes pass unchanged", "\xA4\xA4\xA4\xE5%N", true,
     "\xA4\xA4\xA4\xE5"
     "Ann Lee",
     0, Alignment::Left},
    {"empty template", "", true, "", 0, Alignment::Left},
};

TEST_F(UserTemplate, ExpandsCodesAndNearCodes) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // Without this the width and alignment of the row before would shape this row's values.
    format_ = FieldFormat{};
    const std::optional<std::string> text = Expand(c.bytes, c.keep_line_feeds);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, c.text);
    // The same text from memory.
    FieldFormat from_memory;
    // Filled beforehand to show that the expander replaces what the string held and does not
    // append to it.
    std::string expanded = "room kept, contents replaced";
    EXPECT_TRUE(
        ExpandUserTemplateTextInto(TextModeBytes(c.bytes), c.keep_line_feeds, user_, kValues, from_memory, expanded));
    EXPECT_EQ(expanded, c.text);
    EXPECT_EQ(format_.width, c.width_after);
    EXPECT_EQ(format_.alignment, c.alignment_after);
  }
}

// The file is taken in pieces of a few KiB: a code, a CR or a line feed
// split between two pieces reads as it does whole.
TEST_F(UserTemplate, CodesSplitBetweenPiecesReadAsWhole) {
  // Each step moves the codes one byte further into the file: with a lead of 4095 the % is byte
  // 4096 and its N byte 4097. The width of 5 also applies to %O, which gives three blanks and 10,
  // and the last % has nothing after it and stays.
  for (std::size_t lead = 4090; lead <= 4100; ++lead) {
    SCOPED_TRACE(lead);
    const std::string bytes = std::string(lead, 'x') + "%N|#05$>%S|%O\r\n%";
    format_ = FieldFormat{};
    EXPECT_EQ(Expand(bytes, false), std::string(lead, 'x') + "Ann Lee|   20|   10\r%");
    EXPECT_EQ(format_.width, 5);
  }
}

TEST_F(UserTemplate, FieldFormatPersistsAcrossCalls) {
  // Codes alone give an empty text, not a failure, and the next call shows their effect: 20 gets
  // four blanks before it, and the seven letters of the name are cut to six.
  ASSERT_EQ(Expand("#06$>"), "");
  EXPECT_EQ(Expand("%S|%N|"), "    20|Ann Le|");
  format_ = FieldFormat{.width = 4, .alignment = Alignment::Centre};  // as a bulletin left it
  EXPECT_EQ(Expand("%A|"), " 7  |");
}

// Values are formed in room kept from notice to notice: a long name leaves
// nothing behind in the next notice's shorter values.
TEST_F(UserTemplate, NextNoticeHoldsNothingOfTheLastOnesValues) {
  // The name is 27 bytes long, so width 30 aligned right puts three blanks before it.
  user_ = test::DecodedUser({.Name = "Bartholomew Fitzgerald-Long", .Security = 20});
  EXPECT_EQ(Expand("%N|#30$>%N|"), "Bartholomew Fitzgerald-Long|   Bartholomew Fitzgerald-Long|");
  user_ = test::DecodedUser(kAnn);
  format_ = FieldFormat{};
  EXPECT_EQ(Expand("%N|#08%N|%S|#00%Z"), "Ann Lee|Ann Lee |20      |Sysop Desk");
}

TEST_F(UserTemplate, CapKeepsTheFirstBytesAndReadsTheTemplateToItsEnd) {
  // The text is full after ten bytes, but the codes behind it must still be carried out, as they
  // set the format for the next template.
  EXPECT_EQ(Expand("0123456789ABCDEF#07$>", true, 10), "0123456789");
  EXPECT_EQ(format_.width, 7);
  EXPECT_EQ(format_.alignment, Alignment::Right);
  format_ = FieldFormat{};
  EXPECT_EQ(Expand("ab%N", true, 5), "abAnn");  // a value cut by the cap

  // Longer than the default cap, so the text is cut there while the #12 at the very end still sets
  // the width.
  const std::optional<std::string> whole = Expand(std::string(40000, 'x') + "#12");
  ASSERT_TRUE(whole.has_value());
  EXPECT_EQ(*whole, std::string(kTemplateTextCap, 'x'));
  EXPECT_EQ(format_.width, 12);
  EXPECT_EQ(Expand(std::string(40000, 'y'), true, 100000)->size(), kTemplateTextCap);  // never past the buffer
}

TEST_F(UserTemplate, ReadsTheClockAtEveryDateAndTime) {
  const test::FixedClock ticking(kNow, true);
  const test::ScopedClock ticking_guard(ticking);
  // This clock moves on a second at each reading, so the second %1 differs from the first. One
  // reading shared by the whole template would print the same time twice.
  EXPECT_EQ(Expand("%1 %1 %0"), "09:08:07 09:08:08 Jan 05 2026");
}

TEST_F(UserTemplate, ReadErrorEndsTheTextAsTheEndOfTheFileDoes) {
  // The template is read a piece at a time: its first read succeeds, a later
  // one fails, and what was read before it stands.
  board_.WriteFile("t.tpl", std::string(5000, 'a') + "#05def");
  int reads = 0;
  // Reads are counted for any path, and the count rises only on a read because the operation is
  // tested first.
  const test::ScopedFaultHook fault(
      [&](platform::FaultOp op, const std::string&) { return op == platform::FaultOp::kRead && ++reads > 1; });
  testing::internal::CaptureStdout();
  const std::optional<std::string> text = ExpandUserTemplate(true, path(), user_, {}, format_);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  ASSERT_TRUE(text.has_value());
  EXPECT_GT(text->size(), 0u);
  // Only bounds are checked, so the test does not depend on the size of a piece. The width of 0
  // below shows that the #05 after the letters was not reached.
  EXPECT_LT(text->size(), 5000u);
  EXPECT_EQ(*text, std::string(text->size(), 'a'));
  EXPECT_EQ(format_.width, 0);
}

TEST_F(UserTemplate, OpenFailuresAreReportedOnTheConsoleThenTheLog) {
  board_.MakeDir("folder");
  ASSERT_TRUE(OpenLog(board_.PathOf("velok.log")));
  // An empty path and a folder must fail as a missing file does. The console is captured anew for
  // each, while the log stays open over all three and is compared once, in the same order.
  for (const std::string& bad : {board_.PathOf("missing.tpl"), std::string(), board_.PathOf("folder")}) {
    SCOPED_TRACE(bad);
    testing::internal::CaptureStdout();
    EXPECT_EQ(ExpandUserTemplate(true, bad, user_, {}, format_), std::nullopt);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "  ERROR! Can't open '" + bad + "'.\n");
  }
  // Closed before the file is read back, so that all three lines are in it.
  CloseLog();
  EXPECT_EQ(board_.Read("velok.log"), "! ERROR! Can't open '" + board_.PathOf("missing.tpl") +
                                          "'.\r\n! ERROR! Can't open ''.\r\n! ERROR! Can't open '" +
                                          board_.PathOf("folder") + "'.\r\n");
}

}  // namespace
}  // namespace velok
