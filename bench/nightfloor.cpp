/* Two floors of a whole night, in bare system calls, run in a board written
 * by mkboard. Each writes the same bytes as the program where it says so, so
 * a timing against it compares like with like.
 *
 *   nightfloor quiet   the least a quiet night must do: read USERS.BBS once
 *                      (64 records a read), score and rank every user, and
 *                      write the statistics report and the seven bulletins,
 *                      each output truncated as it is opened, as the program
 *                      truncates last night's. Nothing else: no control file,
 *                      no log, no console, no checks. The bulletins take the
 *                      ranked users from memory.
 *   nightfloor first   the night as the program's documents describe it,
 *                      every step a bare system call and nothing more: the
 *                      banner and the control file read, the log with every
 *                      line, each line out before the next, and the console
 *                      with every line, a terminal's each at once, any other
 *                      file's in blocks; the outputs' identity checks; the
 *                      lock that keeps a second night off; the notice
 *                      templates read once before the walk, with a look at
 *                      each base's header file; the walk; per changed user
 *                      the user file's name looked at again (still the file
 *                      the open looked at), the record read again (still
 *                      whole, still the user's) and the 2-byte write-back,
 *                      then the notice: the three JAM files opened and
 *                      checked (one look each, none the user file or the
 *                      control file), byte 0 of the .jhr locked,
 *                      each file's name looked at again (still the file the
 *                      open looked at; the lengths after the lock), the fixed
 *                      header read, the text, the message header, the index
 *                      record and the fixed header written in that order
 *                      (each one call), unlocked and closed; then the report,
 *                      and the bulletins reading their users back from
 *                      USERS.BBS by record number.
 *
 * Under a frozen clock (faketime) "first" leaves every file of the board as
 * the program does, log and console included, and "quiet" writes the same
 * report and bulletins. The settings are the ones mkboard writes into
 * VELOK.CTL (board.h); the templates are read from the board.
 *
 * C++ only for std::sort: the rankings must break ties among equal values as
 * the program's sort does, or the bulletins would name other users. */
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

#include "board.h"

namespace {

bool g_documented = false; /* "first" */

void Die(const char* what) {
  perror(what);
  exit(1);
}

/* ---- output buffers ---------------------------------------------------- */

struct Out {
  int fd;
  char data[64 * 1024];
  size_t size;
};

void Drain(Out* o) {
  size_t at = 0;
  while (at < o->size) {
    const ssize_t n = write(o->fd, o->data + at, o->size - at);
    if (n <= 0) Die("write");
    at += (size_t)n;
  }
  o->size = 0;
}

inline void Put(Out* o, const void* p, size_t n) {
  if (o->size + n > sizeof o->data) Drain(o);
  if (n >= sizeof o->data) {
    size_t at = 0;
    while (at < n) {
      const ssize_t w = write(o->fd, (const char*)p + at, n - at);
      if (w <= 0) Die("write");
      at += (size_t)w;
    }
    return;
  }
  memcpy(o->data + o->size, p, n);
  o->size += n;
}

inline void PutStr(Out* o, const char* s) { Put(o, s, strlen(s)); }

void WriteAll(int fd, const void* p, size_t n) {
  if (write(fd, p, n) != (ssize_t)n) Die("write");
}

/* |v| in decimal at the end of |end|: the first digit (or the sign). */
char* Decimal(char* end, long v) {
  unsigned long u = v < 0 ? 0ul - (unsigned long)v : (unsigned long)v;
  char* p = end;
  do {
    *--p = (char)('0' + u % 10);
    u /= 10;
  } while (u != 0);
  if (v < 0) *--p = '-';
  return p;
}

/* ---- console and log (documented night only) --------------------------- */

int g_log = -1;

/* One line to the log (LF as CR LF) with one write. */
void LogLine(const char* text, size_t n) {
  char buf[1024];
  size_t m = 0;
  while (n > 0) {
    const char* lf = (const char*)memchr(text, '\n', n);
    const size_t piece = lf != NULL ? (size_t)(lf - text) : n;
    memcpy(buf + m, text, piece);
    m += piece;
    if (lf == NULL) break;
    buf[m++] = '\r';
    buf[m++] = '\n';
    text += piece + 1;
    n -= piece + 1;
  }
  WriteAll(g_log, buf, m);
}

void LogLine(const char* text) { LogLine(text, strlen(text)); }

/* Standard output as the program writes it: each line at once on a
 * terminal, else in blocks of 4096 bytes (the C library's buffer), the last
 * one passed on at the end of the night. */
char g_console[4096];
size_t g_console_size = 0;
int g_console_terminal = -1; /* not asked yet */

void FlushConsole(void) {
  if (g_console_size > 0) WriteAll(1, g_console, g_console_size);
  g_console_size = 0;
}

void ConsoleLine(const char* text, size_t n) {
  if (g_console_terminal < 0) g_console_terminal = isatty(1);
  if (g_console_terminal || n >= sizeof g_console) {
    FlushConsole();
    WriteAll(1, text, n);
    return;
  }
  if (g_console_size + n > sizeof g_console) FlushConsole();
  memcpy(g_console + g_console_size, text, n);
  g_console_size += n;
}
void ConsoleLine(const char* text) { ConsoleLine(text, strlen(text)); }

/* Console first or log first, as the program writes that message. */
void Both(int log_first, const char* text, size_t n) {
  if (log_first) {
    LogLine(text, n);
    ConsoleLine(text, n);
  } else {
    ConsoleLine(text, n);
    LogLine(text, n);
  }
}
void Both(int log_first, const char* text) { Both(log_first, text, strlen(text)); }

/* ---- the clock --------------------------------------------------------- */

/* The local time, converted once per second. */
struct tm LocalNow(void) {
  static time_t last = (time_t)-1;
  static struct tm tm;
  const time_t now = time(NULL);
  if (now != last) {
    localtime_r(&now, &tm);
    last = now;
  }
  return tm;
}

/* The local wall-clock time counted as seconds since 1970 as if it were
 * UTC: timegm's arithmetic (days from the civil date) without its call. */
uint32_t WallClockSeconds(void) {
  const struct tm tm = LocalNow();
  int64_t y = (int64_t)tm.tm_year + 1900;
  const int64_t m = tm.tm_mon + 1;
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + tm.tm_mday - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const int64_t days = era * 146097 + doe - 719468;
  return (uint32_t)(uint64_t)(days * 86400 + tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec);
}

size_t DateText(char* to, size_t room, const struct tm* tm) { return strftime(to, room, "%b %d %Y", tm); }
size_t TimeText(char* to, size_t room, const struct tm* tm) { return strftime(to, room, "%H:%M:%S", tm); }

/* ---- CRCs -------------------------------------------------------------- */

uint32_t g_crc_table[256];

void MakeCrcTable(void) {
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    g_crc_table[n] = c;
  }
}

