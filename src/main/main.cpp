// The programs' entry. The two builds differ only in VELOK_ID_SUFFIX: empty
// for velok, "/16" for velok16. VELOK_VERSION comes from the build, which
// names the packages by it too.
#include <cstdio>
#include <string>

#include "platform/process.h"
#include "run/velok.h"

#ifndef VELOK_ID_SUFFIX
#define VELOK_ID_SUFFIX ""
#endif

int main(int argc, char** argv) {
  // Before any file is opened: a closed standard stream would hand its
  // descriptor to the user file, and console text would land in it.
  velok::platform::OpenClosedStandardStreams();
  char id[50];
  std::snprintf(id, sizeof id, "%s%s %s", "VELOK", VELOK_ID_SUFFIX, VELOK_VERSION);
  velok::platform::PrepareProcess();
  return velok::RunVelok(argc, argv, id);
}
