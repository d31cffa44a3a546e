// Names for the rows of a parameterized case table (TEST_P), made from each
// case's own words, so ctest lists and runs every row on its own.
#pragma once

#include <string>
#include <string_view>

namespace velok::test {

// |words| as a row name: letters and digits kept, every run of anything else
// one '_' ("user file a FIFO" -> "user_file_a_FIFO").
inline std::string RowName(std::string_view words) {
  std::string name;
  for (const char c : words) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (keep) {
      name.push_back(c);
    } else if (!name.empty() && name.back() != '_') {
      name.push_back('_');
    }
  }
  while (!name.empty() && name.back() == '_') name.pop_back();
  return name.empty() ? "row" : name;
}

}  // namespace velok::test