uint32_t CrcRegister(const uint8_t* p, size_t n, int fold) {
  uint32_t reg = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    uint8_t c = p[i];
    if (fold && c >= 'A' && c <= 'Z') c = (uint8_t)(c + 0x20);
    reg = g_crc_table[(reg ^ c) & 0xFFu] ^ (reg >> 8);
  }
  return reg;
}

/* ---- a user ------------------------------------------------------------ */

struct User {
  uint32_t record;
  char name[kNameMax + 1];
  uint8_t name_len;
  uint16_t security;
  int32_t stat[7]; /* A..G */
  int32_t score;
};

void Decode(const uint8_t* r, uint32_t record, User* u) {
  u->record = record;
  size_t n = r[kName] < (size_t)kNameMax ? r[kName] : (size_t)kNameMax;
  const void* zero = memchr(r + kName + 1, 0, n);
  if (zero != NULL) n = (size_t)((const uint8_t*)zero - (r + kName + 1));
  memcpy(u->name, r + kName + 1, n);
  u->name[n] = '\0';
  u->name_len = (uint8_t)n;
  u->security = LoadU16(r + kSecurity);
  u->stat[0] = LoadU16(r + kMessagesPosted);
  u->stat[1] = (int32_t)LoadU32(r + kCalls);
  u->stat[2] = (int32_t)LoadU32(r + kUploads);
  u->stat[3] = (int32_t)LoadU32(r + kDownloads);
  u->stat[4] = (int32_t)LoadU32(r + kUploadKb);
  u->stat[5] = (int32_t)LoadU32(r + kDownloadKb);
  u->stat[6] = (int32_t)LoadU32(r + kCredit);
  u->score = BenchScore(r);
}

/* ---- the rankings: seven tables of 100 places and an overflow slot ----- */

struct Entry {
  uint32_t record;
  int32_t value;
  User user; /* the quiet floor keeps the ranked users here */
};

Entry g_tables[7][101];
int g_ranked = 0;
bool g_overflowed = false;

bool Higher(const Entry& a, const Entry& b) { return a.value > b.value; }

const char* const kHidden[] = {"Sysop", "Co Sysop"};

uint8_t Fold(uint8_t c) { return (c >= 'a' && c <= 'z') ? (uint8_t)(c - 0x20) : c; }

bool IsHidden(const User* u) {
  for (const char* h : kHidden) {
    const size_t n = strlen(h);
    if (n != u->name_len) continue;
    size_t i = 0;
    while (i < n && Fold((uint8_t)h[i]) == Fold((uint8_t)u->name[i])) ++i;
    if (i == n) return true;
  }
  return false;
}

void Rank(const User* u) {
  if (IsHidden(u)) return;
  for (int t = 0; t < 7; ++t) {
    Entry* table = g_tables[t];
    const int32_t value = u->stat[t];
    /* Once the tables are full and in order, a value not above the 100th
     * stays out (the overflow slot is never read again). */
    if (g_overflowed && value <= table[99].value) continue;
    Entry e;
    e.record = u->record;
    e.value = value;
    if (!g_documented) e.user = *u;
    if (g_ranked < 100) {
      table[g_ranked] = e;
    } else if (!g_overflowed) {
      table[100] = e;
      std::sort(table, table + 101, Higher);
    } else {
      Entry* at = std::upper_bound(table, table + 100, e, Higher);
      std::move_backward(at, table + 100, table + 101);
      *at = e;
    }
  }
  if (g_ranked < 100) {
    ++g_ranked;
  } else {
    g_overflowed = true;
  }
}

