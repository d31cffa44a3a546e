// The user template language: "%" inserts a value, "#" and two digits set the
// field width, "$" and one of "<>=" set the alignment.
//
// Invariants of one expansion:
//  (1) The template is read once, from its start to its end (Ctrl-Z, the end
//      of the file, or a read error), whatever the text already holds, so a
//      width or alignment code late in the template always takes effect.
//  (2) The text is the first |cap| bytes of what the template expands to, and
//      it ends at the first zero byte: callers take it as a terminated string.
//  (3) Only macro values pass through the field format; literal text never does.
#include "output/user_template.h"

#include <algorithm>
#include <new>

#include "bytes.h"
#include "output/field_format.h"
#include "platform/host.h"
#include "run/console.h"

namespace velok {
namespace {

// The expansion buffer holds the text and its terminator.
constexpr std::size_t kTemplateBufferSize = 32768;

class Expansion {
 public:
  explicit Expansion(std::size_t cap) : cap_(std::min(cap, kTemplateTextCap)) {}

  // Throws std::bad_alloc when the buffer cannot be had.
  void Allocate() { text_.reserve(kTemplateBufferSize); }

  // Appends |bytes| up to the cap; a zero byte ends the text for good.
  void Append(std::string_view bytes) {
    for (const char c : bytes) {
      if (ended_ || text_.size() >= cap_) return;
      if (c == '\0') {
        ended_ = true;
        return;
      }
      text_.push_back(c);
    }
  }
  void Append(char c) { Append(std::string_view(&c, 1)); }

  std::string Take() { return std::move(text_); }

 private:
  std::size_t cap_;
  std::string text_;
  bool ended_ = false;
};

bool IsDigit(int c) { return c >= '0' && c <= '9'; }

// The value of macro |code| (already upper-cased), or false when it is none.
bool MacroValue(std::uint8_t code, const UserRecord& user, std::uint16_t previous_security, std::int32_t score,
                const TemplateContext& context, std::string& value) {
  switch (code) {
    case '0': value = platform::FormatTime("%b %d %Y", platform::LocalNow()); return true;
    case '1': value = platform::FormatTime("%H:%M:%S", platform::LocalNow()); return true;
    case '2': value = std::string(context.ProgramId); return true;
    case 'N': value = user.Name; return true;
    case 'S': value = std::to_string(user.Security); return true;
    case 'A': value = std::to_string(user.MessagesPosted); return true;
    case 'B': value = std::to_string(user.Calls); return true;
    case 'C': value = std::to_string(user.Uploads); return true;
    case 'D': value = std::to_string(user.Downloads); return true;
    case 'E': value = std::to_string(user.UploadKb); return true;
    case 'F': value = std::to_string(user.DownloadKb); return true;
    case 'G': value = std::to_string(user.Credit); return true;
    case 'O': value = std::to_string(previous_security); return true;
    case 'Y': value = std::to_string(score); return true;
    case 'Z': value = std::string(context.MailFromName); return true;
    default: return false;
  }
}

}  // namespace

std::optional<std::string> ExpandUserTemplate(bool keep_line_feeds, const std::string& template_path,
                                              const UserRecord& user, std::uint16_t previous_security,
                                              std::int32_t score, const TemplateContext& context,
                                              std::size_t cap) {
  platform::TextIn in;
  if (template_path.empty() || !in.Open(template_path)) {
    Failure("Can't open '%s'.\n", template_path.c_str());
    return std::nullopt;
  }
  Expansion out(cap);
  try {
    out.Allocate();
  } catch (const std::bad_alloc&) {
    in.Close();
    Failure("Memory not enough.\n");
    return std::nullopt;
  }

  // A character that follows an introducer without forming a code is plain
  // text, but a line feed there still becomes a CR in JAM text.
  auto plain = [&](int c) { out.Append(c == '\n' && !keep_line_feeds ? '\r' : static_cast<char>(c)); };

  FieldFormat& format = TheFieldFormat();
  // A read error ends the text as the end of the file does.
  for (int c = in.Get(); c >= 0; c = in.Get()) {
    if (c == '#') {
      const int d1 = in.Get();
      if (d1 < 0) {
        out.Append('#');
        break;
      }
      if (!IsDigit(d1)) {
        out.Append('#');
        plain(d1);
        continue;
      }
      const int d2 = in.Get();
      if (d2 < 0) {
        out.Append('#');
        out.Append(static_cast<char>(d1));
        break;
      }
      if (!IsDigit(d2)) {
        out.Append('#');
        out.Append(static_cast<char>(d1));
        plain(d2);
        continue;
      }
      format.width = static_cast<std::int16_t>((d1 - '0') * 10 + (d2 - '0'));
    } else if (c == '$') {
      const int a = in.Get();
      if (a < 0) {
        out.Append('$');
        break;
      }
      switch (a) {
        case '<': format.alignment = Alignment::Left; break;
        case '>': format.alignment = Alignment::Right; break;
        case '=': format.alignment = Alignment::Centre; break;
        default:
          out.Append('$');
          plain(a);
          break;
      }
    } else if (c == '%') {
      const int m = in.Get();
      if (m < 0) {
        out.Append('%');
        break;
      }
      std::string value;
      if (MacroValue(FoldAZ(static_cast<std::uint8_t>(m)), user, previous_security, score, context, value)) {
        // A value is a terminated string: it ends at a zero byte of its own.
        const std::size_t zero = value.find('\0');
        if (zero != std::string::npos) value.resize(zero);
        out.Append(ApplyFieldFormat(value, format));
      } else if (m == '%' || m == '#' || m == '$') {
        out.Append(static_cast<char>(m));
      } else {
        out.Append('%');
        plain(m);
      }
    } else {
      plain(c);
    }
  }
  in.Close();
  return out.Take();
}

}  // namespace velok
