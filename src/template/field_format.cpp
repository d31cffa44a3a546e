/*
 * Fits a value to a field by cutting its tail or sharing out the missing blanks.
 */
#include "template/field_format.h"

namespace velok {

void FormatField(std::string_view value, const FieldFormat& format, std::string& out) {
  if (format.width <= 0) {
    out.assign(value);
    return;
  }
  const std::size_t w = static_cast<std::size_t>(format.width);
  if (value.size() >= w) {
    out.assign(value.substr(0, w));
    return;
  }
  const std::size_t pad = w - value.size();
  std::size_t left = 0;
  switch (format.alignment) {
    case Alignment::Right: left = pad; break;
    // Width 7 with "abcd" gives pad 3: 1 blank before, 2 after.
    case Alignment::Centre: left = pad / 2; break;
    case Alignment::Left: break;
  }
  // Overwrites |out| before |value| is read, so |value| must not view |out|.
  out.assign(left, ' ');
  out.append(value);
  out.append(pad - left, ' ');
}

}  // namespace velok
