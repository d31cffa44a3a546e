// The programs' entry. The two builds differ only in VELOK_ID_SUFFIX: empty
// for velok, "/16" for velok16.
#include <cstdio>
#include <string>

#include "platform/host.h"
#include "run/velok.h"

#ifndef VELOK_ID_SUFFIX
#define VELOK_ID_SUFFIX ""
#endif

int main(int argc, char** argv) {
  char id[50];
  std::snprintf(id, sizeof id, "%s%s %s", "VELOK", VELOK_ID_SUFFIX, "1.22a");
  velok::platform::PrepareProcess();
  return velok::RunVelok(argc, argv, id);
}
