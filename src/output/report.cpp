#include "output/report.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "bytes.h"
#include "platform/host.h"
#include "run/console.h"

// The labels are Big5 text kept as byte escapes, so the file's bytes do not
// depend on the encoding of this source. Every line ends in CR LF as written.
namespace velok {
namespace {

// One blank, the box-drawing character 0xA2 0x77 39 times, CR LF.
const std::string& RuleLine() {
  static const std::string line = [] {
    std::string text = " ";
    for (int i = 0; i < 39; ++i) text += "\xA2\x77";
    return text + "\r\n";
  }();
  return line;
}

}  // namespace

struct StatisticsReport::Impl {
  platform::File file;

  [[gnu::format(printf, 2, 3)]] void Print(const char* fmt, ...) {
    // The longest line, a block's first with a 35-byte name, is under 100 bytes.
    char line[512];
    std::va_list args;
    va_start(args, fmt);
    const int n = std::vsnprintf(line, sizeof line, fmt, args);
    va_end(args);
    if (n <= 0) return;
    file.Write(std::string_view(line, std::min(static_cast<std::size_t>(n), sizeof line - 1)));
  }
};

StatisticsReport::StatisticsReport() : impl_(std::make_unique<Impl>()) {}
StatisticsReport::~StatisticsReport() = default;

void StatisticsReport::OpenStatisticsReport(const Settings& settings, std::string_view program_id) {
  if (settings.ListFile.empty()) return;
  if (!impl_->file.Open(settings.ListFile, platform::OpenMode::kCreateTruncate)) {
    MainError("Failed to open %s.\n", settings.ListFile.c_str());
    VELOK_ABORT(1);
  }
  const std::string date = platform::FormatTime("%b %d %Y %H:%M:%S", platform::LocalNow());
  const std::string id(program_id);
  const std::string& rule = RuleLine();
  impl_->file.Write(rule);
  // "  Velokeeper 統計資料表"
  impl_->Print("  Velokeeper \xB2\xCE\xAD\x70\xB8\xEA\xAE\xC6\xAA\xED\r\n");
  // "  製表日期 : %s"
  impl_->Print("  \xBB\x73\xAA\xED\xA4\xE9\xB4\xC1 : %s\r\n", date.c_str());
  // "  最高等級 : %5u         最低等級 : %5u"
  impl_->Print("  \xB3\xCC\xB0\xAA\xB5\xA5\xAF\xC5 : %5u         \xB3\xCC\xA7\x43\xB5\xA5\xAF\xC5 : %5u\r\n",
               static_cast<unsigned>(settings.MaxSecurity), static_cast<unsigned>(settings.MinSecurity));
  // "  本表由 %s 產生"
  impl_->Print("  \xA5\xBB\xAA\xED\xA5\xD1 %s \xB2\xA3\xA5\xCD\r\n", id.c_str());
  impl_->file.Write(rule);
}

void StatisticsReport::WriteUserBlock(const UserRecord& user, const std::string& name, std::int32_t score,
                                      std::int32_t base_credit) {
  if (!impl_->file.IsOpen()) return;
  // " 使用者姓名 : %-40s    等級 : %5u"
  impl_->Print(" \xA8\xCF\xA5\xCE\xAA\xCC\xA9\x6D\xA6\x57 : %-40s    \xB5\xA5\xAF\xC5 : %5u\r\n", name.c_str(),
               static_cast<unsigned>(user.Security));
  // " 寫信次數 : %10u      上線次數 : %10ld     上傳次數 : %10ld"
  impl_->Print(" \xBC\x67\xAB\x48\xA6\xB8\xBC\xC6 : %10u      \xA4\x57\xBD\x75\xA6\xB8\xBC\xC6 : %10ld"
               "     \xA4\x57\xB6\xC7\xA6\xB8\xBC\xC6 : %10ld\r\n",
               static_cast<unsigned>(user.MessagesPosted), static_cast<long>(user.Calls),
               static_cast<long>(user.Uploads));
  // " 下傳次數 : %10ld      上傳Ｋ數 : %10ld     下傳Ｋ數 : %10ld"
  impl_->Print(" \xA4\x55\xB6\xC7\xA6\xB8\xBC\xC6 : %10ld      \xA4\x57\xB6\xC7\xA2\xD9\xBC\xC6 : %10ld"
               "     \xA4\x55\xB6\xC7\xA2\xD9\xBC\xC6 : %10ld\r\n",
               static_cast<long>(user.Downloads), static_cast<long>(user.UploadKb),
               static_cast<long>(user.DownloadKb));
  // " 站長加權 : %10ld      總加權數 : %10ld"
  impl_->Print(" \xAF\xB8\xAA\xF8\xA5\x5B\xC5\x76 : %10ld      \xC1\x60\xA5\x5B\xC5\x76\xBC\xC6 : %10ld\r\n",
               static_cast<long>(WrapSub(user.Credit, base_credit)), static_cast<long>(score));
  impl_->file.Write(RuleLine());
}

void StatisticsReport::CloseStatisticsReport() { impl_->file.Close(); }

}  // namespace velok
