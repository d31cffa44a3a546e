#include "board/night_files.h"

#include <string>
#include <string_view>

namespace velok {

JamBasePaths JamBaseFiles(std::string_view base_path) {
  const std::string base(base_path);
  return {base + ".jhr", base + ".jdt", base + ".jdx", base + ".jlr"};
}

}  // namespace velok