void SortTables(void) {
  if (g_overflowed) return;
  for (int t = 0; t < 7; ++t) std::sort(g_tables[t], g_tables[t] + g_ranked, Higher);
}

/* ---- the template language --------------------------------------------- */

struct Format {
  int width;
  int align; /* 0 left, 1 right, 2 centre */
};
Format g_format = {0, 0};

/* A value through the field format. */
void PutValue(Out* o, const char* v, size_t n) {
  const void* zero = memchr(v, 0, n);
  if (zero != NULL) n = (size_t)((const char*)zero - v);
  if (g_format.width <= 0) {
    Put(o, v, n);
    return;
  }
  const size_t w = (size_t)g_format.width;
  if (n >= w) {
    Put(o, v, w);
    return;
  }
  static const char kBlanks[100] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                    ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                    ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                    ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                    ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                    ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  const size_t pad = w - n;
  const size_t left = g_format.align == 1 ? pad : g_format.align == 2 ? pad / 2 : 0;
  Put(o, kBlanks, left);
  Put(o, v, n);
  Put(o, kBlanks, pad - left);
}

size_t DecimalText(char* to, long v) {
  char digits[24];
  char* end = digits + sizeof digits;
  char* p = Decimal(end, v);
  memcpy(to, p, (size_t)(end - p));
  return (size_t)(end - p);
}

int IsDigitC(int c) { return c >= '0' && c <= '9'; }

/* The field text of a user: N name, S level, A..G the statistics. */
size_t FieldText(char* to, const User* u, char field) {
  if (field == 'N') {
    memcpy(to, u->name, u->name_len);
    return u->name_len;
  }
  char digits[24];
  char* end = digits + sizeof digits;
  char* p = Decimal(end, field == 'S' ? (long)u->security : (long)u->stat[field - 'A']);
  memcpy(to, p, (size_t)(end - p));
  return (size_t)(end - p);
}

int g_users_fd = -1;
User g_last;
bool g_have_last = false;

/* The user at |place| of ranking |letter|: from memory (quiet), or read back
 * from USERS.BBS, the record read last serving the next codes (documented). */
const User* RankedUser(char letter, int place) {
  if (place < 1 || place > g_ranked) return NULL;
  const Entry* e = &g_tables[letter - 'A'][place - 1];
  if (!g_documented) return &e->user;
  if (g_have_last && g_last.record == e->record) return &g_last;
  g_have_last = false;
  uint8_t r[kUserSize];
  if (pread(g_users_fd, r, sizeof r, (off_t)e->record * kUserSize) != (ssize_t)sizeof r) return NULL;
  Decode(r, e->record, &g_last);
  g_have_last = true;
  return &g_last;
}

/* What a template's own codes need beyond the shared ones. */
struct Notice {
  const User* user;
  unsigned old_level;
};

/* Expands |t| (|n| bytes) into |o|: a bulletin when |notice| is NULL, else a
 * notice body (line feeds as CR, the user's macros). The template ending
 * inside a code copies what was read of it. */
