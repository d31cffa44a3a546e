// The template language shared by the user templates (notice bodies and the
// single-user output) and the ranking bulletins: the text is copied byte for
// byte, and these codes are replaced:
//   #dd        sets the field width (two digits, 00..99)
//   $< $> $=   sets the alignment: left, right, centre
//   %0 %1 %2   today's date, the time, the program identifier
//   %% %# %$   the introducer itself
// User templates add one-letter macros (%N, %S, %A..%G, %O, %Y, %Z); bulletins
// add ranking codes %Ldd F (field F of the user at place dd of ranking L).
// Letters count in either case. Text that only looks like a code is copied as
// read, and the byte that ended the attempt does not begin a new code; the
// template ending inside a code copies the bytes read of it. Values pass
// through the field format; literal text never does.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "template/field_format.h"

namespace velok {

// Where a template's bytes come from: Next() gives 0..255, or -1 at the end.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual int Next() = 0;
};

// Bytes already read: a template given as text.
class TextSource final : public ByteSource {
 public:
  explicit TextSource(std::string_view bytes) : bytes_(bytes) {}
  int Next() override { return at_ < bytes_.size() ? static_cast<std::uint8_t>(bytes_[at_++]) : -1; }

 private:
  std::string_view bytes_;
  std::size_t at_ = 0;
};

// Which codes a template may hold beyond the shared ones.
enum class Dialect { kUserTemplate, kBulletin };

// What an expansion does with what it reads.
class TemplateOutput {
 public:
  virtual ~TemplateOutput() = default;
  // A byte of literal text.
  virtual void Literal(std::uint8_t byte) = 0;
  // A value, already cut or padded by the field format.
  virtual void Value(std::string_view formatted) = 0;
  // User templates: the value of macro |code| (a..z folded), or false when
  // |code| is no macro.
  virtual bool Macro(std::uint8_t code, std::string& value);
  // Bulletins: field |field| (N, S or A..G, folded) of the user at |place|
  // (00..99) of ranking |letter| (A..G, folded).
  virtual std::string Ranked(char letter, int place, char field);
};

// Reads |in| to its end and expands it into |out|; width and alignment codes
// change |format|.
void ExpandTemplate(ByteSource& in, Dialect dialect, std::string_view program_id, FieldFormat& format,
                    TemplateOutput& out);

// The date and time as the codes %0 and %1 and the report show them:
// "Dec 22 2026" and "10:00:00".
std::string DateText(const std::tm& tm);
std::string TimeText(const std::tm& tm);

}  // namespace velok
