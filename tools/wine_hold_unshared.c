/* Holds a file open without sharing it, as some Windows programs do, for
 * tools/wine_smoke.sh: every other open of the file fails meanwhile with a
 * sharing violation.
 *
 *   wine_hold_unshared.exe FILE LOG MS
 *
 * Opens FILE denying all sharing, says "held" on standard output, waits until
 * LOG holds a "User :" line (a night has reached its first user; at most 15
 * seconds), holds FILE MS milliseconds more, then closes it. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

static int LogHasUser(const char* log) {
  static char text[1 << 16];
  FILE* f = fopen(log, "rb");
  if (f == NULL) return 0;
  const size_t n = fread(text, 1, sizeof text - 1, f);
  fclose(f);
  text[n] = '\0';
  return strstr(text, "User :") != NULL;
}

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: wine_hold_unshared FILE LOG MS\n");
    return 2;
  }
  const HANDLE held =
      CreateFileA(argv[1], GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
  if (held == INVALID_HANDLE_VALUE) {
    fprintf(stderr, "wine_hold_unshared: cannot open %s (error %lu)\n", argv[1], GetLastError());
    return 1;
  }
  printf("held\n");
  fflush(stdout);
  for (int i = 0; i < 3000 && !LogHasUser(argv[2]); ++i) Sleep(5);
  Sleep((DWORD)atoi(argv[3]));
  CloseHandle(held);
  return 0;
}
