// Fuzzes the statistics report: the input gives the highest and lowest
// level and the base credit of the header, then the user records, each with
// its score in four bytes before it. The report is written to memory and
// compared with the same blocks laid out by printf's own widths.
#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "board/output_guard.h"
#include "bytes.h"
#include "config/settings.h"
#include "fuzz_support.h"
#include "output/report.h"
#include "users/user_record.h"

namespace {

using velok::fuzz::FileBytes;

// One blank and the box-drawing character 39 times.
std::string Rule() {
  std::string line = " ";
  for (int i = 0; i < 39; ++i) line += "\xA2\x77";
  return line + "\r\n";
}

template <typename... Args>
std::string Printf(const char* format, Args... args) {
  char buf[64];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  const int n = std::snprintf(buf, sizeof buf, format, args...);
#pragma GCC diagnostic pop
  return std::string(buf, static_cast<std::size_t>(n));
}

// The block of one user, as the report lays it out.
std::string Block(const velok::UserRecord& u, std::int32_t score, std::int32_t base_credit) {
  std::string name = u.Name;
  if (name.size() < 40) name.append(40 - name.size(), ' ');
  const auto credit =
      static_cast<std::int32_t>(static_cast<std::uint32_t>(u.Credit) - static_cast<std::uint32_t>(base_credit));
  std::string b = " \xA8\xCF\xA5\xCE\xAA\xCC\xA9\x6D\xA6\x57 : " + name;
  b += Printf("    \xB5\xA5\xAF\xC5 : %5u\r\n", static_cast<unsigned>(u.Security));
  b += Printf(" \xBC\x67\xAB\x48\xA6\xB8\xBC\xC6 : %10u", static_cast<unsigned>(u.MessagesPosted));
  b += Printf("      \xA4\x57\xBD\x75\xA6\xB8\xBC\xC6 : %10" PRId32, u.Calls);
  b += Printf("     \xA4\x57\xB6\xC7\xA6\xB8\xBC\xC6 : %10" PRId32 "\r\n", u.Uploads);
  b += Printf(" \xA4\x55\xB6\xC7\xA6\xB8\xBC\xC6 : %10" PRId32, u.Downloads);
  b += Printf("      \xA4\x57\xB6\xC7\xA2\xD9\xBC\xC6 : %10" PRId32, u.UploadKb);
  b += Printf("     \xA4\x55\xB6\xC7\xA2\xD9\xBC\xC6 : %10" PRId32 "\r\n", u.DownloadKb);
  b += Printf(" \xAF\xB8\xAA\xF8\xA5\x5B\xC5\x76 : %10" PRId32, credit);
  b += Printf("      \xC1\x60\xA5\x5B\xC5\x76\xBC\xC6 : %10" PRId32 "\r\n", score);
  return b + Rule();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velok;
  constexpr std::size_t kHead = 8, kEntry = 4 + user_layout::kSize;
  if (size < kHead) return -1;
  const std::string_view input = fuzz::AsText(data, size);
  Settings settings;
  settings.ListFile = fuzz::kReportPath;
  settings.MaxSecurity = fuzz::U16At(input, 0);
  settings.MinSecurity = fuzz::U16At(input, 2);
  settings.BaseCredit = static_cast<std::int32_t>(fuzz::U32At(input, 4));

  fuzz::Reset();
  const OutputGuard guard(settings, fuzz::kUsersPath, "VELOK.CTL");
  StatisticsReport report;
  report.Open(settings, fuzz::kProgramId, guard);
  std::string blocks;
  for (std::size_t at = kHead; at + kEntry <= size; at += kEntry) {
    const auto score = static_cast<std::int32_t>(fuzz::U32At(input, at));
    const UserRecord user = fuzz::DecodeAt(input, at + 4);
    report.WriteUserBlock(user, score, settings.BaseCredit);
    blocks += Block(user, score, settings.BaseCredit);
  }
  report.Close();

  // The header: six lines between two rules, the levels at their widths and
  // the program named; then exactly the blocks.
  const std::string text = FileBytes(fuzz::kReportPath).value();
  const std::string rule = Rule();
  std::size_t header_end = 0;
  for (int line = 0; line < 6; ++line) {
    header_end = text.find("\r\n", header_end);
    VELOK_FUZZ_CHECK(header_end != std::string::npos);
    header_end += 2;
  }
  const std::string_view header = std::string_view(text).substr(0, header_end);
  VELOK_FUZZ_CHECK(header.starts_with(rule) && header.ends_with(rule));
  VELOK_FUZZ_CHECK(header.find(Printf(" : %5u ", static_cast<unsigned>(settings.MaxSecurity))) !=
                   std::string_view::npos);
  VELOK_FUZZ_CHECK(header.find(Printf(" : %5u\r\n", static_cast<unsigned>(settings.MinSecurity))) !=
                   std::string_view::npos);
  VELOK_FUZZ_CHECK(header.find(" " + std::string(fuzz::kProgramId) + " ") != std::string_view::npos);
  VELOK_FUZZ_CHECK(text.substr(header_end) == blocks);
  return 0;
}
