/* Writes a benchmark board: USERS.BBS, VELOK.CTL, an empty VELOK.LOG, the
 * notice, single-user and bulletin templates, and two empty JAM bases.
 *
 *   mkboard DIR USERS quiet|first
 *
 * The users are the same for both nights and for every size (a board of
 * 1,000 users is the first 1,000 of a larger one). On a quiet night every
 * user already holds the level the score gives, so nobody changes; on a first
 * night every user is one step away from it (even records below, odd ones
 * above where a higher step exists), so every user changes and gets a notice,
 * about half of them in each base. */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "board.h"

static void Fail(const char* what, const char* path) {
  fprintf(stderr, "mkboard: %s %s: %s\n", what, path, strerror(errno));
  exit(1);
}

static void MakeDir(const char* path) {
  if (mkdir(path, 0777) != 0 && errno != EEXIST) Fail("cannot create", path);
}

static FILE* OpenOut(const char* dir, const char* name) {
  char path[4096];
  snprintf(path, sizeof path, "%s/%s", dir, name);
  FILE* f = fopen(path, "wb");
  if (f == NULL) Fail("cannot create", path);
  return f;
}

static void CloseOut(FILE* f, const char* name) {
  if (ferror(f) || fclose(f) != 0) Fail("cannot write", name);
}

static void WriteText(const char* dir, const char* name, const char* text) {
  FILE* f = OpenOut(dir, name);
  fputs(text, f);
  CloseOut(f, name);
}

/* A fixed sequence, so every run of the generator writes the same board. */
static uint32_t g_state = 1996;
static uint32_t Next(void) {
  g_state ^= g_state << 13;
  g_state ^= g_state >> 17;
  g_state ^= g_state << 5;
  return g_state;
}
static uint32_t Below(uint32_t n) { return Next() % n; }

static const char* const kFirst[] = {"Wei",   "Ming",  "Hui",    "Chun",  "Li",     "Yu",    "Jia",   "Hsin",
                                     "Anna",  "Peter", "Maria",  "John",  "Susan",  "David", "Grace", "Kevin",
                                     "Tom",   "Linda", "Alice",  "Frank", "Helen",  "James", "Ivy",   "Oscar",
                                     "Rita",  "Sam",   "Judy",   "Eric",  "Nancy",  "Paul",  "Carol", "Victor"};
static const char* const kLast[] = {"Chen",  "Lin",    "Huang",   "Chang",  "Lee",    "Wang",  "Wu",      "Liu",
                                    "Tsai",  "Yang",   "Hsu",     "Cheng",  "Hsieh",  "Kuo",   "Hung",    "Tseng",
                                    "Smith", "Miller", "Johnson", "Brown",  "Taylor", "Clark", "Walker",  "Young",
                                    "Allen", "King",   "Wright",  "Turner", "Parker", "Evans", "Edwards", "Collins"};
enum { kFirstCount = sizeof kFirst / sizeof kFirst[0], kLastCount = sizeof kLast / sizeof kLast[0] };

static void PutString(uint8_t* field, size_t max, const char* text) {
  size_t n = strlen(text);
  if (n > max) n = max;
  field[0] = (uint8_t)n;
  memcpy(field + 1, text, n);
}

/* The step index of |level| in the table, or -1 below it. */
static int StepOf(uint16_t level) {
  for (int i = 0; i < kStepCount; ++i) {
    if (kSteps[i].level == level) return i;
  }
  return -1;
}

static void MakeUser(uint8_t* r, uint32_t index, int first_night) {
  memset(r, 0, kUserSize);
  char name[64];
  /* Names of 6 to 35 characters; the number keeps them apart. */
  snprintf(name, sizeof name, "%s %s-%s %u", kFirst[Below(kFirstCount)], kLast[Below(kLastCount)],
           kFirst[Below(kFirstCount)], (unsigned)index);
  PutString(r + kName, kNameMax, name);
  char date[16];
  snprintf(date, sizeof date, "%02u-%02u-%02u", (unsigned)(1 + Below(12)), (unsigned)(1 + Below(28)),
           (unsigned)((95 + Below(11)) % 100));
  PutString(r + kLastDate, 8, date);

  /* Activity is skewed low, as on a board: many light users, a few heavy ones. */
  const uint32_t a = Below(100);
  const uint32_t activity = a * a * a / 1000;  /* 0..970 */
  StoreU16(r + kMessagesPosted, (uint16_t)(activity * (20 + Below(80)) / 100));
  StoreU32(r + kCalls, 1 + activity * (50 + Below(100)) / 100);
  StoreU32(r + kUploads, activity * Below(30) / 100);
  StoreU32(r + kDownloads, activity * (10 + Below(150)) / 100);
  StoreU32(r + kUploadKb, activity * Below(3000));
  StoreU32(r + kDownloadKb, activity * Below(9000));
  StoreU32(r + kCredit, Below(50));

  const uint16_t level = BenchLevel(BenchScore(r));
  uint16_t security = level;
  if (first_night) {
    const int step = StepOf(level);
    const int lower = (index % 2 == 0 || step + 1 >= kStepCount);
    security = lower ? (step > 0 ? kSteps[step - 1].level : (uint16_t)kMinSecurity) : kSteps[step + 1].level;
  }
  StoreU16(r + kSecurity, security);
}

static void WriteUsers(const char* dir, uint32_t users, int first_night) {
  FILE* f = OpenOut(dir, "USERS.BBS");
  uint8_t record[kUserSize];
  for (uint32_t i = 0; i < users; ++i) {
    MakeUser(record, i, first_night);
    fwrite(record, 1, sizeof record, f);
  }
  CloseOut(f, "USERS.BBS");
}