void Expand(const uint8_t* t, size_t n, Out* o, const Notice* notice) {
  size_t i = 0;
  char value[64];
#define NEXT() (i < n ? (int)t[i++] : -1)
#define LIT(c)                                       \
  do {                                               \
    char lit_ = (char)(c);                           \
    if (notice != NULL && lit_ == '\n') lit_ = '\r'; \
    Put(o, &lit_, 1);                                \
  } while (0)
  for (;;) {
    /* Literal text up to the next byte that may begin a code, as one run. */
    size_t run = i;
    while (run < n && t[run] != '#' && t[run] != '$' && t[run] != '%') ++run;
    if (run > i) {
      if (o->size + (run - i) > sizeof o->data) Drain(o);
      char* to = o->data + o->size;
      memcpy(to, t + i, run - i);
      if (notice != NULL) {
        for (char* p = (char*)memchr(to, '\n', run - i); p != NULL;
             p = (char*)memchr(p + 1, '\n', (size_t)(to + (run - i) - (p + 1)))) {
          *p = '\r';
        }
      }
      o->size += run - i;
      i = run;
    }
    const int c = NEXT();
    if (c < 0) return;
    if (c == '#') {
      const int d1 = NEXT();
      if (d1 < 0) {
        LIT('#');
        return;
      }
      if (!IsDigitC(d1)) {
        LIT('#');
        LIT(d1);
        continue;
      }
      const int d2 = NEXT();
      if (d2 < 0) {
        LIT('#');
        LIT(d1);
        return;
      }
      if (!IsDigitC(d2)) {
        LIT('#');
        LIT(d1);
        LIT(d2);
        continue;
      }
      g_format.width = (d1 - '0') * 10 + (d2 - '0');
    } else if (c == '$') {
      const int a = NEXT();
      if (a < 0) {
        LIT('$');
        return;
      }
      if (a == '<')
        g_format.align = 0;
      else if (a == '>')
        g_format.align = 1;
      else if (a == '=')
        g_format.align = 2;
      else {
        LIT('$');
        LIT(a);
      }
    } else if (c == '%') {
      const int x = NEXT();
      if (x < 0) {
        LIT('%');
        return;
      }
      const char code = (char)Fold((uint8_t)x);
      if (code == '0' || code == '1') {
        const struct tm now = LocalNow();
        const size_t len = code == '0' ? DateText(value, sizeof value, &now) : TimeText(value, sizeof value, &now);
        PutValue(o, value, len);
        continue;
      }
      if (code == '2') {
        PutValue(o, kProgramId, strlen(kProgramId));
        continue;
      }
      if (notice != NULL) {
        const User* u = notice->user;
        size_t len = 0;
        bool macro = true;
        switch (code) {
          case 'O': len = DecimalText(value, notice->old_level); break;
          case 'Y': len = DecimalText(value, u->score); break;
          case 'Z':
            len = strlen(kSenderName);
            memcpy(value, kSenderName, len);
            break;
          case 'N':
          case 'S':
          case 'A':
          case 'B':
          case 'C':
          case 'D':
          case 'E':
          case 'F':
          case 'G': len = FieldText(value, u, code); break;
          default: macro = false; break;
        }
        if (macro) {
          PutValue(o, value, len);
          continue;
        }
      }
      if (x == '%' || x == '#' || x == '$') {
        LIT(x);
        continue;
      }
      if (notice != NULL || code < 'A' || code > 'G') {
        LIT('%');
        LIT(x);
        continue;
      }
      const int d1 = NEXT();
      if (d1 < 0) {
        LIT('%');
        LIT(x);
        return;
      }
      if (!IsDigitC(d1)) {
        LIT('%');
        LIT(x);
        LIT(d1);
        continue;
      }
      const int d2 = NEXT();
      if (d2 < 0) {
        LIT('%');
        LIT(x);
        LIT(d1);
        return;
      }
      if (!IsDigitC(d2)) {
        LIT('%');
        LIT(x);
        LIT(d1);
        LIT(d2);
        continue;
      }
      const int f = NEXT();
      if (f < 0) {
        LIT('%');
        LIT(x);
        LIT(d1);
        LIT(d2);
        return;
      }
      const char field = (char)Fold((uint8_t)f);
      if (strchr("NSABCDEFG", field) == NULL || field == '\0') {
        LIT('%');
        LIT(x);
        LIT(d1);
        LIT(d2);
        LIT(f);
        continue;
      }
      const User* u = RankedUser(code, (d1 - '0') * 10 + (d2 - '0'));
      PutValue(o, value, u != NULL ? FieldText(value, u, field) : 0);
    } else {
      LIT(c);
    }
  }
#undef NEXT
#undef LIT
}

/* Reads the file |fd| to a short read into |buf| (|room| bytes): its length. */
size_t ReadToShort(int fd, uint8_t* buf, size_t room) {
  size_t got = 0;
  while (got < room) {
    const size_t want = room - got;
    const ssize_t n = read(fd, buf + got, want);
    if (n < 0) Die("read");
    got += (size_t)n;
    if ((size_t)n < want) break;
  }
  return got;
}

/* The user file and the control file as their opens looked at them. */
struct stat g_users_st, g_ctl_st;

bool SameFile(const struct stat* a, const struct stat* b) { return a->st_ino == b->st_ino && a->st_dev == b->st_dev; }

/* Opens an input as the program does: without waiting, a regular file only,
 * the look that checks it kept in |st| when given. */
int OpenInput(const char* path, int flags, struct stat* st = NULL) {
  const int fd = open(path, flags | O_NONBLOCK, 0666);
  if (fd < 0) Die(path);
  struct stat own;
  if (st == NULL) st = &own;
  if (fstat(fd, st) != 0 || !S_ISREG(st->st_mode)) Die(path);
  return fd;
}

/* ---- the report -------------------------------------------------------- */

Out g_report;
char g_rule[128];
size_t g_rule_size = 0;

void MakeRule(void) {
  g_rule[g_rule_size++] = ' ';
  for (int i = 0; i < 39; ++i) {
    g_rule[g_rule_size++] = '\xA2';
    g_rule[g_rule_size++] = '\x77';
  }
  g_rule[g_rule_size++] = '\r';
  g_rule[g_rule_size++] = '\n';
}

void PutRule(Out* o) { Put(o, g_rule, g_rule_size); }

void PutRight(Out* o, long v, int width) {
  char digits[24];
  char* end = digits + sizeof digits;
  char* p = Decimal(end, v);
  const int n = (int)(end - p);
  if (o->size + 64 > sizeof o->data) Drain(o);
  if (n < width) {
    memset(o->data + o->size, ' ', (size_t)(width - n));
    o->size += (size_t)(width - n);
  }
  memcpy(o->data + o->size, p, (size_t)n);
  o->size += (size_t)n;
}

