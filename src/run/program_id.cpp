/*
 * Builds the identifier once, on the first call, and hands each caller a reference to that same
 * string.
 */
#include "run/program_id.h"

#include <cstdio>

#ifndef VELOK_ID_SUFFIX
#define VELOK_ID_SUFFIX ""
#endif

namespace velok {

const std::string& ProgramId() {
  static const std::string id = [] {
    char buf[50];
    std::snprintf(buf, sizeof buf, "%s%s %s", "VELOK", VELOK_ID_SUFFIX, "1.22a");
    return std::string(buf);
  }();
  return id;
}

}  // namespace velok