static const char kLetters[] = "ABCDEFG";
static const char* const kStatNames[] = {"messages posted", "calls",    "uploads", "downloads",
                                         "kilobytes up",    "kilobytes down", "credit"};

static void WriteControlFile(const char* dir) {
  FILE* f = OpenOut(dir, "VELOK.CTL");
  fprintf(f, "; Benchmark board.\n");
  fprintf(f, "LogFile VELOK.LOG\nUserBbsPath .\nListFile VELOK.LST\nReportOnly No\n");
  fprintf(f, "MinSecurity %d\nMaxSecurity %d\n", kMinSecurity, kMaxSecurity);
  fprintf(f, "MessageCredit %d\nCallOnCredit %d\nUploadCredit %d\nDownloadCredit %d\n", kMessageCredit,
          kCallOnCredit, kUploadCredit, kDownloadCredit);
  fprintf(f, "UploadKCredit %d\nDownloadKCredit %d\nLoginDayCredit 0\nSysOpCredit %d\nBaseCredit %d\n",
          kUploadKCredit, kDownloadKCredit, kSysOpCredit, kBaseCredit);
  fprintf(f, "ProtectFlag A1\n");
  for (int i = 0; i < kStepCount; ++i) fprintf(f, "Security %u %ld\n", kSteps[i].level, (long)kSteps[i].threshold);
  fprintf(f, "Hidden \"Sysop\"\nHidden \"Co Sysop\"\n");
  fprintf(f, "MailFromName \"%s\"\nMailFromAka %s\n", kSenderName, kAka);
  fprintf(f, "UpSecurityJAM mail/UP\nDownSecurityJAM mail/DOWN\n");
  fprintf(f, "UpSecurityFile templates/UP.TPL\nDownSecurityFile templates/DOWN.TPL\n");
  fprintf(f, "ReportFile templates/USER.TPL\nANSIReportFile templates/USER.TPL\n");
  for (int i = 0; i < 7; ++i) fprintf(f, "SortFile templates/TOP%c.TPL TOP%c.BBS\n", kLetters[i], kLetters[i]);
  CloseOut(f, "VELOK.CTL");
}

/* A bulletin of 99 places for ranking |letter|: the place, the name, the
 * statistic and the level, each in its own width and alignment. */
static void WriteBulletin(const char* dir, int i) {
  const char letter = kLetters[i];
  char name[32];
  snprintf(name, sizeof name, "templates/TOP%c.TPL", letter);
  FILE* f = OpenOut(dir, name);
  fprintf(f, "  The 99 highest %s of %%2, %%0 %%1\n\n", kStatNames[i]);
  for (int place = 1; place <= 99; ++place) {
    fprintf(f, "  %02d. #30$<%%%c%02dN #12$>%%%c%02d%c #05$=%%%c%02dS#00\n", place, letter, place, letter, place,
            letter, letter, place);
  }
  fprintf(f, "\n  Made by %%2\n");
  CloseOut(f, name);
}

static void WriteJamBase(const char* dir, const char* base) {
  char name[64];
  snprintf(name, sizeof name, "mail/%s.jhr", base);
  uint8_t fixed[1024];
  memset(fixed, 0, sizeof fixed);
  memcpy(fixed, "JAM", 4);                  /* signature with its zero byte */
  StoreU32(fixed + 4, 820540800u);           /* DateCreated */
  StoreU32(fixed + 16, 0xFFFFFFFFu);         /* PasswordCrc: none */
  StoreU32(fixed + 20, 1);                   /* BaseMsgNum */
  FILE* f = OpenOut(dir, name);
  fwrite(fixed, 1, sizeof fixed, f);
  CloseOut(f, name);
  /* Empty text and index files, so restoring the board empties them again. */
  snprintf(name, sizeof name, "mail/%s.jdt", base);
  CloseOut(OpenOut(dir, name), name);
  snprintf(name, sizeof name, "mail/%s.jdx", base);
  CloseOut(OpenOut(dir, name), name);
}

int main(int argc, char** argv) {
  if (argc != 4 || (strcmp(argv[3], "quiet") != 0 && strcmp(argv[3], "first") != 0)) {
    fprintf(stderr, "usage: mkboard DIR USERS quiet|first\n");
    return 2;
  }
  const char* dir = argv[1];
  const long users = strtol(argv[2], NULL, 10);
  if (users < 1 || users > 1000000) {
    fprintf(stderr, "mkboard: USERS must be 1..1000000\n");
    return 2;
  }
  char sub[4096];
  MakeDir(dir);
  snprintf(sub, sizeof sub, "%s/templates", dir);
  MakeDir(sub);
  snprintf(sub, sizeof sub, "%s/mail", dir);
  MakeDir(sub);

  WriteUsers(dir, (uint32_t)users, strcmp(argv[3], "first") == 0);
  WriteControlFile(dir);
  CloseOut(OpenOut(dir, "VELOK.LOG"), "VELOK.LOG");
  WriteText(dir, "templates/UP.TPL", kUpTemplate);
  WriteText(dir, "templates/DOWN.TPL", kDownTemplate);
  WriteText(dir, "templates/USER.TPL", "User     : %N\nSecurity : %S\nScore    : %Y\nMade by %2 on %0 %1\n");
  for (int i = 0; i < 7; ++i) WriteBulletin(dir, i);
  WriteJamBase(dir, "UP");
  WriteJamBase(dir, "DOWN");
  return 0;
}
