// Invariants of one expansion:
//  (1) The template is read once, from its start to its end (Ctrl-Z, the end
//      of the file, or a read error), whatever the text already holds, so a
//      width or alignment code late in the template always takes effect.
//  (2) The text is the first |cap| bytes of what the template expands to, and
//      it ends at the first zero byte: callers take it as a terminated string.
//  (3) Only macro values pass through the field format; literal text never does.
#include "template/user_template.h"

#include <algorithm>
#include <array>
#include <memory>
#include <new>

#include "console/console.h"
#include "platform/host.h"
#include "template/template_codes.h"

namespace velok {
namespace {

// The expansion buffer holds the text and its terminator.
constexpr std::size_t kTemplateBufferSize = 32768;

class Expansion final : public TemplateOutput {
 public:
  Expansion(bool keep_line_feeds, const UserRecord& user, const UserTemplateValues& values, std::size_t cap)
      : keep_line_feeds_(keep_line_feeds), user_(user), values_(values), cap_(std::min(cap, kTemplateTextCap)) {}

  // Throws std::bad_alloc when the buffer cannot be had.
  void Allocate() { text_ = std::make_unique_for_overwrite<char[]>(kTemplateBufferSize); }

  // A line feed of the template becomes a CR in JAM text.
  void Literal(std::uint8_t byte) override {
    Put(byte == '\n' && !keep_line_feeds_ ? '\r' : static_cast<char>(byte));
  }

  void Value(std::string_view formatted) override {
    for (const char c : formatted) Put(c);
  }

  bool Macro(std::uint8_t code, std::string& value) override {
    switch (code) {
      case 'O': value = std::to_string(values_.PreviousSecurity); return true;
      case 'Y': value = std::to_string(values_.Score); return true;
      case 'Z': value = std::string(values_.MailFromName); return true;
      default: return UserFieldText(static_cast<char>(code), user_, value);
    }
  }

  std::string Take() { return std::string(text_.get(), size_); }

 private:
  // Appends |c| up to the cap; a zero byte ends the text for good.
  void Put(char c) {
    if (ended_ || size_ >= cap_) return;
    if (c == '\0') {
      ended_ = true;
      return;
    }
    text_[size_++] = c;
  }

  const bool keep_line_feeds_;
  const UserRecord& user_;
  const UserTemplateValues& values_;
  const std::size_t cap_;
  std::unique_ptr<char[]> text_;
  std::size_t size_ = 0;
  bool ended_ = false;
};

// A template file in text mode; a read error ends it as its end does. The
// characters are taken a piece at a time: the expansion reads the whole
// template whatever it holds, so taking them early changes nothing.
class TemplateFile final : public ByteSource {
 public:
  explicit TemplateFile(platform::TextIn& in) : in_(in) {}

  int Next() override {
    if (at_ == count_) {
      at_ = 0;
      count_ = in_.GetSome(piece_);
      if (count_ == 0) return -1;
    }
    return piece_[at_++];
  }

 private:
  platform::TextIn& in_;
  std::array<std::uint8_t, 256> piece_{};
  std::size_t at_ = 0;
  std::size_t count_ = 0;
};

}  // namespace

std::optional<std::string> ExpandUserTemplate(bool keep_line_feeds, const std::string& template_path,
                                              const UserRecord& user, const UserTemplateValues& values,
                                              FieldFormat& format, std::size_t cap) {
  platform::TextIn in;
  if (template_path.empty() || !in.Open(template_path)) {
    Failure("Can't open '%s'.\n", Shown(template_path).c_str());
    return std::nullopt;
  }
  Expansion out(keep_line_feeds, user, values, cap);
  try {
    out.Allocate();
  } catch (const std::bad_alloc&) {
    in.Close();
    Failure("Memory not enough.\n");
    return std::nullopt;
  }
  TemplateFile source(in);
  ExpandTemplate(source, Dialect::kUserTemplate, values.ProgramId, format, out);
  in.Close();
  return out.Take();
}

std::string ExpandUserTemplateText(std::string_view template_text, bool keep_line_feeds, const UserRecord& user,
                                   const UserTemplateValues& values, FieldFormat& format, std::size_t cap) {
  Expansion out(keep_line_feeds, user, values, cap);
  out.Allocate();
  TextSource source(template_text);
  ExpandTemplate(source, Dialect::kUserTemplate, values.ProgramId, format, out);
  return out.Take();
}

}  // namespace velok
