// What every fuzz target shares: files held in memory (no target touches a
// file of the host), a quiet standard output, a fixed clock in UTC, the
// check that keeps a failing input, and the splitting of an input into parts.
// Records and fields are built and read by the tests' own fixtures
// (tests/support, the velok_fixtures library), not by the product's codec.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bytes.h"
#include "config/readctl.h"
#include "config/settings.h"
#include "console/console.h"
#include "notices/jam.h"
#include "platform/clock.h"
#include "platform/testing/testing.h"
#include "run/velok.h"
#include "support/decoded_user.h"
#include "support/jam_reader.h"
#include "support/records.h"
#include "template/user_template.h"
#include "users/user_record.h"

namespace velok::fuzz {

// The fixtures' byte builders and field readers, shared with the tests.
using test::Crlf;
using test::DecodedUser;
using test::U16At;
using test::U32At;
using test::UserRecordBytes;
using test::UserSpec;

// A property of the code under test failed: report it and end the run, so
// libFuzzer keeps the input as a crash.
#define VELOK_FUZZ_CHECK(cond)                                                           \
  do {                                                                                   \
    if (!(cond)) {                                                                       \
      std::fprintf(stderr, "%s:%d: fuzz check failed: %s\n", __FILE__, __LINE__, #cond); \
      std::abort();                                                                      \
    }                                                                                    \
  } while (0)

inline constexpr char kProgramId[] = "VELOK " VELOK_VERSION;

// 2026-12-22 10:00:00 UTC, the time of the end-to-end tests.
inline constexpr std::time_t kFuzzTime = 1797933600;

class FixedClock final : public platform::Clock {
 public:
  std::time_t Now() const override { return kFuzzTime; }
};

// The files of every run; emptied by Reset() before each input.
inline platform::MemoryFiles& Files() {
  static platform::MemoryFiles files;
  return files;
}

// Every target's start (LLVMFuzzerInitialize, below). Standard output (the progress lines) goes to
// /dev/null; standard error stays for the sanitizers and libFuzzer (run with
// -close_fd_mask=2 to silence the program's own diagnostics too).
inline void SetUpTarget() {
  if (std::freopen("/dev/null", "w", stdout) == nullptr) std::exit(1);
  setenv("TZ", "UTC", 1);
  tzset();
  static const FixedClock clock;
  platform::SetClock(&clock);
  platform::SetMemoryFiles(&Files());
}

// Starts an input with no files, no log and no fault hooks.
inline void Reset() {
  CloseLog();
  Files().Clear();
  platform::SetFaultHook({});
  platform::SetAllocationHook({});
}

inline std::string_view AsText(const std::uint8_t* data, std::size_t size) {
  return std::string_view(reinterpret_cast<const char*>(data), size);
}

// The separator of the parts of an input: a line of its own, so the seeds stay
// readable text.
inline constexpr std::string_view kPartSeparator = "\n====\n";

// Exactly |count| parts of |input|, split at the first count - 1 separators;
// parts that the input lacks are empty.
inline std::vector<std::string_view> SplitParts(std::string_view input, std::size_t count) {
  std::vector<std::string_view> parts;
  while (parts.size() + 1 < count) {
    const std::size_t at = input.find(kPartSeparator);
    if (at == std::string_view::npos) break;
    parts.push_back(input.substr(0, at));
    input.remove_prefix(at + kPartSeparator.size());
  }
  parts.push_back(input);
  parts.resize(count);
  return parts;
}

// The bytes of a memory file, or none when it does not exist.
inline std::optional<std::string> FileBytes(const std::string& path) {
  const std::string* bytes = Files().Find(path);
  if (bytes == nullptr) return std::nullopt;
  return *bytes;
}

// The text as a text-mode read gives it: every CR dropped, a Ctrl-Z ends it.
inline std::string TextModeRead(std::string_view bytes) {
  std::string text;
  for (const char c : bytes) {
    if (c == '\x1A') break;
    if (c != '\r') text.push_back(c);
  }
  return text;
}

// |text| (as TextModeRead gives it) expanded as a template, through the
// notices' own expansion of a template read once.
inline std::string ExpandedText(std::string_view text, bool keep_line_feeds, const UserRecord& user,
                                const UserTemplateValues& values, FieldFormat& format,
                                std::size_t cap = kTemplateTextCap) {
  std::string expanded;
  ExpandUserTemplateTextInto(text, keep_line_feeds, user, values, format, expanded, cap);
  return expanded;
}

// The bytes of |s| as a span, for the byte decoders.
inline std::span<const std::uint8_t> Bytes(std::string_view s) {
  return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

// |text| up to its first zero byte: what a program argument can hold.
inline std::string Argument(std::string_view text) { return std::string(text.substr(0, text.find('\0'))); }

// The record at |at| of a user file's bytes, decoded.
inline UserRecord DecodeAt(std::string_view file, std::size_t at) {
  UserRecord user;
  std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(at), user_layout::kSize, user.Raw.begin());
  DecodeUserRecord(user);
  return user;
}

// The board of the whole-program targets: the control file in the current
// directory, USERS.BBS in BOARD, templates, two notice bases and a ranking
// bulletin, all in memory. The control file gives every credit a weight, so
// each statistic of a record moves its score.
inline constexpr char kBoardControl[] =
    "LogFile VELOK.LOG\n"
    "UserBbsPath BOARD\n"
    "ListFile VELOK.LST\n"
    "MinSecurity 10\n"
    "MaxSecurity 100\n"
    "MessageCredit 2\n"
    "CallOnCredit 1\n"
    "UploadCredit 5\n"
    "DownloadCredit 1\n"
    "UploadKCredit 1\n"
    "DownloadKCredit 1\n"
    "LoginDayCredit 1\n"
    "SysOpCredit 1\n"
    "BaseCredit 10\n"
    "ProtectFlag A1\n"
    "Security 20 0\n"
    "Security 30 100\n"
    "Security 40 250\n"
    "Security 60 500\n"
    "Hidden \"Sysop\"\n"
    "MailFromName \"Sysop\"\n"
    "MailFromAka 886:2/100\n"
    "UpSecurityJAM mail/UP\n"
    "DownSecurityJAM mail/DOWN\n"
    "UpSecurityFile templates/UP.TPL\n"
    "DownSecurityFile templates/DOWN.TPL\n"
    "ReportFile templates/USER.TPL\n"
    "ANSIReportFile templates/ANSI.TPL\n"
    "SortFile templates/TOPCALL.TPL TOPCALL.BBS\n";

// A fresh JAM base: the fixed header alone, with its signature.
inline const std::string kEmptyJamHeader = test::JamFixedHeader(0, 0, 0, 0, 0);

inline constexpr char kControlPath[] = "VELOK.CTL";
inline constexpr char kUsersPath[] = "BOARD/USERS.BBS";
inline constexpr char kLogPath[] = "VELOK.LOG";
inline constexpr char kUpBase[] = "mail/UP";
inline constexpr char kDownBase[] = "mail/DOWN";
inline constexpr char kUpTemplate[] = "templates/UP.TPL";
inline constexpr char kDownTemplate[] = "templates/DOWN.TPL";
inline constexpr char kUserTemplate[] = "templates/USER.TPL";
inline constexpr char kAnsiTemplate[] = "templates/ANSI.TPL";
inline constexpr char kBulletinTemplate[] = "templates/TOPCALL.TPL";
inline constexpr char kBulletinOutput[] = "TOPCALL.BBS";
inline constexpr char kReportPath[] = "VELOK.LST";

// Reads |bytes| as the board's control file, as the run reads it: through
// ReadControlFile, from the memory file kControlPath (in place of any there).
inline int ReadControl(std::string_view bytes, Settings& settings, const LogFileLine& on_log_file = {}) {
  Files().Put(kControlPath, bytes);
  return ReadControlFile("velok", kProgramId, settings, on_log_file);
}

// Puts the board's files but USERS.BBS and the two user templates.
inline void PutBoard(std::string_view control) {
  Files().Put(kControlPath, control);
  Files().Put(kUpTemplate, "Dear %N,\nyour level went from %O to %S (score %Y).\n");
  Files().Put(kDownTemplate, "Dear %N,\nyour level is now %S, down from %O.\n");
  Files().Put(kBulletinTemplate, "Top callers of %0\n#20$<%B01N #05$>%B01B\n#20$<%B02N #05$>%B02B\n#00%B03N %B03B\n");
  Files().Put(std::string(kUpBase) + ".jhr", kEmptyJamHeader);
  Files().Put(std::string(kDownBase) + ".jhr", kEmptyJamHeader);
}

// Runs the whole program in this process with |args| after the program name.
inline int RunProgram(const std::vector<std::string>& args) {
  std::vector<std::string> words = {"velok"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  return RunVelok(static_cast<int>(words.size()), argv.data(), kProgramId);
}

// The messages of a JAM base after a run, by its index: every record points
// at a whole header whose text lies inside the .jdt, and the active count
// of the fixed header says as many. Aborts when the base does not hold
// together; returns the texts of the messages in index order.
inline std::vector<std::string> JamTexts(const std::string& base) {
  const std::string jhr = FileBytes(base + ".jhr").value_or("");
  const std::string jdx = FileBytes(base + ".jdx").value_or("");
  const std::string jdt = FileBytes(base + ".jdt").value_or("");
  VELOK_FUZZ_CHECK(jhr.size() >= 1024 && jhr.compare(0, 4, std::string_view("JAM\0", 4)) == 0);
  VELOK_FUZZ_CHECK(jdx.size() % 8 == 0);
  std::vector<std::string> texts;
  for (std::size_t at = 0; at < jdx.size(); at += 8) {
    const std::size_t header = U32At(jdx, at + 4);
    VELOK_FUZZ_CHECK(header >= 1024 && header + 76 <= jhr.size());
    VELOK_FUZZ_CHECK(jhr.compare(header, 4, std::string_view("JAM\0", 4)) == 0);
    VELOK_FUZZ_CHECK(header + 76 + U32At(jhr, header + 8) <= jhr.size());
    const std::size_t text_at = U32At(jhr, header + 60), text_len = U32At(jhr, header + 64);
    VELOK_FUZZ_CHECK(text_at + text_len <= jdt.size());
    texts.push_back(jdt.substr(text_at, text_len));
  }
  VELOK_FUZZ_CHECK(U32At(jhr, 12) == texts.size());
  return texts;
}

// The notice both JAM targets append: from Sysop to Ann Lee, with the header
// attributes |attributes| and the level |moved| ("raised" or "lowered").
inline JamMessage NoticeMessage(std::uint32_t attributes, const std::string& moved) {
  JamMessage msg;
  msg.Header.MsgIdCrc = 0x340BC6D9;
  msg.Header.DateWritten = 1797933600;
  msg.Header.Attributes = attributes;
  AddJamSubfield(msg.Subfields, 2, "Sysop");
  AddJamSubfield(msg.Subfields, 3, "Ann Lee");
  AddJamSubfield(msg.Subfields, 6, "Security " + moved);
  msg.Text = "Dear Ann Lee,\r\ryour security level has been " + moved + ".\r";
  msg.ReceiverName = "Ann Lee";
  return msg;
}

}  // namespace velok::fuzz

// libFuzzer calls this once before the first input; each target is one
// translation unit including this header once.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  velok::fuzz::SetUpTarget();
  return 0;
}