void ReportHead(Out* o) {
  PutRule(o);
  PutStr(o, "  Velokeeper \xB2\xCE\xAD\x70\xB8\xEA\xAE\xC6\xAA\xED\r\n");
  const struct tm now = LocalNow();
  char text[64];
  PutStr(o, "  \xBB\x73\xAA\xED\xA4\xE9\xB4\xC1 : ");
  Put(o, text, DateText(text, sizeof text, &now));
  PutStr(o, " ");
  Put(o, text, TimeText(text, sizeof text, &now));
  PutStr(o, "\r\n");
  PutStr(o, "  \xB3\xCC\xB0\xAA\xB5\xA5\xAF\xC5 : ");
  PutRight(o, kMaxSecurity, 5);
  PutStr(o, "         \xB3\xCC\xA7\x43\xB5\xA5\xAF\xC5 : ");
  PutRight(o, kMinSecurity, 5);
  PutStr(o, "\r\n");
  PutStr(o, "  \xA5\xBB\xAA\xED\xA5\xD1 ");
  PutStr(o, kProgramId);
  PutStr(o, " \xB2\xA3\xA5\xCD\r\n");
  PutRule(o);
}

/* One user's block, written straight into the buffer. */
char* Lit(char* at, const char* s, size_t n) {
  memcpy(at, s, n);
  return at + n;
}
#define LIT_AT(at, s) Lit(at, s, sizeof s - 1)

char* Right(char* at, long v, int width) {
  char digits[24];
  char* end = digits + sizeof digits;
  char* p = Decimal(end, v);
  const int n = (int)(end - p);
  if (n < width) {
    memset(at, ' ', (size_t)(width - n));
    at += width - n;
  }
  return Lit(at, p, (size_t)n);
}

void ReportBlock(Out* o, const User* u) {
  if (o->size + 1024 > sizeof o->data) Drain(o);
  char* at = o->data + o->size;
  at = LIT_AT(at, " \xA8\xCF\xA5\xCE\xAA\xCC\xA9\x6D\xA6\x57 : ");
  at = Lit(at, u->name, u->name_len);
  memset(at, ' ', (size_t)(40 - u->name_len));
  at += 40 - u->name_len;
  at = LIT_AT(at, "    \xB5\xA5\xAF\xC5 : ");
  at = Right(at, u->security, 5);
  at = LIT_AT(at, "\r\n \xBC\x67\xAB\x48\xA6\xB8\xBC\xC6 : ");
  at = Right(at, u->stat[0], 10);
  at = LIT_AT(at, "      \xA4\x57\xBD\x75\xA6\xB8\xBC\xC6 : ");
  at = Right(at, u->stat[1], 10);
  at = LIT_AT(at, "     \xA4\x57\xB6\xC7\xA6\xB8\xBC\xC6 : ");
  at = Right(at, u->stat[2], 10);
  at = LIT_AT(at, "\r\n \xA4\x55\xB6\xC7\xA6\xB8\xBC\xC6 : ");
  at = Right(at, u->stat[3], 10);
  at = LIT_AT(at, "      \xA4\x57\xB6\xC7\xA2\xD9\xBC\xC6 : ");
  at = Right(at, u->stat[4], 10);
  at = LIT_AT(at, "     \xA4\x55\xB6\xC7\xA2\xD9\xBC\xC6 : ");
  at = Right(at, u->stat[5], 10);
  at = LIT_AT(at, "\r\n \xAF\xB8\xAA\xF8\xA5\x5B\xC5\x76 : ");
  at = Right(at, (long)(int32_t)((uint32_t)u->stat[6] - (uint32_t)kBaseCredit), 10);
  at = LIT_AT(at, "      \xC1\x60\xA5\x5B\xC5\x76\xBC\xC6 : ");
  at = Right(at, u->score, 10);
  at = LIT_AT(at, "\r\n");
  at = Lit(at, g_rule, g_rule_size);
  o->size = (size_t)(at - o->data);
}

/* ---- the documented night's checks ------------------------------------- */

const char* const kBaseFiles[] = {"mail/UP.jhr",   "mail/UP.jdt",   "mail/UP.jdx",   "mail/UP.jlr",
                                  "mail/DOWN.jhr", "mail/DOWN.jdt", "mail/DOWN.jdx", "mail/DOWN.jlr"};

/* An output is never a file the night reads or a base file: the output and
 * every base file are looked up before the output is opened. */
void CheckOutput(const char* path) {
  struct stat st;
  (void)stat(path, &st);
  for (const char* f : kBaseFiles) (void)stat(f, &st);
}

/* The documented night opens an output without cutting it, asks the open
 * file which it is (so a name switched to a link meanwhile is caught), and
 * only then empties it; the bare floor opens it cut. */
