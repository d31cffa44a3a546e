#include "output/report.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "bytes.h"
#include "console/console.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "template/template_codes.h"

// The labels are Big5 text kept as byte escapes, so the file's bytes do not
// depend on the encoding of this source. Every line ends in CR LF as written.
namespace velok {
namespace {

// One blank, the box-drawing character 0xA2 0x77 39 times, CR LF: made at
// compile time, so every user block copies it with its length known.
constexpr std::size_t kRuleSize = 1 + 39 * 2 + 2;
constexpr std::array<char, kRuleSize> kRule = [] {
  std::array<char, kRuleSize> line{};
  line[0] = ' ';
  for (std::size_t i = 0; i < 39; ++i) {
    line[1 + 2 * i] = '\xA2';
    line[2 + 2 * i] = '\x77';
  }
  line[kRuleSize - 2] = '\r';
  line[kRuleSize - 1] = '\n';
  return line;
}();

std::string RuleLine() { return std::string(kRule.data(), kRule.size()); }

// |text| padded with blanks on the left to at least |width| bytes; a longer
// text is never cut (the user blocks pad names on the right alike).
void AppendRight(std::string& out, std::string_view text, std::size_t width) {
  if (text.size() < width) out.append(width - text.size(), ' ');
  out += text;
}

// One user's block, written in place into room the caller has made: the
// block is at most its fixed labels, the name and nine numbers long. The
// labels are literals, so each is copied with its length known.
class BlockWriter {
 public:
  static constexpr std::size_t kRoomBesideName = 512;

  explicit BlockWriter(char* at) : at_(at) {}
  char* End() const { return at_; }

  template <std::size_t N>
  void Put(const char (&label)[N]) {
    std::memcpy(at_, label, N - 1);
    at_ += N - 1;
  }

  void Put(std::string_view text) {
    std::memcpy(at_, text.data(), text.size());
    at_ += text.size();
  }

  void PutLeft(std::string_view text, std::size_t width) {
    Put(text);
    if (text.size() < width) at_ = std::fill_n(at_, width - text.size(), ' ');
  }

  void PutRule() {
    std::memcpy(at_, kRule.data(), kRule.size());
    at_ += kRule.size();
  }

  // |label|, then the number in decimal (as the templates show it) at its
  // width. The digits are copied as a whole 16 bytes, of which only the
  // number's count is kept: the room beside the name holds every overrun.
  template <std::size_t N, typename Number>
  void PutNumber(const char (&label)[N], Number value, std::size_t width) {
    Put(label);
    char digits[16] = {};
    const std::to_chars_result put = std::to_chars(digits, digits + sizeof digits, value);
    const std::size_t size = static_cast<std::size_t>(put.ptr - digits);
    if (size < width) at_ = std::fill_n(at_, width - size, ' ');
    std::memcpy(at_, digits, sizeof digits);
    at_ += size;
  }

 private:
  char* at_;
};

}  // namespace

struct StatisticsReport::Impl {
  platform::File file;
  std::string block;  // room for one user's block, kept from user to user

  bool failed = false;  // a write failed; reported when the report is closed

  void Write(std::string_view text) {
    if (!file.Write(text)) failed = true;
  }
};

StatisticsReport::StatisticsReport() : impl_(std::make_unique<Impl>()) {}
StatisticsReport::~StatisticsReport() = default;

void StatisticsReport::Open(const Settings& settings, std::string_view program_id, const OutputGuard& guard,
                            bool plan) {
  if (settings.ListFile.empty()) return;
  if (!guard.OpenOrSayWhy(impl_->file, "ListFile", settings.ListFile, settings.SortFile, plan)) VELOK_ABORT(1);
  if (plan) return;
  const std::tm now = platform::LocalNow();
  const std::string& rule = RuleLine();
  std::string head = rule;
  // "  Velokeeper 統計資料表"
  head += "  Velokeeper \xB2\xCE\xAD\x70\xB8\xEA\xAE\xC6\xAA\xED\r\n";
  // "  製表日期 : %s"
  head += "  \xBB\x73\xAA\xED\xA4\xE9\xB4\xC1 : " + DateText(now) + " " + TimeText(now) + "\r\n";
  // "  最高等級 : %5u         最低等級 : %5u"
  head += "  \xB3\xCC\xB0\xAA\xB5\xA5\xAF\xC5 : ";
  AppendRight(head, std::to_string(settings.MaxSecurity), 5);
  head += "         \xB3\xCC\xA7\x43\xB5\xA5\xAF\xC5 : ";
  AppendRight(head, std::to_string(settings.MinSecurity), 5);
  head += "\r\n";
  // "  本表由 %s 產生"
  head += "  \xA5\xBB\xAA\xED\xA5\xD1 " + std::string(program_id) + " \xB2\xA3\xA5\xCD\r\n";
  head += rule;
  impl_->Write(head);
}

void StatisticsReport::WriteUserBlock(const UserRecord& user, std::int32_t score, std::int32_t base_credit) {
  if (!impl_->file.IsOpen()) return;
  std::string& block = impl_->block;
  const std::size_t room = BlockWriter::kRoomBesideName + user.Name.size();
  if (block.size() < room) block.resize(room);
  BlockWriter out(block.data());
  // " 使用者姓名 : %-40s    等級 : %5u"
  out.Put(" \xA8\xCF\xA5\xCE\xAA\xCC\xA9\x6D\xA6\x57 : ");
  out.PutLeft(user.Name, 40);
  out.PutNumber("    \xB5\xA5\xAF\xC5 : ", user.Security, 5);
  // " 寫信次數 : %10u      上線次數 : %10ld     上傳次數 : %10ld"
  out.PutNumber("\r\n \xBC\x67\xAB\x48\xA6\xB8\xBC\xC6 : ", user.MessagesPosted, 10);
  out.PutNumber("      \xA4\x57\xBD\x75\xA6\xB8\xBC\xC6 : ", user.Calls, 10);
  out.PutNumber("     \xA4\x57\xB6\xC7\xA6\xB8\xBC\xC6 : ", user.Uploads, 10);
  // " 下傳次數 : %10ld      上傳Ｋ數 : %10ld     下傳Ｋ數 : %10ld"
  out.PutNumber("\r\n \xA4\x55\xB6\xC7\xA6\xB8\xBC\xC6 : ", user.Downloads, 10);
  out.PutNumber("      \xA4\x57\xB6\xC7\xA2\xD9\xBC\xC6 : ", user.UploadKb, 10);
  out.PutNumber("     \xA4\x55\xB6\xC7\xA2\xD9\xBC\xC6 : ", user.DownloadKb, 10);
  // " 站長加權 : %10ld      總加權數 : %10ld"
  out.PutNumber("\r\n \xAF\xB8\xAA\xF8\xA5\x5B\xC5\x76 : ", WrapSub(user.Credit, base_credit), 10);
  out.PutNumber("      \xC1\x60\xA5\x5B\xC5\x76\xBC\xC6 : ", score, 10);
  out.Put("\r\n");
  out.PutRule();
  impl_->Write(std::string_view(block.data(), static_cast<std::size_t>(out.End() - block.data())));
}

void StatisticsReport::Close() {
  if (!impl_->file.IsOpen()) return;
  const bool flushed = impl_->file.Flush();
  const bool closed = impl_->file.Close();
  if (impl_->failed || !flushed || !closed) WriteFailure(impl_->file.Path());
  impl_->failed = false;
}

}  // namespace velok
