// Invariants of one expansion:
//  (1) The template is read once, from its start to its end (Ctrl-Z, the end
//      of the file, or a read error), whatever the text already holds, so a
//      width or alignment code late in the template always takes effect. A
//      caller that asks (|read_failed|) gets no text from a template a read
//      error cut short.
//  (2) The text is the first |cap| bytes of what the template expands to, and
//      it ends at the first zero byte: callers take it as a terminated string.
//  (3) Only macro values pass through the field format; literal text never does.
#include "template/user_template.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <new>

#include "console/console.h"
#include "platform/text_streams.h"
#include "template/template_codes.h"

namespace velok {
namespace {

// The text grows in the caller's string, whose room is kept from notice to
// notice: no buffer of its own per expansion.
class Expansion final : public TemplateOutput {
 public:
  Expansion(bool keep_line_feeds, const UserRecord& user, const UserTemplateValues& values, std::size_t cap,
            std::string& text)
      : keep_line_feeds_(keep_line_feeds),
        user_(user),
        values_(values),
        cap_(std::min(cap, kTemplateTextCap)),
        text_(text) {
    text_.clear();
  }

  // A line feed of the template becomes a CR in JAM text.
  void Literal(std::string_view run) override {
    const std::size_t from = text_.size();
    Put(run);
    if (keep_line_feeds_) return;
    for (char* lf = Find(from); lf != nullptr; lf = Find(static_cast<std::size_t>(lf - text_.data()) + 1)) {
      *lf = '\r';
    }
  }

  void Value(std::string_view formatted) override { Put(formatted); }

  bool Macro(std::uint8_t code, std::string& value) override {
    switch (code) {
      case 'O': value = std::to_string(values_.PreviousSecurity); return true;
      case 'Y': value = std::to_string(values_.Score); return true;
      case 'Z': value.assign(values_.MailFromName); return true;
      default: return UserFieldText(static_cast<char>(code), user_, value);
    }
  }

 private:
  // The first line feed in the text from |from| on, or nullptr.
  char* Find(std::size_t from) {
    if (from >= text_.size()) return nullptr;
    return static_cast<char*>(std::memchr(text_.data() + from, '\n', text_.size() - from));
  }

  // Appends |bytes| up to the cap; a zero byte ends the text for good.
  void Put(std::string_view bytes) {
    if (ended_) return;
    const std::size_t room = cap_ - std::min(cap_, text_.size());
    if (bytes.size() > room) bytes = bytes.substr(0, room);
    const std::size_t zero = bytes.find('\0');
    if (zero != std::string_view::npos) {
      bytes = bytes.substr(0, zero);
      ended_ = true;
    }
    text_.append(bytes);
  }

  const bool keep_line_feeds_;
  const UserRecord& user_;
  const UserTemplateValues& values_;
  const std::size_t cap_;
  std::string& text_;
  bool ended_ = false;
};

// A template file in text mode; a read error ends it as its end does (and
// TextIn::Failed says so afterwards). The
// characters are taken a piece at a time: the expansion reads the whole
// template whatever it holds, so taking them early changes nothing.
class TemplateFile final : public ByteSource {
 public:
  explicit TemplateFile(platform::TextIn& in) : in_(in) {}

 private:
  bool Refill() override {
    const std::size_t count = in_.GetSome(piece_);
    SetPiece(piece_.data(), count);
    return count > 0;
  }

  platform::TextIn& in_;
  std::array<std::uint8_t, 4096> piece_{};
};

// The template file; it is closed after every expansion and every read.
platform::TextIn& TemplateIn() {
  static platform::TextIn in;
  return in;
}

// Expands |source| into |text|, the one expansion of a template file and of
// a notice template read before the walk. False, with |text| empty, when a
// buffer cannot be had; that is said here.
bool ExpandSource(ByteSource& source, bool keep_line_feeds, const UserRecord& user, const UserTemplateValues& values,
                  FieldFormat& format, std::string& text, std::size_t cap) {
  try {
    Expansion out(keep_line_feeds, user, values, cap, text);
    ExpandTemplate(source, Dialect::kUserTemplate, values.ProgramId, format, out);
  } catch (const std::bad_alloc&) {
    text.clear();
    Failure("Memory not enough.\n");
    return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> ExpandUserTemplate(bool keep_line_feeds, const std::string& template_path,
                                              const UserRecord& user, const UserTemplateValues& values,
                                              FieldFormat& format, std::size_t cap, bool* read_failed) {
  if (read_failed != nullptr) *read_failed = false;
  std::string text;
  platform::TextIn& in = TemplateIn();
  if (template_path.empty() || !in.Open(template_path)) {
    Failure("Can't open '%s'.\n", Shown(template_path).c_str());
    return std::nullopt;
  }
  TemplateFile source(in);
  if (!ExpandSource(source, keep_line_feeds, user, values, format, text, cap)) {
    in.Close();
    return std::nullopt;
  }
  // A template cut short by a read error is no template to show.
  const bool cut_short = in.Failed();
  in.Close();
  if (cut_short && read_failed != nullptr) {
    *read_failed = true;
    return std::nullopt;
  }
  return text;
}

TemplateRead ReadUserTemplate(const std::string& template_path, std::string& text) {
  text.clear();
  platform::TextIn& in = TemplateIn();
  if (template_path.empty() || !in.Open(template_path)) return TemplateRead::kCannotOpen;
  std::array<std::uint8_t, 4096> piece{};
  try {
    for (std::size_t got = in.GetSome(piece); got > 0; got = in.GetSome(piece)) {
      text.append(reinterpret_cast<const char*>(piece.data()), got);
    }
  } catch (const std::bad_alloc&) {
    in.Close();
    text.clear();
    return TemplateRead::kCannotRead;
  }
  const bool failed = in.Failed();
  in.Close();
  if (failed) text.clear();
  return failed ? TemplateRead::kCannotRead : TemplateRead::kRead;
}

bool ExpandUserTemplateTextInto(std::string_view template_text, bool keep_line_feeds, const UserRecord& user,
                                const UserTemplateValues& values, FieldFormat& format, std::string& text,
                                std::size_t cap) {
  TextSource source(template_text);
  return ExpandSource(source, keep_line_feeds, user, values, format, text, cap);
}

}  // namespace velok