int OpenOutput(const char* path) {
  if (!g_documented) return open(path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  const int fd = open(path, O_WRONLY | O_CREAT, 0666);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) Die(path);
  if (st.st_size != 0 && ftruncate(fd, 0) != 0) Die(path);
  return fd;
}

/* ---- a notice ---------------------------------------------------------- */

int Lock(int fd, short type) {
  struct flock lk;
  memset(&lk, 0, sizeof lk);
  lk.l_type = type;
  lk.l_whence = SEEK_SET;
  lk.l_start = 0;
  lk.l_len = 1;
  return fcntl(fd, F_OFD_SETLK, &lk);
}

void Subfield(Out* b, uint16_t id, const void* data, size_t n) {
  uint8_t head[8];
  StoreU16(head, id);
  StoreU16(head + 2, 0);
  StoreU32(head + 4, (uint32_t)n);
  Put(b, head, sizeof head);
  Put(b, data, n);
}

Out g_text, g_header;
uint8_t g_template[32 * 1024];
/* The two notice templates, read once before the walk. */
uint8_t g_notice_template[2][32 * 1024];
size_t g_notice_template_size[2];

/* Before the walk, once a night: each direction's template read whole in
 * text mode, its base's header file looked at (a regular file, its JAM
 * signature), and the list of users online looked for. */
void CheckNoticeDirections(void) {
  static const char* const kTemplates[2] = {"templates/UP.TPL", "templates/DOWN.TPL"};
  for (int d = 0; d < 2; ++d) {
    struct stat st;
    if (stat(kTemplates[d], &st) != 0 || !S_ISREG(st.st_mode)) Die(kTemplates[d]);
    const int tpl = OpenInput(kTemplates[d], O_RDONLY);
    size_t size = ReadToShort(tpl, g_notice_template[d], sizeof g_notice_template[d]);
    close(tpl);
    /* Text mode: every CR dropped, Ctrl-Z ends the template. */
    size_t kept = 0;
    for (size_t i = 0; i < size && g_notice_template[d][i] != 0x1A; ++i) {
      if (g_notice_template[d][i] != '\r') g_notice_template[d][kept++] = g_notice_template[d][i];
    }
    g_notice_template_size[d] = kept;
    const char* header = kBaseFiles[d * 4];
    if (stat(header, &st) != 0 || !S_ISREG(st.st_mode)) Die(header);
    const int hdr = open(header, O_RDONLY);
    char signature[4];
    if (hdr < 0 || read(hdr, signature, 4) != 4 || memcmp(signature, "JAM", 4) != 0) Die(header);
    close(hdr);
  }
  struct stat online;
  if (stat("USERON.BBS", &online) == 0) Die("USERON.BBS");
}

