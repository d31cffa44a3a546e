#include "template/template_codes.h"

#include <array>

#include "bytes.h"
#include "platform/clock.h"
#include "users/user_record.h"

namespace velok {
namespace {

// A macro's value and a value cut or padded, in room kept from expansion to
// expansion: a name longer than a string holds in place would otherwise be
// a heap block per notice. Expansions never nest.
struct ValueRoom {
  std::string value;
  std::string formatted;
};

ValueRoom& KeptValueRoom() {
  static ValueRoom room;
  return room;
}

class Reader {
 public:
  Reader(ByteSource& in, Dialect dialect, std::string_view program_id, FieldFormat& format, TemplateOutput& out)
      : in_(in),
        dialect_(dialect),
        program_id_(program_id),
        format_(format),
        out_(out),
        value_(KeptValueRoom().value),
        formatted_(KeptValueRoom().formatted) {}

  // Literal text goes out a run at a time: everything up to the next byte
  // that may begin a code.
  void Run() {
    for (;;) {
      const std::string_view piece = in_.Available();
      if (piece.empty()) return;
      std::size_t run = 0;
      while (run < piece.size() && !MayBeginCode(piece[run])) ++run;  // a table look-up a byte
      if (run > 0) {
        out_.Literal(piece.substr(0, run));
        in_.Consume(run);
        continue;
      }
      in_.Consume(1);
      bool more = true;
      switch (piece[0]) {
        case '#': more = Width(); break;
        case '$': more = Align(); break;
        default: more = Code(); break;
      }
      if (!more) return;
    }
  }

 private:
  static bool MayBeginCode(char c) { return kBeginsCode[static_cast<std::uint8_t>(c)]; }
  static constexpr std::array<bool, 256> kBeginsCode = [] {
    std::array<bool, 256> table{};
    table['#'] = table['$'] = table['%'] = true;
    return table;
  }();

  // Each code reader returns false when the template ended inside the code.
  bool Width() {
    const int d1 = in_.Next();
    if (d1 < 0) return Literal({'#'}, false);
    if (!IsDigit(d1)) return Literal({'#', d1}, true);
    const int d2 = in_.Next();
    if (d2 < 0) return Literal({'#', d1}, false);
    if (!IsDigit(d2)) return Literal({'#', d1, d2}, true);
    format_.width = static_cast<std::int16_t>((d1 - '0') * 10 + (d2 - '0'));
    return true;
  }

  bool Align() {
    const int a = in_.Next();
    if (a < 0) return Literal({'$'}, false);
    switch (a) {
      case '<': format_.alignment = Alignment::Left; break;
      case '>': format_.alignment = Alignment::Right; break;
      case '=': format_.alignment = Alignment::Centre; break;
      default: Literal({'$', a}, true); break;
    }
    return true;
  }

  bool Code() {
    const int x = in_.Next();
    if (x < 0) return Literal({'%'}, false);
    const std::uint8_t code = FoldAZ(static_cast<std::uint8_t>(x));
    switch (code) {
      case '0': return Field(DateText(platform::LocalNow()));
      case '1': return Field(TimeText(platform::LocalNow()));
      case '2': return Field(program_id_);
      default: break;
    }
    if (dialect_ == Dialect::kUserTemplate) {
      value_.clear();
      if (out_.Macro(code, value_)) return Field(value_);
    }
    if (x == '%' || x == '#' || x == '$') return Literal({x}, true);
    if (dialect_ == Dialect::kUserTemplate || StatisticIndex(static_cast<char>(code)) < 0) {
      return Literal({'%', x}, true);
    }
    return RankingCode(x, static_cast<char>(code));
  }

  // %Ldd F, after the letter.
  bool RankingCode(int x, char letter) {
    const int d1 = in_.Next();
    if (d1 < 0) return Literal({'%', x}, false);
    if (!IsDigit(d1)) return Literal({'%', x, d1}, true);
    const int d2 = in_.Next();
    if (d2 < 0) return Literal({'%', x, d1}, false);
    if (!IsDigit(d2)) return Literal({'%', x, d1, d2}, true);
    const int f = in_.Next();
    if (f < 0) return Literal({'%', x, d1, d2}, false);
    const char field = static_cast<char>(FoldAZ(static_cast<std::uint8_t>(f)));
    if (std::string_view("NSABCDEFG").find(field) == std::string_view::npos) {
      return Literal({'%', x, d1, d2, f}, true);
    }
    return Field(out_.Ranked(letter, (d1 - '0') * 10 + (d2 - '0'), field));
  }

  // A value is a terminated string: it ends at a zero byte of its own. It
  // is cut or padded in room kept from value to value.
  bool Field(std::string_view value) {
    const std::size_t zero = value.find('\0');
    if (zero != std::string_view::npos) value = value.substr(0, zero);
    if (format_.width <= 0) {
      out_.Value(value);
    } else {
      FormatField(value, format_, formatted_);
      out_.Value(formatted_);
    }
    return true;
  }

  // Copies bytes read as literal text; |more| passes through.
  bool Literal(std::initializer_list<int> bytes, bool more) {
    char text[8];
    std::size_t n = 0;
    for (const int b : bytes) text[n++] = static_cast<char>(b);
    out_.Literal(std::string_view(text, n));
    return more;
  }

  ByteSource& in_;
  const Dialect dialect_;
  const std::string_view program_id_;
  FieldFormat& format_;
  TemplateOutput& out_;
  std::string& value_;      // a macro's value
  std::string& formatted_;  // a value cut or padded
};

}  // namespace

bool TemplateOutput::Macro(std::uint8_t, std::string&) { return false; }

std::string TemplateOutput::Ranked(char, int, char) { return std::string(); }

void ExpandTemplate(ByteSource& in, Dialect dialect, std::string_view program_id, FieldFormat& format,
                    TemplateOutput& out) {
  Reader(in, dialect, program_id, format, out).Run();
}

std::string DateText(const std::tm& tm) { return platform::FormatTime("%b %d %Y", tm); }

std::string TimeText(const std::tm& tm) { return platform::FormatTime("%H:%M:%S", tm); }

}  // namespace velok
