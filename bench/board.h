/* The benchmark boards, as the board generator writes them and the floor
 * program reads them: the user record layout, the control file's weights and
 * security table, the notice templates and the notice's closing lines.
 *
 * The record layout is the one in src/users/user_record.h, kept here on its
 * own so that the boards do not depend on the code they measure. */
#ifndef VELOK_BENCH_BOARD_H
#define VELOK_BENCH_BOARD_H

#include <stddef.h>
#include <stdint.h>

/* A USERS.BBS record: 1016 bytes, integers little-endian. */
enum {
  kUserSize = 1016,
  kName = 0, /* length byte, then at most 35 characters */
  kNameMax = 35,
  kLastDate = 425, /* length byte, then "MM-DD-YY" */
  kFlags = 436,
  kCredit = 440,
  kMessagesPosted = 448, /* u16 */
  kSecurity = 450,       /* u16 */
  kCalls = 456,
  kUploads = 460,
  kDownloads = 464,
  kUploadKb = 468,
  kDownloadKb = 472,
};

static inline uint16_t LoadU16(const uint8_t* b) { return (uint16_t)(b[0] | b[1] << 8); }

static inline uint32_t LoadU32(const uint8_t* b) {
  return (uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24;
}

static inline void StoreU16(uint8_t* b, uint16_t v) {
  b[0] = (uint8_t)v;
  b[1] = (uint8_t)(v >> 8);
}

static inline void StoreU32(uint8_t* b, uint32_t v) {
  b[0] = (uint8_t)v;
  b[1] = (uint8_t)(v >> 8);
  b[2] = (uint8_t)(v >> 16);
  b[3] = (uint8_t)(v >> 24);
}

/* The control file's weights. The day weight is 0, so no score depends on
 * the date the benchmark runs on. */
enum {
  kMessageCredit = 2,
  kCallOnCredit = 1,
  kUploadCredit = 5,
  kDownloadCredit = 1,
  kUploadKCredit = 0,
  kDownloadKCredit = 0,
  kSysOpCredit = 1,
  kBaseCredit = 0,
  kMinSecurity = 10,
  kMaxSecurity = 100,
};

/* The security table: a score strictly above the threshold reaches the level. */
struct BenchStep {
  uint16_t level;
  int32_t threshold;
};
static const struct BenchStep kSteps[] = {{20, 0}, {30, 100}, {40, 250}, {60, 500}, {80, 1000}, {100, 2000}};
enum { kStepCount = sizeof kSteps / sizeof kSteps[0] };

/* The score of a record, wrapping in 32 bits as the program's does. */
static inline int32_t BenchScore(const uint8_t* r) {
  uint32_t s = 0;
  s += (uint32_t)kMessageCredit * LoadU16(r + kMessagesPosted);
  s += (uint32_t)kCallOnCredit * LoadU32(r + kCalls);
  s += (uint32_t)kUploadCredit * LoadU32(r + kUploads);
  s += (uint32_t)kDownloadCredit * LoadU32(r + kDownloads);
  s += (uint32_t)kUploadKCredit * LoadU32(r + kUploadKb);
  s += (uint32_t)kDownloadKCredit * LoadU32(r + kDownloadKb);
  s += (uint32_t)kSysOpCredit * (LoadU32(r + kCredit) - (uint32_t)kBaseCredit);
  return (int32_t)s;
}

static inline uint16_t BenchLevel(int32_t score) {
  uint16_t level = kMinSecurity;
  for (int i = 0; i < kStepCount; ++i) {
    if (kSteps[i].threshold < score && kSteps[i].level > level) level = kSteps[i].level;
  }
  return level;
}

/* The notice bodies. The generator writes them as templates with LF line
 * ends; a notice carries them with CR line ends. Codes: %N name, %O old
 * level, %S new level, %Y score, %Z sender. */
static const char kUpTemplate[] =
    "Dear %N,\n"
    "\n"
    "your security level on this board has been raised from %O to %S.\n"
    "Your score is now %Y points: thank you for calling and posting.\n"
    "The new level opens more file areas and a longer time limit.\n"
    "\n"
    "Best wishes, %Z\n";
static const char kDownTemplate[] =
    "Dear %N,\n"
    "\n"
    "your security level on this board has been lowered from %O to %S.\n"
    "Your score is now %Y points. Call again soon, and post a message\n"
    "or two: your level rises again with your score.\n"
    "\n"
    "Best wishes, %Z\n";

static const char kSenderName[] = "Sysop";
static const char kAka[] = "886:2/100";
/* The version is the build's: bench/run passes it from CMakeLists.txt. */
#ifndef VELOK_VERSION
#error "VELOK_VERSION is not defined: build the floors with bench/run"
#endif
static const char kProgramId[] = "VELOK " VELOK_VERSION;
/* The lines a notice closes with. */
static const char kTearLine[] = "\r--- VELOK " VELOK_VERSION;
static const char kOriginLine[] = "\r * Origin: Velokeeper (886:2/100)";
/* The notice's subject, twelve bytes of Big5. */
static const uint8_t kSubject[12] = {0xB5, 0xA5, 0xAF, 0xC5, 0xBD, 0xD5, 0xBE, 0xE3, 0xB3, 0x71, 0xAA, 0xBE};

#endif