void PostNotice(const User* u, unsigned old_level) {
  const int lowered = u->security < old_level;

  g_text.size = 0;
  const Notice notice = {u, old_level};
  Expand(g_notice_template[lowered], g_notice_template_size[lowered], &g_text, &notice);
  PutStr(&g_text, kTearLine);
  PutStr(&g_text, kOriginLine);

  const uint32_t written = WallClockSeconds();
  uint8_t stamp[4];
  StoreU32(stamp, written);
  const uint32_t serial = ~CrcRegister((const uint8_t*)g_text.data, g_text.size, 0) ^ ~CrcRegister(stamp, 4, 0);
  char msgid[64];
  int msgid_len = (int)strlen(kAka);
  memcpy(msgid, kAka, (size_t)msgid_len);
  msgid[msgid_len++] = ' ';
  char hex[8];
  int digits = 0;
  uint32_t v = serial;
  do {
    hex[digits++] = "0123456789abcdef"[v & 15u];
    v >>= 4;
  } while (v != 0);
  while (digits > 0) msgid[msgid_len++] = hex[--digits];

  g_header.size = 76;
  memset(g_header.data, 0, 76);
  Subfield(&g_header, 2, kSenderName, strlen(kSenderName));
  Subfield(&g_header, 0, kAka, strlen(kAka));
  Subfield(&g_header, 3, u->name, u->name_len);
  Subfield(&g_header, 1, kAka, strlen(kAka));
  Subfield(&g_header, 4, msgid, (size_t)msgid_len);
  Subfield(&g_header, 6, kSubject, sizeof kSubject);
  Subfield(&g_header, 7, kProgramId, strlen(kProgramId));

  const char* const* files = lowered ? kBaseFiles + 4 : kBaseFiles;
  struct stat opened[3];
  const int hdr = OpenInput(files[0], O_RDWR, &opened[0]);
  const int txt = OpenInput(files[1], O_WRONLY | O_APPEND, &opened[1]);
  const int idx = OpenInput(files[2], O_WRONLY | O_APPEND, &opened[2]);
  /* No base file is the user file or the control file (a name switched to a
   * link during the night): the open's look says which file it is. */
  for (int i = 0; i < 3; ++i) {
    if (SameFile(&opened[i], &g_users_st) || SameFile(&opened[i], &g_ctl_st)) Die(files[i]);
  }
  if (Lock(hdr, F_WRLCK) != 0) Die("lock");

  /* Each file is still the one its name gives (a packer may have renamed
   * new files over them): the name looked at once, against the identity the
   * open's look took, which gives the lengths after the lock as well. */
  struct stat hs, ts, xs;
  if (stat(files[0], &hs) != 0 || hs.st_ino != opened[0].st_ino || hs.st_dev != opened[0].st_dev) Die("replaced");
  if (stat(files[1], &ts) != 0 || ts.st_ino != opened[1].st_ino || ts.st_dev != opened[1].st_dev) Die("replaced");
  if (stat(files[2], &xs) != 0 || xs.st_ino != opened[2].st_ino || xs.st_dev != opened[2].st_dev) Die("replaced");
  uint8_t fixed[1024];
  if (pread(hdr, fixed, sizeof fixed, 0) != (ssize_t)sizeof fixed || memcmp(fixed, "JAM", 4) != 0) Die("fixed header");

  uint8_t* h = (uint8_t*)g_header.data;
  memcpy(h, "JAM", 4);
  StoreU16(h + 4, 1);
  StoreU32(h + 8, (uint32_t)(g_header.size - 76));
  StoreU32(h + 16, CrcRegister((const uint8_t*)msgid, (size_t)msgid_len, 1));
  StoreU32(h + 20, 0xFFFFFFFFu); /* ReplyCRC: none */
  StoreU32(h + 68, 0xFFFFFFFFu); /* PasswordCRC: none */
  StoreU32(h + 36, written);
  StoreU32(h + 48, (uint32_t)(xs.st_size / 8) + LoadU32(fixed + 20));
  StoreU32(h + 52, 0x00800005u);
  StoreU32(h + 60, (uint32_t)ts.st_size);
  StoreU32(h + 64, (uint32_t)g_text.size);
  uint8_t index[8];
  StoreU32(index, CrcRegister((const uint8_t*)u->name, u->name_len, 1));
  StoreU32(index + 4, (uint32_t)hs.st_size);
  StoreU32(fixed + 8, LoadU32(fixed + 8) + 1u);
  StoreU32(fixed + 12, LoadU32(fixed + 12) + 1u);

  /* The crash-safe order: text, message header, index record, fixed header. */
  WriteAll(txt, g_text.data, g_text.size);
  if (pwrite(hdr, g_header.data, g_header.size, hs.st_size) != (ssize_t)g_header.size) Die("write header");
  WriteAll(idx, index, sizeof index);
  if (pwrite(hdr, fixed, sizeof fixed, 0) != (ssize_t)sizeof fixed) Die("write fixed header");
  close(txt);
  close(idx);
  if (Lock(hdr, F_UNLCK) != 0) Die("unlock");
  close(hdr);
  if (lowered) {
    Both(1, "    Post Message in 'mail/DOWN'.\n", sizeof "    Post Message in 'mail/DOWN'.\n" - 1);
  } else {
    Both(1, "    Post Message in 'mail/UP'.\n", sizeof "    Post Message in 'mail/UP'.\n" - 1);
  }
}

/* ---- the night --------------------------------------------------------- */

uint8_t g_block[64 * kUserSize];
volatile sig_atomic_t g_stop = 0;
void OnStop(int) { g_stop = 1; }
Out g_bulletin;

void Bulletins(void) {
  for (int i = 0; i < 7; ++i) {
    char tpl_path[32], out_path[32];
    snprintf(tpl_path, sizeof tpl_path, "templates/TOP%c.TPL", 'A' + i);
    snprintf(out_path, sizeof out_path, "TOP%c.BBS", 'A' + i);
    const int in = g_documented ? OpenInput(tpl_path, O_RDONLY) : open(tpl_path, O_RDONLY);
    if (in < 0) Die(tpl_path);
    if (g_documented) CheckOutput(out_path);
    g_bulletin.fd = OpenOutput(out_path);
    if (g_bulletin.fd < 0) Die(out_path);
    if (g_documented) {
      char line[128];
      snprintf(line, sizeof line, " \xFE Generate %s from %s.\n", out_path, tpl_path);
      Both(0, line);
    }
    const size_t n = ReadToShort(in, g_template, sizeof g_template);
    close(in);
    g_bulletin.size = 0;
    Expand(g_template, n, &g_bulletin, NULL);
    Drain(&g_bulletin);
    if (close(g_bulletin.fd) != 0) Die(out_path);
  }
}

