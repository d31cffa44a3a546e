/*
 * Feeds control-file text to the reader and checks three things: the settings it fills, the
 * messages it prints and the notes it keeps about the text. Most tests go through one helper that
 * captures both console streams around a single read; those that need the notes or the log paths
 * call the reader directly and do their own capturing. The tables share a pattern: a good value is
 * often stored first, so that a refused line after it shows both its error and the earlier value
 * still in force. Expected messages carry line numbers, so adding a line to a test's text shifts
 * them.
 */
#include "config/readctl.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "config/settings.h"
#include "console/console.h"
#include "support/board.h"
#include "support/control_text.h"

namespace velok {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using namespace std::string_literals;

// Adjacent string literals are joined by the compiler, so VELOK_VERSION must expand to a literal.
// The reader gets this text as its identity, and it is what MailFromName holds when no line sets
// it.
constexpr char kId[] = "VELOK " VELOK_VERSION;

// The result of one read. The streams are kept apart because the reader divides its messages
// between them: an unknown keyword that has a value goes to standard output, while setup and
// definition errors go to standard error.
struct Parsed {
  Settings settings;
  std::string out;
  std::string err;
};

// Reads |text| as the control file's lines and captures both console streams,
// standard output without the reader's own line. The count the reader returns
// is the number of lines it reported.
Parsed Parse(std::string_view text) {
  Parsed p;
  // GoogleTest allows one capture per stream at a time, so both must be started just before the
  // read and collected right after it, before any check can print its own failure text.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const int reported = test::ReadControlBytes(text, kId, p.settings);
  p.out = testing::internal::GetCapturedStdout();
  p.err = testing::internal::GetCapturedStderr();
  // This has to be an EXPECT: an ASSERT returns without a value, which does not compile in a
  // function that returns Parsed. The erase below is therefore guarded by the same test, so a
  // missing first line cuts nothing else from the output.
  EXPECT_TRUE(p.out.starts_with(test::kReading)) << p.out;
  if (p.out.starts_with(test::kReading)) p.out.erase(0, std::string_view(test::kReading).size());
  // Each message ends in one line feed, so counting line feeds in both streams gives the number of
  // messages. As this sits in the helper, a message printed but not counted, or counted but not
  // printed, fails whichever test provoked it.
  EXPECT_EQ(reported, std::count(p.out.begin(), p.out.end(), '\n') + std::count(p.err.begin(), p.err.end(), '\n'))
      << p.out << p.err;
  return p;
}

// Token 0 means the word is no keyword. The misses cover one letter short, one letter over, a
// trailing '=', a digit in place of a letter and a byte above 0x7F in place of one, so neither a
// prefix match nor a loose letter fold would pass.
TEST(KeywordToken, FoldsLettersOnlyAndMatchesWholeWords) {
  const struct {
    const char* word;
    int token;
  } cases[] = {
      {"LogFile", 1},    {"LOGFILE", 1},       {"logfile", 1},         {"uSERbBSpATH", 2},
      {"ReportOnly", 3}, {"UploadKCredit", 5}, {"LoginDayCredit", 11}, {"ProtectFlag", 12},
      {"Security", 16},  {"SortFile", 19},     {"MailFromAka", 21},    {"ANSIReportFile", 27},
      {"LogFile=", 0},   {"Securit", 0},       {"SecurityX", 0},       {"", 0},
      {"Log\xC6ile", 0}, {"L0gFile", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(static_cast<int>(KeywordToken(c.word)), c.token) << c.word;
}

// A word within two letters of a keyword (case ignored) names the nearest,
// the first in token order on a tie; a keyword itself or a word further
// off names none.
TEST(NearestKeyword, NamesTheKeywordWithinTwoLetters) {
  // An empty keyword means no suggestion. UpSecurityJam gets none because it differs from its
  // keyword in case alone, so it already is that keyword. Log gets none because LogFile is four
  // letters away.
  const struct {
    const char* word;
    const char* keyword;
  } cases[] = {
      {"MinSecurty", "MinSecurity"},
      {"minsecurity", ""},
      {"MINSECURITYY", "MinSecurity"},
      {"ListFiles", "ListFile"},
      {"LogFil", "LogFile"},
      {"Securty", "Security"},
      {"Hiden", "Hidden"},
      {"RepotOnly", "ReportOnly"},
      {"UpSecurityJam", ""},
      {"UpSecuriyJAM", "UpSecurityJAM"},
      {"MaxSecuriy", "MaxSecurity"},
      {"Bogus", ""},
      {"Log", ""},
      {"", ""},
      {"SortFil", "SortFile"},
      {"ReportFil", "ReportFile"},
      {"ANSIReportFil", "ANSIReportFile"},
      {"MxnSecurity", "MinSecurity"},
      // Two letters from MaxSecurity and from MinSecurity: the first in token order.
      {"MzzSecurity", "MaxSecurity"},
  };
  for (const auto& c : cases) EXPECT_EQ(NearestKeyword(c.word), c.keyword) << c.word;
}

// The mark counts when both of its bytes, in either order, open the text. FF FF, a lone FE, the
// three-byte UTF-8 mark and the same pair on a later line must not set the note. The s suffix on
// the literals keeps their zero bytes, which a plain C string would end at.
TEST(ControlText, UnicodeTwoByteTextIsNoted) {
  const struct {
    std::string bytes;
    bool utf16;
  } cases[] = {
      {"\xFF\xFEL\0o\0g\0"s, true},       {"\xFE\xFF\0L\0o\0g"s, true}, {"\xFF\xFF", false}, {"\xFE", false},
      {"\xEF\xBB\xBFLogFile x\n", false}, {"A\n\xFF\xFE", false},       {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    Settings s;
    ControlFileNotes notes;
    test::ReadControlBytes(c.bytes, kId, s, {}, &notes);
    // The messages are of no interest here, but fetching them is what ends the capture; without
    // these two calls the next pass could not start one.
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(notes.Utf16, c.utf16);
  }
}

// No text at all, an empty line, blanks alone and a comment alone must each be silent: none of
// them is a line with a missing value.
TEST(ControlText, EmptyTextKeepsEveryDefault) {
  for (const char* text : {"", "\n", "   \t \n", "; only a comment\n"}) {
    const Parsed p = Parse(text);
    EXPECT_EQ(p.out, "") << text;
    EXPECT_EQ(p.err, "") << text;
    EXPECT_EQ(p.settings.MailFromName, kId);
    EXPECT_EQ(p.settings.MailFromAka, "0:0/0");
    EXPECT_EQ(p.settings.UserBbsPath, "");
    EXPECT_EQ(p.settings.SecurityCount, 0);
    EXPECT_THAT(p.settings.Hidden, IsEmpty());
    EXPECT_THAT(p.settings.SortFile, IsEmpty());
    EXPECT_FALSE(LogIsOpen());
  }
}

// What each keyword's field holds when the control file does not name it.
TEST(ControlText, EachKeywordsDefault) {
  const Settings s = Parse("").settings;
  // Turns numbers into text so that numeric and string fields fit in one table and are compared in
  // one loop.
  const auto n = [](auto v) { return std::to_string(v); };
  const struct {
    const char* keyword;
    std::string value;
    std::string expected;
  } cases[] = {
      {"LogFile", LogIsOpen() ? "open" : "none", "none"},
      {"UserBbsPath", s.UserBbsPath, ""},
      {"ReportOnly", n(s.ReportOnly), "0"},
      {"UploadCredit", n(s.UploadCredit), "0"},
      {"UploadKCredit", n(s.UploadKCredit), "0"},
      {"DownloadCredit", n(s.DownloadCredit), "0"},
      {"DownloadKCredit", n(s.DownloadKCredit), "0"},
      {"MessageCredit", n(s.MessageCredit), "0"},
      {"CallOnCredit", n(s.CallOnCredit), "0"},
      {"SysOpCredit", n(s.SysOpCredit), "0"},
      {"LoginDayCredit", n(s.LoginDayCredit), "0"},
      {"ProtectFlag", n(s.ProtectFlag[0] | s.ProtectFlag[1] << 8 | s.ProtectFlag[2] << 16 | s.ProtectFlag[3] << 24),
       "0"},
      {"MaxSecurity", n(s.MaxSecurity), "0"},
      {"MinSecurity", n(s.MinSecurity), "0"},
      {"BaseCredit", n(s.BaseCredit), "0"},
      {"Security", n(s.SecurityCount), "0"},
      {"ListFile", s.ListFile, ""},
      {"Hidden", n(s.Hidden.size()), "0"},
      {"SortFile", n(s.SortFile.size()), "0"},
      {"MailFromName", s.MailFromName, kId},
      {"MailFromAka", s.MailFromAka, "0:0/0"},
      {"UpSecurityJAM", s.UpSecurityJAM, ""},
      {"UpSecurityFile", s.UpSecurityFile, ""},
      {"DownSecurityJAM", s.DownSecurityJAM, ""},
      {"DownSecurityFile", s.DownSecurityFile, ""},
      {"ReportFile", s.ReportFile, ""},
      {"ANSIReportFile", s.ANSIReportFile, ""},
  };
  // The four ProtectFlag bytes are shifted into one number for this comparison, so a bit set in
  // any of them makes the value differ from 0.
  for (const auto& c : cases) EXPECT_EQ(c.value, c.expected) << c.keyword;
}

TEST(ControlText, EveryKeywordStoresIntoItsOwnField) {
  // The values differ from one another, so a keyword that stored into a neighbour's field would be
  // caught twice: in the field it missed and in the one it overwrote.
  const Parsed p = Parse(
      "LogFile\n"  // no value: a setup error, no log
      "UserBbsPath C:\\RA\n"
      "ReportOnly Yes\n"
      "UploadCredit 4\n"
      "UploadKCredit 5\n"
      "DownloadCredit 6\n"
      "DownloadKCredit 7\n"
      "MessageCredit 8\n"
      "CallOnCredit 9\n"
      "SysOpCredit 10\n"
      "LoginDayCredit 11\n"
      "ProtectFlag C7\n"
      "MaxSecurity 13\n"
      "MinSecurity 14\n"
      "BaseCredit 15\n"
      "Security 16 160\n"
      "ListFile list.txt\n"
      "Hidden \"Hid Den\"\n"
      "SortFile top.tpl top.bbs\n"
      "MailFromName \"Mail From\"\n"
      "MailFromAka 2:20/21\n"
      "UpSecurityJAM up/jam\n"
      "UpSecurityFile up.tpl\n"
      "DownSecurityJAM down/jam\n"
      "DownSecurityFile down.tpl\n"
      "ReportFile report.tpl\n"
      "ANSIReportFile ansi.tpl\n");
  const Settings& s = p.settings;
  EXPECT_EQ(p.out, "");
  EXPECT_EQ(p.err, " ! LogFile setup error at line 1.\n");
  EXPECT_EQ(s.UserBbsPath, "C:\\RA");
  EXPECT_EQ(s.ReportOnly, 1);
  EXPECT_EQ(s.UploadCredit, 4);
  EXPECT_EQ(s.UploadKCredit, 5);
  EXPECT_EQ(s.DownloadCredit, 6);
  EXPECT_EQ(s.DownloadKCredit, 7);
  EXPECT_EQ(s.MessageCredit, 8);
  EXPECT_EQ(s.CallOnCredit, 9);
  EXPECT_EQ(s.SysOpCredit, 10);
  EXPECT_EQ(s.LoginDayCredit, 11);
  // In C7 the letter picks the byte, C being index 2, and the digit picks the bit counted from 1:
  // 1 << 6 is 64.
  EXPECT_THAT(s.ProtectFlag, ElementsAre(0, 0, 64, 0));
  EXPECT_EQ(s.MaxSecurity, 13);
  EXPECT_EQ(s.MinSecurity, 14);
  EXPECT_EQ(s.BaseCredit, 15);
  ASSERT_EQ(s.SecurityCount, 1);
  EXPECT_EQ(s.Security[0].Level, 16);
  EXPECT_EQ(s.Security[0].Threshold, 160);
  EXPECT_EQ(s.ListFile, "list.txt");
  EXPECT_THAT(s.Hidden, ElementsAre("Hid Den"));
  ASSERT_EQ(s.SortFile.size(), 1u);
  EXPECT_EQ(s.SortFile[0].Template, "top.tpl");
  EXPECT_EQ(s.SortFile[0].Output, "top.bbs");
  EXPECT_EQ(s.MailFromName, "Mail From");
  EXPECT_EQ(s.MailFromAka, "2:20/21");
  EXPECT_EQ(s.UpSecurityJAM, "up/jam");
  EXPECT_EQ(s.UpSecurityFile, "up.tpl");
  EXPECT_EQ(s.DownSecurityJAM, "down/jam");
  EXPECT_EQ(s.DownSecurityFile, "down.tpl");
  EXPECT_EQ(s.ReportFile, "report.tpl");
  EXPECT_EQ(s.ANSIReportFile, "ansi.tpl");
}

// A line is first split into a word and a value, and the value is asked for before the word is
// looked up. That is why Bogus alone is a setup error, while Bogus with a value is an unknown
// token. UploadCredit=12 holds no blank, so it is one long word without a value; UploadCredit= 12
// has a value but its word is no keyword. The %s and %n rows check that text from the file is
// printed as it stands and not used as a format.
TEST(ControlText, KeywordsAndValuesAreSplitAtBlanksAndComments) {
  const struct {
    const char* text;
    // The default is 0, so a 0 here means that the line stored nothing.
    std::int32_t upload_credit;
    const char* out;
    const char* err;
  } cases[] = {
      {"UploadCredit 12\n", 12, "", ""},
      {"  \tuploadcredit\t 12   \n", 12, "", ""},
      {"UPLOADCREDIT 12 ; note\n", 12, "", ""},
      {"UploadCredit 12;note\n", 12, "", ""},
      {"UploadCredit 12abc\n", 0, "", " ! Definition error at line 1.\n"},
      {"UploadCredit 12 34\n", 12, "", ""},
      {"UploadCredit ; note\n", 0, "", " ! UploadCredit setup error at line 1.\n"},
      {"UploadCredit\n", 0, "", " ! UploadCredit setup error at line 1.\n"},
      {"UploadCredit   \n", 0, "", " ! UploadCredit setup error at line 1.\n"},
      {"UploadCredit", 0, "", " ! UploadCredit setup error at line 1.\n"},
      {"UploadCredit=12\n", 0, "", " ! UploadCredit=12 setup error at line 1.\n"},
      {"UploadCredit= 12\n", 0, " ! Unknown control file token (UploadCredit=) at line 1.\n", ""},
      {"Bogus\n", 0, "", " ! Bogus setup error at line 1.\n"},
      {"Bogus ; note\n", 0, "", " ! Bogus setup error at line 1.\n"},
      {"Bogus 50%s\n", 0, " ! Unknown control file token (Bogus) at line 1.\n", ""},
      {"%s%n 1\n", 0, " ! Unknown control file token (%s%n) at line 1.\n", ""},
      {"; UploadCredit 12\n", 0, "", ""},
      {"UploadCredit 5\n;UploadCredit 7\n", 5, "", ""},
      {"UploadCredit 5\nUploadCredit 7\n", 7, "", ""},
  };
  for (const auto& c : cases) {
    const Parsed p = Parse(c.text);
    EXPECT_EQ(p.settings.UploadCredit, c.upload_credit) << c.text;
    EXPECT_EQ(p.out, c.out) << c.text;
    EXPECT_EQ(p.err, c.err) << c.text;
  }
}

// A number is an optional sign and digits, ended by a blank, a ';' or the
// line's end, within the signed 32-bit range. Anything else is a definition
// error that leaves the value before it in force.
TEST(ControlText, IntegersAreASignAndDigitsWithinTheirRange) {
  // 4294967297 is 2^32 + 1, which would pass as 1 if it were cut to 32 bits, and
  // 99999999999999999999 does not fit 64 bits either. The lowest value is written -2147483647 - 1
  // because in C++ the minus sign is applied to 2147483648, which is already too large for a
  // 32-bit int.
  const struct {
    const char* value;
    std::optional<std::int32_t> stored;  // none: a definition error, 5 kept
  } cases[] = {
      {"-3", -3},
      {"+7", 7},
      {"007", 7},
      {"-0", 0},
      {"10;note", 10},
      {"10\t; note", 10},
      {"10 more words", 10},
      {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"abc", std::nullopt},
      {"ten", std::nullopt},
      {"12abc", std::nullopt},
      {"1O", std::nullopt},
      {"O10", std::nullopt},
      {"10,5", std::nullopt},
      {"1e3", std::nullopt},
      {"0x10", std::nullopt},
      {"-", std::nullopt},
      {"+", std::nullopt},
      {"--5", std::nullopt},
      {"+-5", std::nullopt},
      {"- 5", std::nullopt},
      {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt},
      {"4294967297", std::nullopt},
      {"99999999999999999999", std::nullopt},
  };
  for (const auto& c : cases) {
    const Parsed p = Parse(std::string("MessageCredit 5\nMessageCredit ") + c.value + "\n");
    EXPECT_EQ(p.settings.MessageCredit, c.stored.value_or(5)) << c.value;
    EXPECT_EQ(p.err, c.stored ? "" : " ! Definition error at line 2.\n") << c.value;
  }
}

// Every keyword whose value is a number refuses what is none, its field
// kept, and counts it as a mistake.
TEST(ControlText, EveryNumberKeywordRefusesWhatIsNoNumber) {
  const struct {
    const char* keyword;
    // The lambdas capture nothing and so convert to this pointer type, but only if they return
    // exactly std::int32_t. The braces around the two security limits give them that type, and
    // would not compile if the conversion could lose a value.
    std::int32_t (*field)(const Settings&);
  } fields[] = {
      {"UploadCredit", [](const Settings& s) { return s.UploadCredit; }},
      {"UploadKCredit", [](const Settings& s) { return s.UploadKCredit; }},
      {"DownloadCredit", [](const Settings& s) { return s.DownloadCredit; }},
      {"DownloadKCredit", [](const Settings& s) { return s.DownloadKCredit; }},
      {"MessageCredit", [](const Settings& s) { return s.MessageCredit; }},
      {"CallOnCredit", [](const Settings& s) { return s.CallOnCredit; }},
      {"SysOpCredit", [](const Settings& s) { return s.SysOpCredit; }},
      {"LoginDayCredit", [](const Settings& s) { return s.LoginDayCredit; }},
      {"BaseCredit", [](const Settings& s) { return s.BaseCredit; }},
      {"MaxSecurity", [](const Settings& s) { return std::int32_t{s.MaxSecurity}; }},
      {"MinSecurity", [](const Settings& s) { return std::int32_t{s.MinSecurity}; }},
  };
  for (const auto& f : fields) {
    for (const char* bad : {"ten", "1O", "O10", "10abc"}) {
      const Parsed p = Parse(std::string(f.keyword) + " 9\n" + f.keyword + " " + bad + "\n");
      EXPECT_EQ(f.field(p.settings), 9) << f.keyword << " " << bad;
      EXPECT_EQ(p.err, " ! Definition error at line 2.\n") << f.keyword << " " << bad;
    }
  }
}

// A security level is 0 to 65535: nothing is cut to its low 16 bits.
TEST(ControlText, SecurityLimitsAreLevelsFromZeroTo65535) {
  // Cut to 16 bits, the refused numbers would turn into plausible levels: 65536 into 0, 70000 into
  // 4464, 65537 into 1 and -1 into 65535. Each must be an error instead.
  const struct {
    const char* value;
    std::optional<std::uint16_t> stored;  // none: a definition error, 50 kept
  } cases[] = {
      {"100", 100},  {"0", 0},      {"+7", 7},  {"65535", 65535}, {"10;note", 10}, {"65536", {}},
      {"70000", {}}, {"65537", {}}, {"-1", {}}, {"-5", {}},       {"x", {}},       {"4294967297", {}},
  };
  for (const auto& c : cases) {
    const Parsed p = Parse(std::string("MaxSecurity 50\nMinSecurity 50\nMaxSecurity ") + c.value + "\nMinSecurity " +
                           c.value + "\n");
    EXPECT_EQ(p.settings.MaxSecurity, c.stored.value_or(50)) << c.value;
    EXPECT_EQ(p.settings.MinSecurity, c.stored.value_or(50)) << c.value;
    EXPECT_EQ(p.err, c.stored ? "" : " ! Definition error at line 3.\n ! Definition error at line 4.\n") << c.value;
  }
}

// The value is compared as a whole word, so Yess and Y are refused. A comment needs a blank before
// it here: in "Yes;" the semicolon belongs to the word, unlike after a number, where it ends the
// digits. A refused line leaves an earlier Yes in force.
TEST(ControlText, ReportOnlyTakesYesOrNoInAnyCase) {
  const struct {
    const char* text;
    std::uint16_t stored;
    const char* err;
  } cases[] = {
      {"ReportOnly Yes\n", 1, ""},
      {"ReportOnly yes\n", 1, ""},
      {"ReportOnly yEs ; comment\n", 1, ""},
      {"ReportOnly Yes\nReportOnly NO\n", 0, ""},
      {"ReportOnly Yes\nReportOnly 1\n", 1, " ! Definition error at line 2.\n"},
      {"ReportOnly 1\n", 0, " ! Definition error at line 1.\n"},
      {"ReportOnly Yess\n", 0, " ! Definition error at line 1.\n"},
      {"ReportOnly Y\n", 0, " ! Definition error at line 1.\n"},
      {"ReportOnly Yes;\n", 0, " ! Definition error at line 1.\n"},
  };
  for (const auto& c : cases) {
    const Parsed p = Parse(c.text);
    EXPECT_EQ(p.settings.ReportOnly, c.stored) << c.text;
    EXPECT_EQ(p.err, c.err) << c.text;
  }
}

// The letter A to D, in either case, picks the byte and the digit 1 to 8 the bit: D8 is byte 3, 1
// << 7, or 128. Lines add to each other, so A1 and A2 give 1 | 2 = 3 and a second A1 changes
// nothing. Text straight after the digit is ignored, as in c5xyz. '@' is the character just before
// 'A', so it tests the lower edge of the letters.
TEST(ControlText, ProtectFlagSetsOneBitPerLineAndRefusesBadFlags) {
  using Flags = std::array<std::uint8_t, 4>;
  const struct {
    const char* text;
    Flags flags;
    const char* err;
  } cases[] = {
      {"ProtectFlag b3\n", {0, 4, 0, 0}, ""},
      {"ProtectFlag B3\n", {0, 4, 0, 0}, ""},
      {"ProtectFlag A1\nProtectFlag D8\n", {1, 0, 0, 128}, ""},
      {"ProtectFlag A1\nProtectFlag A2\nProtectFlag A1\n", {3, 0, 0, 0}, ""},
      {"ProtectFlag c5xyz\n", {0, 0, 16, 0}, ""},
      {"ProtectFlag E1\n", {}, " ! Definition error at line 1.\n"},
      {"ProtectFlag A0\n", {}, " ! Definition error at line 1.\n"},
      {"ProtectFlag A9\n", {}, " ! Definition error at line 1.\n"},
      {"ProtectFlag A\n", {}, " ! Definition error at line 1.\n"},
      {"ProtectFlag 1A\n", {}, " ! Definition error at line 1.\n"},
      {"ProtectFlag @1\n", {}, " ! Definition error at line 1.\n"},
      {"ProtectFlag B2\nProtectFlag Z9\n", {0, 2, 0, 0}, " ! Definition error at line 2.\n"},
  };
  for (const auto& c : cases) {
    const Parsed p = Parse(c.text);
    EXPECT_EQ(p.settings.ProtectFlag, c.flags) << c.text;
    EXPECT_EQ(p.err, c.err) << c.text;
  }
}

TEST(ControlText, SecurityStepsKeepFileOrderUpToTwoHundred) {
  std::string text;
  // Step i has level i + 1 and threshold -i, so an entry shows which line it came from: entry 199
  // must hold level 200 and threshold -199. The steps for i = 200 and 201 find the table full, and
  // each is reported without a line number.
  for (int i = 0; i < 202; ++i) text += "Security " + std::to_string(i + 1) + " " + std::to_string(-i) + "\n";
  const Parsed p = Parse(text);
  // ASSERT rather than EXPECT, because the checks after it read entries that mean nothing if the
  // count is wrong.
  ASSERT_EQ(p.settings.SecurityCount, 200);
  EXPECT_EQ(p.settings.Security[0].Level, 1);
  EXPECT_EQ(p.settings.Security[0].Threshold, 0);
  EXPECT_EQ(p.settings.Security[199].Level, 200);
  EXPECT_EQ(p.settings.Security[199].Threshold, -199);
  EXPECT_EQ(p.err, " ! Security too many definition.\n ! Security too many definition.\n");
}

TEST(ControlText, SecurityWithoutThresholdAddsNoStep) {
  const Parsed p = Parse(
      "Security 10\n"
      "Security 20 ; no threshold\n"
      "Security 30 -5\n"
      "Security 40 4000 trailing words\n");
  ASSERT_EQ(p.settings.SecurityCount, 2);
  EXPECT_EQ(p.settings.Security[0].Level, 30);
  EXPECT_EQ(p.settings.Security[0].Threshold, -5);
  EXPECT_EQ(p.settings.Security[1].Level, 40);
  EXPECT_EQ(p.settings.Security[1].Threshold, 4000);
  EXPECT_EQ(p.err, " ! Security definition error at line 1.\n ! Security definition error at line 2.\n");
}

// A step's level is 0 to 65535 and its score a signed 32-bit number; a step
// with either that is no number is refused whole and takes no entry.
TEST(ControlText, SecurityStepsOfNoNumberAddNoStep) {
  // Both numbers must be good before anything is stored. The level has the narrower range, so
  // 65536 is refused as a level, while the score may run to the ends of the signed 32-bit range.
  const struct {
    const char* line;
    std::optional<std::pair<std::uint16_t, std::int32_t>> step;  // none: a Security definition error
  } cases[] = {
      {"Security 30 5", std::pair<std::uint16_t, std::int32_t>{30, 5}},
      {"Security +30 -5", std::pair<std::uint16_t, std::int32_t>{30, -5}},
      {"Security 65535 2147483647;top", std::pair<std::uint16_t, std::int32_t>{65535, 2147483647}},
      {"Security 0 -2147483648", std::pair<std::uint16_t, std::int32_t>{0, -2147483647 - 1}},
      {"Security 30;5", std::nullopt},  // the comment starts before the score
      {"Security 70000 5", std::nullopt},
      {"Security 65536 5", std::nullopt},
      {"Security -1 5", std::nullopt},
      {"Security ten 5", std::nullopt},
      {"Security 3O 5", std::nullopt},
      {"Security 30 5O", std::nullopt},
      {"Security 30 O5", std::nullopt},
      {"Security 30 2147483648", std::nullopt},
      {"Security 30abc 5", std::nullopt},
  };
  for (const auto& c : cases) {
    // A good step follows the tested one. If the tested step is refused, 50 9 must land in entry
    // 0, which shows that no half-filled entry was left behind and that reading went on after the
    // error.
    const Parsed p = Parse(std::string(c.line) + "\nSecurity 50 9\n");
    ASSERT_EQ(p.settings.SecurityCount, c.step ? 2 : 1) << c.line;
    const SecurityStep& first = p.settings.Security[0];
    if (c.step) {
      EXPECT_EQ(first.Level, c.step->first) << c.line;
      EXPECT_EQ(first.Threshold, c.step->second) << c.line;
      EXPECT_EQ(p.err, "") << c.line;
    } else {
      EXPECT_EQ(first.Level, 50) << c.line;
      EXPECT_EQ(first.Threshold, 9) << c.line;
      EXPECT_EQ(p.err, " ! Security definition error at line 1.\n") << c.line;
    }
  }
}

TEST(ControlText, HiddenNamesAreQuotedAndKeepBackslashPairs) {
  const struct {
    const char* text;
    std::vector<std::string> hidden;
    const char* err;
  } cases[] = {
      {"Hidden \"Sys Op\"\n", {"Sys Op"}, ""},
      {"Hidden\t\"Ann\" trailing words\n", {"Ann"}, ""},
      {"Hidden \"\"\n", {""}, ""},
      {"Hidden \"a \\\"b\\\" c\"\n", {"a \\\"b\\\" c"}, ""},
      {"Hidden \"back\\\\\"\n", {"back\\\\"}, ""},
      {"Hidden \"semi;colon\"\n", {"semi;colon"}, ""},
      {"Hidden \"One\"\nHidden \"Two\"\nHidden \"One\"\n", {"One", "Two", "One"}, ""},
      {"Hidden Sysop\n", {}, " ! Hidden name definition error at line 1.\n"},
      {"Hidden \"Sysop\n", {}, " ! Hidden name definition error at line 1.\n"},
      {"Hidden \"Sysop", {}, " ! Hidden name definition error at line 1.\n"},
      {"Hidden \"Sysop\\\"\n", {}, " ! Hidden name definition error at line 1.\n"},
      {"Hidden \"Sysop\\", {}, " ! Hidden name definition error at line 1.\n"},
      {"Hidden x\"Sysop\"\n", {}, " ! Hidden name definition error at line 1.\n"},
  };
  for (const auto& c : cases) {
    const Parsed p = Parse(c.text);
    EXPECT_EQ(p.settings.Hidden, c.hidden) << c.text;
    EXPECT_EQ(p.err, c.err) << c.text;
  }
}

TEST(ControlText, HiddenNamesHaveNoLengthLimit) {
  // With the keyword, the blank and both quotes the line is 909 characters long, short enough to
  // be read in one piece; a much longer name would run into the reader's line split instead.
  const std::string name(900, 'n');
  const Parsed p = Parse("Hidden \"" + name + "\"\n");
  EXPECT_THAT(p.settings.Hidden, ElementsAre(name));
}

// A name one byte over the limit is refused and not shortened, so whatever was in force stays: the
// default, or the name from an earlier line. An empty quoted name is a valid value and does
// replace the default.
TEST(ControlText, MailFromNameReplacesTheDefaultUpToFortyNineBytes) {
  const std::string longest(kMaxMailFromLength, 'm');
  const struct {
    std::string text;
    std::string name;
    std::string err;
  } cases[] = {
      {"MailFromName \"Sysop of Board\"\n", "Sysop of Board", ""},
      {"MailFromName \"\"\n", "", ""},
      {"MailFromName \"" + longest + "\"\n", longest, ""},
      {"MailFromName \"" + longest + "m\"\n", kId, " ! MailFromName definition error at line 1.\n"},
      {"MailFromName \"A\"\nMailFromName Sysop\n", "A", " ! MailFromName definition error at line 2.\n"},
      {"MailFromName \"Sysop\n", kId, " ! MailFromName definition error at line 1.\n"},
  };
  for (const auto& c : cases) {
    const Parsed p = Parse(c.text);
    EXPECT_EQ(p.settings.MailFromName, c.name) << c.text;
    EXPECT_EQ(p.err, c.err) << c.text;
  }
}

// A pair is stored when both words are present. A comment in place of the second word counts as
// missing, and a third word is ignored without a message. Refused lines leave no gap, so d.tpl is
// entry 1.
TEST(ControlText, SortFilePairsNeedBothPaths) {
  const Parsed p = Parse(
      "SortFile a.tpl a.bbs\n"
      "SortFile b.tpl\n"
      "SortFile c.tpl ; no output\n"
      "SortFile d.tpl d.bbs ignored\n");
  ASSERT_EQ(p.settings.SortFile.size(), 2u);
  EXPECT_EQ(p.settings.SortFile[0].Template, "a.tpl");
  EXPECT_EQ(p.settings.SortFile[0].Output, "a.bbs");
  EXPECT_EQ(p.settings.SortFile[1].Template, "d.tpl");
  EXPECT_EQ(p.settings.SortFile[1].Output, "d.bbs");
  EXPECT_EQ(p.err, " ! SortFile definition error at line 2.\n ! SortFile definition error at line 3.\n");
}

TEST(ControlText, PathsOverTheirLimitAreRefusedWhole) {
  const struct {
    const char* keyword;
    // A pointer to member lets one loop check the same rule on different string fields; it is
    // applied to the parsed settings with .* below.
    std::string Settings::*field;
    std::size_t limit;
  } fields[] = {
      {"UserBbsPath", &Settings::UserBbsPath, kMaxPathLength},
      {"ListFile", &Settings::ListFile, kMaxPathLength},
      {"UpSecurityJAM", &Settings::UpSecurityJAM, kMaxPathLength},
      {"UpSecurityFile", &Settings::UpSecurityFile, kMaxPathLength},
      {"DownSecurityJAM", &Settings::DownSecurityJAM, kMaxPathLength},
      {"DownSecurityFile", &Settings::DownSecurityFile, kMaxPathLength},
      {"ReportFile", &Settings::ReportFile, kMaxPathLength},
      {"ANSIReportFile", &Settings::ANSIReportFile, kMaxPathLength},
      {"MailFromAka", &Settings::MailFromAka, kMaxMailFromLength},
  };
  for (const auto& f : fields) {
    const std::string fits(f.limit, 'p');
    const Parsed p = Parse(std::string(f.keyword) + " " + fits + "\n" + f.keyword + " " + fits + "q\n");
    EXPECT_EQ(p.settings.*f.field, fits) << f.keyword;
    EXPECT_EQ(p.err, " ! Definition error at line 2.\n") << f.keyword;
  }
}

TEST(ControlText, LongWordsAreEchoedWhole) {
  const std::string word(700, 'w');
  EXPECT_EQ(Parse(word + " 1\n").out, " ! Unknown control file token (" + word + ") at line 1.\n");
  EXPECT_EQ(Parse(word + "\n").err, " ! " + word + " setup error at line 1.\n");
  // SortFile takes paths of 500 and 501 characters, though LogFile refuses one of 256. The whole
  // line is 9 + 500 + 1 + 501 = 1011 characters, so it still fits one piece.
  const std::string path(500, 's');
  const Parsed p = Parse("SortFile " + path + " " + path + "o\n");
  ASSERT_EQ(p.settings.SortFile.size(), 1u);
  EXPECT_EQ(p.settings.SortFile[0].Template, path);
  EXPECT_EQ(p.settings.SortFile[0].Output, path + "o");
}

// The reader takes at most 1023 characters at a time, the line feed included, and counts each
// piece as a line. After a longer line the reported numbers therefore run ahead of those an editor
// shows.
TEST(ControlText, LongLinesAreReadInPiecesCountedAsLines) {
  // A 1022-character line still fits one piece with its line feed.
  const std::string fits = "; " + std::string(1020, 'x');
  EXPECT_EQ(Parse(fits + "\nBogus\n").err, " ! Bogus setup error at line 2.\n");
  // A 1023-character line fills the piece; its line feed is an empty line.
  const std::string full = "; " + std::string(1021, 'x');
  EXPECT_EQ(Parse(full + "\nBogus\n").err, " ! Bogus setup error at line 3.\n");
  // Longer: the rest of the line is read as the next line.
  const std::string longer = "; " + std::string(1021, 'x') + "tail";
  // The first piece is "; " plus 1021 x's, 1023 characters in all. The comment does not carry
  // over: "tail" starts the second piece, has no semicolon before it and is read as a keyword
  // without a value.
  EXPECT_EQ(Parse(longer + "\nBogus\n").err, " ! tail setup error at line 2.\n ! Bogus setup error at line 3.\n");
  // The value that starts the second piece is taken as its keyword.
  const std::string split = "UploadCredit" + std::string(1011, ' ') + "42\n";
  // The 12 letters of the keyword and 1011 blanks make exactly 1023 characters, so the first piece
  // has a keyword and no value, and 42 opens the second.
  const Parsed p = Parse(split);
  EXPECT_EQ(p.settings.UploadCredit, 0);
  EXPECT_EQ(p.err, " ! UploadCredit setup error at line 1.\n ! 42 setup error at line 2.\n");
}

TEST(ControlText, LineEndsAndZeroBytes) {
  EXPECT_EQ(Parse("UploadCredit 5").settings.UploadCredit, 5);
  EXPECT_EQ(Parse("\nBogus").err, " ! Bogus setup error at line 2.\n");
  EXPECT_EQ(Parse("Bogus\n").err, " ! Bogus setup error at line 1.\n");
  // A zero byte ends the text of its line; the next line is unaffected.
  const Parsed p = Parse("UploadCredit 5\0 9\nUpload\0Credit 7\n\0MessageCredit 3\nCallOnCredit 2\n"s);
  EXPECT_EQ(p.settings.UploadCredit, 5);
  EXPECT_EQ(p.settings.MessageCredit, 0);
  EXPECT_EQ(p.settings.CallOnCredit, 2);
  EXPECT_EQ(p.err, " ! Upload setup error at line 2.\n");
}

TEST(ControlText, LineNumbersCountInThirtyTwoBits) {
  const std::string text = std::string(32767, '\n') + "Bogus\n" + "Bogus\n";
  EXPECT_EQ(Parse(text).err, " ! Bogus setup error at line 32768.\n ! Bogus setup error at line 32769.\n");
}

// CR LF, LF and a lone CR end a line; a byte-order mark only at the very
// start, and only whole, is skipped; Ctrl-Z ends the text. The notes say
// what was found.
TEST(ControlText, LineEndsMarkAndCtrlZAreNoted) {
  const struct {
    std::string bytes;
    std::string err;
    // The last flag needs something after the Ctrl-Z: a Ctrl-Z that is the very last byte ends the
    // text without setting it.
    bool mark, lone_cr, after_ctrl_z;
  } cases[] = {
      {"A\r\nB\nC", " ! A setup error at line 1.\n ! B setup error at line 2.\n ! C setup error at line 3.\n", false,
       false, false},
      {"A\rB\r", " ! A setup error at line 1.\n ! B setup error at line 2.\n", false, true, false},
      {"A\r\r\nB", " ! A setup error at line 1.\n ! B setup error at line 3.\n", false, true, false},
      {"\xEF\xBB\xBF"
       "A\n",
       " ! A setup error at line 1.\n", true, false, false},
      {"\xEF\xBB"
       "A\n",
       " ! \xEF\xBB"
       "A setup error at line 1.\n",
       false, false, false},
      {"\xEF", " ! \xEF setup error at line 1.\n", false, false, false},
      {"A\n\xEF\xBB\xBF"
       "B\n",
       " ! A setup error at line 1.\n ! \xEF\xBB\xBF"
       "B setup error at line 2.\n",
       false, false, false},
      {"A\n\x1A", " ! A setup error at line 1.\n", false, false, false},
      {"A\n\x1A"
       "B\n",
       " ! A setup error at line 1.\n", false, false, true},
      {"A\r\x1A"
       "B",
       " ! A setup error at line 1.\n", false, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    testing::internal::CaptureStderr();
    Settings s;
    ControlFileNotes notes;
    test::ReadControlBytes(c.bytes, kId, s, {}, &notes);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
    EXPECT_EQ(notes.ByteOrderMark, c.mark);
    EXPECT_EQ(notes.LoneCr, c.lone_cr);
    EXPECT_EQ(notes.TextAfterCtrlZ, c.after_ctrl_z);
  }
}

// Where each setting came from, for --check.
TEST(ControlText, NotesNameTheLinesOfSettings) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  Settings s;
  ControlFileNotes notes;
  test::ReadControlBytes(
      "ListFile My Board/VELOK.LST\nSecurity 30 5\nListFile ok.lst ; the report\nMinSecurity 10\n"
      "Security 40\nSecurity 50 9\nSortFile a b c\nUp\0SecurityJAM x\nLogFile v.log\n"s,
      kId, s, {}, &notes);
  testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(notes.LineOf(Keyword::kListFile), 3);
  EXPECT_EQ(notes.LineOf(Keyword::kMinSecurity), 4);
  EXPECT_EQ(notes.LineOf(Keyword::kMaxSecurity), 0);
  EXPECT_THAT(notes.SecurityLines, ElementsAre(2, 6));
  EXPECT_THAT(notes.SortFileLines, ElementsAre(7));
  EXPECT_THAT(notes.LogFileLines, ElementsAre(9));
  EXPECT_THAT(notes.ZeroByteLines, ElementsAre(8));
  ASSERT_EQ(notes.TextAfterPath.size(), 2u);
  EXPECT_EQ(notes.TextAfterPath[0].Line, 1);
  EXPECT_EQ(notes.TextAfterPath[0].Path, "My");
  EXPECT_EQ(notes.TextAfterPath[0].Rest, "Board/VELOK.LST");
  EXPECT_EQ(notes.TextAfterPath[1].Line, 7);
  EXPECT_EQ(notes.TextAfterPath[1].Rest, "c");
  EXPECT_EQ(KeywordName(KeywordToken("listfile")), "ListFile");
}

TEST(ControlText, LogFileLinesReachTheRunInOrder) {
  std::vector<std::string> paths;
  testing::internal::CaptureStderr();
  Settings s;
  test::ReadControlBytes("LogFile a.log\nLogFile\nLOGFILE b\\c.log ; note\nLogFile " + std::string(256, 'x') +
                             "\nLogFile " + std::string(255, 'y') + "\n",
                         kId, s, [&](const std::string& path) { paths.push_back(path); });
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            " ! LogFile setup error at line 2.\n ! Definition error at line 4.\n");
  EXPECT_THAT(paths, ElementsAre("a.log", "b\\c.log", std::string(255, 'y')));
  EXPECT_FALSE(LogIsOpen());  // the reader itself opens nothing
}

}  // namespace
}  // namespace velok
