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

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "template/field_format.h"

namespace velok {

// Where a template's bytes come from, a piece at a time: the expansion takes
// the bytes of a piece directly and asks for the next piece (Refill) only
// when the piece is used up, so no byte costs a call of its own.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // The next byte, 0..255, or -1 at the end.
  int Next() {
    if (at_ == end_ && !Refill()) return -1;
    return *at_++;
  }
  // The bytes of the piece not yet taken, after a refill when none are
  // left: empty only at the end. Consume(n) takes the first n of them.
  std::string_view Available() {
    if (at_ == end_ && !Refill()) return std::string_view();
    return std::string_view(reinterpret_cast<const char*>(at_), static_cast<std::size_t>(end_ - at_));
  }
  void Consume(std::size_t n) { at_ += n; }

 protected:
  // Makes the next piece available with SetPiece; false at the end.
  virtual bool Refill() = 0;
  void SetPiece(const std::uint8_t* begin, std::size_t size) {
    at_ = begin;
    end_ = begin + size;
  }

 private:
  const std::uint8_t* at_ = nullptr;
  const std::uint8_t* end_ = nullptr;
};

// Bytes already read: a template given as text, one piece.
class TextSource final : public ByteSource {
 public:
  explicit TextSource(std::string_view bytes) {
    SetPiece(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  }

 private:
  bool Refill() override { return false; }
};

// Which codes a template may hold beyond the shared ones.
enum class Dialect { kUserTemplate, kBulletin };

// What an expansion does with what it reads.
class TemplateOutput {
 public:
  virtual ~TemplateOutput() = default;
  // Literal text: a run of template bytes copied as read.
  virtual void Literal(std::string_view text) = 0;
  // A value, already cut or padded by the field format.
  virtual void Value(std::string_view formatted) = 0;
  // User templates: the value of macro |code| (a..z folded) into |value|
  // (whose room is kept from code to code), or false when |code| is no macro.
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