void Night(void) {
  char line[256];
  if (g_documented) {
    ConsoleLine("VELOK " VELOK_VERSION ", Velokeeper\n");
    ConsoleLine("             Copyright (C) The Velokeeper authors\n");
    ConsoleLine(" \xFE Reading control file [VELOK.CTL].\n");
    const int ctl = OpenInput("VELOK.CTL", O_RDONLY, &g_ctl_st);
    static uint8_t ctl_text[64 * 1024];
    ReadToShort(ctl, ctl_text, sizeof ctl_text);
    g_log = open("VELOK.LOG", O_WRONLY | O_CREAT | O_APPEND, 0666);
    struct stat log_st; /* which file the log opened, before a line goes in */
    if (g_log < 0 || fstat(g_log, &log_st) != 0) Die("VELOK.LOG");
    const struct tm now = LocalNow();
    char date[64];
    strftime(date, sizeof date, "%a %b %d %H:%M:%S %Y", &now);
    snprintf(line, sizeof line, " ------ %s ------\n", date);
    LogLine(line);
    LogLine(" \xFE VELOK " VELOK_VERSION " fire up.\n");
    close(ctl);
    Both(0, " \xFE Open RemoteAccess database file [./USERS.BBS].\n");
  }
  /* The open's look at the user file gives its identity, which it keeps
   * while open. */
  g_users_fd = g_documented ? OpenInput("USERS.BBS", O_RDWR, &g_users_st) : open("USERS.BBS", O_RDONLY);
  if (g_users_fd < 0) Die("USERS.BBS");
  if (g_documented) {
    /* One night at a time: a lock on a byte no record reaches. The stop
     * signals finish the user in hand. */
    struct flock lk;
    memset(&lk, 0, sizeof lk);
    lk.l_type = F_WRLCK;
    lk.l_whence = SEEK_SET;
    lk.l_start = (off_t)1 << 40;
    lk.l_len = 1;
    if (fcntl(g_users_fd, F_OFD_SETLK, &lk) != 0) Die("another night");
    struct sigaction stop;
    memset(&stop, 0, sizeof stop);
    stop.sa_handler = OnStop;
    sigaction(SIGINT, &stop, NULL);
    sigaction(SIGTERM, &stop, NULL);
    sigaction(SIGHUP, &stop, NULL);
    CheckNoticeDirections();
  }
  if (g_documented) CheckOutput("VELOK.LST");
  g_report.fd = OpenOutput("VELOK.LST");
  if (g_report.fd < 0) Die("VELOK.LST");
  ReportHead(&g_report);
  if (g_documented) Both(0, " \xFE Processing....\n");

  uint32_t record = 0;
  for (;;) {
    const size_t got = ReadToShort(g_users_fd, g_block, sizeof g_block);
    for (size_t r = 0; r + kUserSize <= got; r += kUserSize, ++record) {
      const uint8_t* rec = g_block + r;
      User u;
      Decode(rec, record, &u);
      const uint16_t old_level = u.security;
      if (old_level >= kMinSecurity && old_level <= kMaxSecurity && (rec[kFlags] & 1u) == 0) {
        const uint16_t new_level = BenchLevel(u.score);
        if (new_level != old_level) {
          /* "    User : %-35s security %u %sto %u.\n" */
          char* end = line;
          end = LIT_AT(end, "    User : ");
          end = Lit(end, u.name, u.name_len);
          if (u.name_len < 35) {
            memset(end, ' ', (size_t)(35 - u.name_len));
            end += 35 - u.name_len;
          }
          end = LIT_AT(end, " security ");
          end = Right(end, old_level, 0);
          end = new_level > old_level ? LIT_AT(end, " upto ") : LIT_AT(end, " downto ");
          end = Right(end, new_level, 0);
          end = LIT_AT(end, ".\n");
          Both(1, line, (size_t)(end - line));
          u.security = new_level;
          /* The file is still the board's (not replaced by a pack into a
           * new file: one look at the name, against the open's look), and
           * the record is read again: only a record still whole and still
           * this user's (name and level as the walk read them) is written. */
          struct stat named_st;
          if (stat("USERS.BBS", &named_st) != 0 || !SameFile(&named_st, &g_users_st)) {
            Die("USERS.BBS replaced");
          }
          const off_t at = (off_t)record * kUserSize;
          uint8_t now[kUserSize];
          if (pread(g_users_fd, now, sizeof now, at) != (ssize_t)sizeof now) Die("USERS.BBS cut");
          if (memcmp(now + kName, rec + kName, kNameMax + 1) != 0 || memcmp(now + kSecurity, rec + kSecurity, 2) != 0) {
            Die("record changed");
          }
          uint8_t level[2];
          StoreU16(level, new_level);
          if (pwrite(g_users_fd, level, sizeof level, at + kSecurity) != (ssize_t)sizeof level) Die("write level");
          PostNotice(&u, old_level);
        }
      }
      Rank(&u);
      ReportBlock(&g_report, &u);
    }
    if (got < sizeof g_block) break;
  }
  Drain(&g_report);
  if (close(g_report.fd) != 0) Die("VELOK.LST");
  SortTables();
  Bulletins();
  close(g_users_fd);
  if (g_documented) {
    Both(0, " \xFE VELOK " VELOK_VERSION " shutdown.\n\n");
    close(g_log);
    FlushConsole();
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || (strcmp(argv[1], "quiet") != 0 && strcmp(argv[1], "first") != 0)) {
    fprintf(stderr, "usage: nightfloor quiet|first\n");
    return 2;
  }
  g_documented = strcmp(argv[1], "first") == 0;
  MakeCrcTable();
  MakeRule();
  tzset();
  Night();
  return 0;
}
