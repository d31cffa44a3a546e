// The field width and alignment that template codes set: one value owned by
// the run, set by the codes of both the user templates and the ranking
// bulletins and never reset during a run, so a width set in a notice still
// holds in the next notice and in the bulletins.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velok {

enum class Alignment { Left = 0, Right = 1, Centre = 2 };

struct FieldFormat {
  std::int16_t width = 0;  // 0..99, 0 meaning none
  Alignment alignment = Alignment::Left;
};

// |value| cut or padded with blanks to exactly |format.width| bytes, or
// unchanged when the width is 0, into |out|, whose contents it replaces and
// whose room it keeps. An odd blank of Centre goes to the right.
void FormatField(std::string_view value, const FieldFormat& format, std::string& out);

}  // namespace velok
