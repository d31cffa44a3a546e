#include "template/field_format.h"

namespace velok {

std::string ApplyFieldFormat(std::string_view value, const FieldFormat& format) {
  if (format.width <= 0) return std::string(value);
  const std::size_t w = static_cast<std::size_t>(format.width);
  if (value.size() >= w) return std::string(value.substr(0, w));
  const std::size_t pad = w - value.size();
  switch (format.alignment) {
    case Alignment::Right:
      return std::string(pad, ' ') + std::string(value);
    case Alignment::Centre: {
      const std::size_t left = pad / 2;
      return std::string(left, ' ') + std::string(value) + std::string(pad - left, ' ');
    }
    case Alignment::Left:
      break;
  }
  return std::string(value) + std::string(pad, ' ');
}

}  // namespace velok
