// A bulletin is its template copied byte for byte with the template codes
// replaced (template/template_codes.h); its ranking codes %Ldd F show field F
// of the user at place dd of ranking L, read back from USERS.BBS so that the
// bulletin shows this run's levels.
#include "output/bulletins.h"

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>

#include "console/console.h"
#include "platform/file.h"
#include "template/template_codes.h"

namespace velok {
namespace {

// The output is written in pieces of this size, not byte by byte.
constexpr std::size_t kOutputPiece = 64 * 1024;

// The template's bytes as stored, no text-mode translation, a piece at a
// time; a read error ends the expansion there, and Failed says so.
class BulletinTemplate final : public ByteSource {
 public:
  explicit BulletinTemplate(platform::File& in) : in_(in) {}
  bool Failed() const { return failed_; }

 private:
  bool Refill() override {
    if (ended_) return false;
    std::size_t got = 0;
    if (!in_.Read(piece_, got)) failed_ = true;
    if (failed_ || got < piece_.size()) ended_ = true;
    SetPiece(piece_.data(), got);
    return got > 0;
  }

  platform::File& in_;
  std::array<std::uint8_t, 4096> piece_{};
  bool ended_ = false;
  bool failed_ = false;
};

class BulletinOutput final : public TemplateOutput {
 public:
  BulletinOutput(platform::File& out, UserFile& users, const RankTables& ranks)
      : out_(out), users_(users), ranks_(ranks) {}

  void Literal(std::string_view text) override {
    pending_ += text;
    if (pending_.size() >= kOutputPiece) Flush();
  }

  void Value(std::string_view formatted) override {
    pending_ += formatted;
    if (pending_.size() >= kOutputPiece) Flush();
  }

  // A place that holds no ranked user (00, or beyond the ranked count) and a
  // record that cannot be read give an empty field, never another user's data.
  // The fields of one place usually follow each other, so the record read
  // last serves the codes after it that name the same record.
  std::string Ranked(char letter, int place, char field) override {
    if (place < 1 || place > ranks_.RankedCount()) return std::string();
    const std::uint32_t record = ranks_.RankedRecord(letter, place);
    if (!have_last_ || last_record_ != record) {
      have_last_ = false;
      if (!users_.ReadByNumber(record, last_)) return std::string();
      have_last_ = true;
      last_record_ = record;
    }
    std::string text;
    UserFieldText(field, last_, text);
    return text;
  }

  // A failed write is remembered for the close (Failed).
  void Flush() {
    if (!out_.Write(pending_)) failed_ = true;
    pending_.clear();
  }
  bool Failed() const { return failed_; }

 private:
  platform::File& out_;
  UserFile& users_;
  const RankTables& ranks_;
  std::string pending_;
  UserRecord last_;
  std::uint32_t last_record_ = 0;
  bool have_last_ = false;
  bool failed_ = false;
};

// True when |in| can be read to its end; it is closed then.
bool ReadsToItsEnd(platform::File& in) {
  std::array<std::uint8_t, 4096> piece{};
  std::size_t got = 0;
  bool read = true;
  do {
    read = in.Read(piece, got);
  } while (read && got == piece.size());
  in.Close();
  return read;
}

}  // namespace

bool GenerateBulletins(const std::vector<Bulletin>& bulletins, UserFile& users, const RankTables& ranks,
                       std::string_view program_id, FieldFormat& format, const OutputGuard& guard, bool plan) {
  bool read_whole = true;
  for (std::size_t pair = 0; pair < bulletins.size(); ++pair) {
    const Bulletin& bulletin = bulletins[pair];
    // A template that an earlier pair makes is not there before the night.
    const bool made_tonight = plan && guard.MadeByEarlierPair(bulletins, pair);
    platform::File in;
    if (!made_tonight && !in.Open(bulletin.Template, platform::OpenMode::kRead)) {
      RunError("Failed to open %s.\n", Shown(bulletin.Template).c_str());
      VELOK_ABORT(1);
    }
    platform::File out;
    // Its own template and the earlier pairs' are inputs of the night.
    if (!guard.OpenOrSayWhy(out, "SortFile output", bulletin.Output,
                            std::span<const Bulletin>(bulletins).first(pair + 1), plan)) {
      VELOK_ABORT(1);
    }
    if (plan) {
      if (!made_tonight && !ReadsToItsEnd(in)) {
        RunError("Failed to read %s.\n", Shown(bulletin.Template).c_str());
        read_whole = false;
      }
      continue;
    }
    Progress(First::Console, "Generate %s from %s.\n", Shown(bulletin.Output).c_str(),
             Shown(bulletin.Template).c_str());
    BulletinTemplate source(in);
    BulletinOutput sink(out, users, ranks);
    ExpandTemplate(source, Dialect::kBulletin, program_id, format, sink);
    sink.Flush();
    in.Close();
    const bool flushed = out.Flush();
    const bool closed = out.Close();
    if (sink.Failed() || !flushed || !closed) WriteFailure(bulletin.Output);
    // The output keeps what the template gave before the error; the next
    // bulletin is made all the same.
    if (source.Failed()) {
      RunError("Failed to read %s.\n", Shown(bulletin.Template).c_str());
      read_whole = false;
    }
  }
  return read_whole;
}

}  // namespace velok
