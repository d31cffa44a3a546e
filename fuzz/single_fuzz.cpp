// Fuzzes the single-user mode: the input gives the three arguments (record
// number, output path, ANSI switch) and the ANSI template. The whole program
// runs in this process over memory files, on a board of three users.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "config/readctl.h"
#include "config/settings.h"
#include "fuzz_support.h"
#include "platform/paths.h"
#include "template/field_format.h"
#include "template/user_template.h"
#include "users/score.h"
#include "users/user_record.h"

namespace {

using velok::fuzz::FileBytes;
using velok::fuzz::Files;

constexpr char kPlainTemplate[] = "User %N, level %S, score %Y\n#08$>%A|%B|%C\n";

std::string BoardUsers() {
  using velok::fuzz::UserSpec;
  std::string file;
  file += velok::fuzz::UserRecordBytes(UserSpec{.Name = "Sysop",
                                                .Security = 100,
                                                .Calls = 9000,
                                                .LastDate = "12-01-26",
                                                .MessagesPosted = 900,
                                                .Uploads = 40,
                                                .Downloads = 30,
                                                .UploadKb = 2000,
                                                .DownloadKb = 100});
  file += velok::fuzz::UserRecordBytes(UserSpec{.Name = "Ann Lee",
                                                .Security = 30,
                                                .Calls = 340,
                                                .Credit = -5,
                                                .LastDate = "11-30-26",
                                                .MessagesPosted = 12,
                                                .Uploads = 3,
                                                .Downloads = 9,
                                                .UploadKb = 120,
                                                .DownloadKb = 800});
  file += velok::fuzz::UserRecordBytes(UserSpec{.Name = "Carla Diaz With A Name Of 35 Chars.",
                                                .Security = 20,
                                                .Calls = 2147483647,
                                                .Credit = 77,
                                                .LastDate = "02-29-99",
                                                .MessagesPosted = 65535,
                                                .Uploads = -1,
                                                .Flags = {1, 0, 0, 0}});
  return file;
}

// The record number as the program takes it: the number of the argument,
// held in 32 bits, then its low 16 bits as a signed number.
std::int16_t RecordNumber(const std::string& text) {
  const long long v = std::strtoll(text.c_str(), nullptr, 10);
  const long long clamped = v < INT32_MIN ? INT32_MIN : (v > INT32_MAX ? INT32_MAX : v);
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint32_t>(clamped)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velok;
  const auto parts = fuzz::SplitParts(fuzz::AsText(data, size), 4);
  const std::string record_arg = fuzz::Argument(parts[0]);
  const std::string output = fuzz::Argument(parts[1]);
  const std::string ansi_arg = fuzz::Argument(parts[2]);
  const std::string ansi_template(parts[3]);

  static const std::string users = BoardUsers();
  static const Settings settings = [] {
    Settings s;
    fuzz::ReadControl(fuzz::kBoardControl, s);
    return s;
  }();
  fuzz::Reset();
  fuzz::PutBoard(fuzz::kBoardControl);
  Files().Put(fuzz::kUsersPath, users);
  Files().Put(fuzz::kUserTemplate, kPlainTemplate);
  Files().Put(fuzz::kAnsiTemplate, ansi_template);
  // The user file and the notice bases are guarded: an output naming one of
  // their files, there or not yet, is refused. An output naming another of
  // the board's files (control file, templates, log) is a case of its own.
  const std::string* before = Files().Find(output);
  const bool guarded = before != nullptr && (before == Files().Find(fuzz::kUsersPath) ||
                                             before == Files().Find(std::string(fuzz::kUpBase) + ".jhr") ||
                                             before == Files().Find(std::string(fuzz::kDownBase) + ".jhr"));
  if (before != nullptr && !guarded) return -1;

  const int code = fuzz::RunProgram({record_arg, output, ansi_arg});
  if (Files().Find(output) != nullptr && Files().Find(output) == Files().Find(fuzz::kLogPath)) return -1;
  // Exit code 0 only when the output was written.
  VELOK_FUZZ_CHECK(code == 0 || code == 1);
  VELOK_FUZZ_CHECK(FileBytes(fuzz::kUsersPath) == users);
  VELOK_FUZZ_CHECK(FileBytes(fuzz::kAnsiTemplate) == ansi_template);
  // The single-user mode writes no notice, report or bulletin, and nothing
  // into a base.
  for (const char* base : {fuzz::kUpBase, fuzz::kDownBase}) {
    VELOK_FUZZ_CHECK(FileBytes(std::string(base) + ".jhr") == fuzz::kEmptyJamHeader);
    for (const char* ext : {".jdx", ".jdt", ".jlr"}) VELOK_FUZZ_CHECK(!FileBytes(std::string(base) + ext));
  }
  for (const char* path : {fuzz::kReportPath, fuzz::kBulletinOutput}) {
    VELOK_FUZZ_CHECK(!FileBytes(path) || Files().Find(path) == Files().Find(output));
  }
  if (guarded) {
    VELOK_FUZZ_CHECK(code == 1);
    return 0;
  }

  const std::int16_t number = RecordNumber(record_arg);
  const std::size_t records = users.size() / user_layout::kSize;
  if (number < 0 || static_cast<std::size_t>(number) >= records) {
    // No such user: nothing is written.
    VELOK_FUZZ_CHECK(!FileBytes(output));
    VELOK_FUZZ_CHECK(code == 1);
    return 0;
  }
  const std::optional<std::string> written = FileBytes(output);
  if (!written) {
    // Only a path that names no file (none, a folder, or one inside a file)
    // or a file a base has yet to make cannot be opened.
    bool refused = output.empty() || platform::IsSeparator(output.back()) ||
                   platform::QueryPath(output).Kind == platform::PathKind::kFolder;
    for (std::size_t at = 0; at < output.size(); ++at) {
      if (platform::IsSeparator(output[at]) && Files().Find(output.substr(0, at)) != nullptr) refused = true;
    }
    for (const char* base : {fuzz::kUpBase, fuzz::kDownBase}) {
      for (const char* ext : {".jdx", ".jdt", ".jlr"}) {
        Files().Put(std::string(base) + ext, "");
        if (Files().Find(output) != nullptr) refused = true;
        Files().Remove(std::string(base) + ext);
      }
    }
    VELOK_FUZZ_CHECK(refused);
    VELOK_FUZZ_CHECK(code == 1);
    return 0;
  }

  // The output is the chosen template expanded for that user, as text.
  const UserRecord user = fuzz::DecodeAt(users, static_cast<std::size_t>(number) * user_layout::kSize);
  const bool ansi = RecordNumber(ansi_arg) != 0;
  const std::string tpl = ansi ? ansi_template : std::string(kPlainTemplate);
  const UserTemplateValues values{0, ComputeCreditScore(user, settings), fuzz::kProgramId, settings.MailFromName};
  FieldFormat format;
  const std::string text = fuzz::ExpandedText(fuzz::TextModeRead(tpl), true, user, values, format);
  VELOK_FUZZ_CHECK(*written == fuzz::Crlf(text));
  VELOK_FUZZ_CHECK(code == 0);
  return 0;
}
