/* The floor of a first night: the least work, in bare system calls, that
 * changes every user's level and posts each one's notice. Run in a board
 * written by mkboard, it leaves USERS.BBS as the full run does and appends
 * notices of the same lengths to the same bases.
 *
 * Per user: the score and the level, and a 2-byte write of the level in
 * place. Per notice: the text and the subfields composed in memory (no
 * template file is read), then open the three JAM files, take the lock on
 * byte 0 of the .jhr (an open-file-description lock), read the fixed header,
 * write it back with its counters raised, take the three sizes, append the
 * index record, the text and the message header, release the lock and close.
 * The user file is read 64 records at a time. Nothing else is written: no
 * log, no report, no bulletins. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "board.h"

static void Die(const char* what) {
  perror(what);
  exit(1);
}

static uint32_t g_crc_table[256];

static void MakeCrcTable(void) {
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    g_crc_table[n] = c;
  }
}

/* The register after the last byte; |fold| lower-cases A..Z first. */
static uint32_t CrcRegister(const uint8_t* p, size_t n, int fold) {
  uint32_t reg = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    uint8_t c = p[i];
    if (fold && c >= 'A' && c <= 'Z') c = (uint8_t)(c + 0x20);
    reg = g_crc_table[(reg ^ c) & 0xFFu] ^ (reg >> 8);
  }
  return reg;
}

struct Buf {
  uint8_t data[40000];
  size_t size;
};

static void Put(struct Buf* b, const void* p, size_t n) {
  if (b->size + n > sizeof b->data) n = sizeof b->data - b->size;
  memcpy(b->data + b->size, p, n);
  b->size += n;
}
static void PutText(struct Buf* b, const char* s) { Put(b, s, strlen(s)); }

/* The notice body: the template with its codes filled in, LF as CR. */
static void Compose(struct Buf* text, const char* tpl, const char* name, unsigned old_level, unsigned new_level,
                    long score) {
  char number[24];
  for (const char* p = tpl; *p != '\0'; ++p) {
    if (*p == '\n') {
      PutText(text, "\r");
    } else if (*p != '%' || p[1] == '\0') {
      Put(text, p, 1);
    } else {
      switch (*++p) {
        case 'N': PutText(text, name); break;
        case 'O': snprintf(number, sizeof number, "%u", old_level); PutText(text, number); break;
        case 'S': snprintf(number, sizeof number, "%u", new_level); PutText(text, number); break;
        case 'Y': snprintf(number, sizeof number, "%ld", score); PutText(text, number); break;
        case 'Z': PutText(text, kSenderName); break;
        default: Put(text, p - 1, 2); break;
      }
    }
  }
  PutText(text, kTearLine);
  PutText(text, kOriginLine);
}

static void Subfield(struct Buf* b, uint16_t id, const void* data, size_t n) {
  uint8_t head[8];
  StoreU16(head, id);
  StoreU16(head + 2, 0);
  StoreU32(head + 4, (uint32_t)n);
  Put(b, head, sizeof head);
  Put(b, data, n);
}

static int Lock(int fd, short type) {
  struct flock lk;
  memset(&lk, 0, sizeof lk);
  lk.l_type = type;
  lk.l_whence = SEEK_SET;
  lk.l_start = 0;
  lk.l_len = 1;
  return fcntl(fd, F_OFD_SETLK, &lk);
}

static void Post(const char* base, const char* name, const struct Buf* text) {
  /* The date written: local wall-clock time counted as if it were UTC. */
  const time_t now = time(NULL);
  struct tm tm;
  localtime_r(&now, &tm);
  const uint32_t written = (uint32_t)timegm(&tm);
  uint8_t stamp[4];
  StoreU32(stamp, written);
  const uint32_t serial = ~CrcRegister(text->data, text->size, 0) ^ ~CrcRegister(stamp, 4, 0);
  char msgid[64];
  snprintf(msgid, sizeof msgid, "%s %x", kAka, (unsigned)serial);

  static struct Buf header;
  header.size = 76;
  memset(header.data, 0, 76);
  Subfield(&header, 2, kSenderName, strlen(kSenderName));
  Subfield(&header, 0, kAka, strlen(kAka));
  Subfield(&header, 3, name, strlen(name));
  Subfield(&header, 1, kAka, strlen(kAka));
  Subfield(&header, 4, msgid, strlen(msgid));
  Subfield(&header, 6, kSubject, sizeof kSubject);
  Subfield(&header, 7, kProgramId, strlen(kProgramId));

  char path[256];
  snprintf(path, sizeof path, "mail/%s.jhr", base);
  const int hdr = open(path, O_RDWR);
  if (hdr < 0) Die(path);
  snprintf(path, sizeof path, "mail/%s.jdt", base);
  const int txt = open(path, O_WRONLY | O_APPEND | O_CREAT, 0666);
  if (txt < 0) Die(path);
  snprintf(path, sizeof path, "mail/%s.jdx", base);
  const int idx = open(path, O_WRONLY | O_APPEND | O_CREAT, 0666);
  if (idx < 0) Die(path);
  if (Lock(hdr, F_WRLCK) != 0) Die("lock");

  uint8_t fixed[1024];
  if (pread(hdr, fixed, sizeof fixed, 0) != (ssize_t)sizeof fixed || memcmp(fixed, "JAM", 4) != 0) Die("fixed header");
  StoreU32(fixed + 8, LoadU32(fixed + 8) + 1u);
  StoreU32(fixed + 12, LoadU32(fixed + 12) + 1u);
  if (pwrite(hdr, fixed, sizeof fixed, 0) != (ssize_t)sizeof fixed) Die("write fixed header");

  struct stat hs, ts, xs;
  if (fstat(hdr, &hs) != 0 || fstat(txt, &ts) != 0 || fstat(idx, &xs) != 0) Die("fstat");

  uint8_t index[8];
  StoreU32(index, CrcRegister((const uint8_t*)name, strlen(name), 1));
  StoreU32(index + 4, (uint32_t)hs.st_size);
  if (write(idx, index, sizeof index) != (ssize_t)sizeof index) Die("write index");
  if (write(txt, text->data, text->size) != (ssize_t)text->size) Die("write text");

  uint8_t* h = header.data;
  memcpy(h, "JAM", 4);
  StoreU16(h + 4, 1);
  StoreU32(h + 8, (uint32_t)(header.size - 76));
  StoreU32(h + 16, CrcRegister((const uint8_t*)msgid, strlen(msgid), 1));
  StoreU32(h + 36, written);
  StoreU32(h + 48, (uint32_t)(xs.st_size / 8) + LoadU32(fixed + 20));
  StoreU32(h + 52, 0x00800005u);
  StoreU32(h + 60, (uint32_t)ts.st_size);
  StoreU32(h + 64, (uint32_t)text->size);
  if (pwrite(hdr, header.data, header.size, hs.st_size) != (ssize_t)header.size) Die("write header");

  if (Lock(hdr, F_UNLCK) != 0) Die("unlock");
  close(idx);
  close(txt);
  close(hdr);
}

int main(void) {
  MakeCrcTable();
  tzset();
  const int users = open("USERS.BBS", O_RDWR);
  if (users < 0) Die("USERS.BBS");
  static uint8_t block[64 * kUserSize];
  static struct Buf text;
  off_t at = 0;
  for (;;) {
    size_t got = 0;
    while (got < sizeof block) {
      const ssize_t n = read(users, block + got, sizeof block - got);
      if (n < 0) Die("read USERS.BBS");
      if (n == 0) break;
      got += (size_t)n;
    }
    for (size_t r = 0; r + kUserSize <= got; r += kUserSize, at += kUserSize) {
      uint8_t* rec = block + r;
      const uint16_t old_level = LoadU16(rec + kSecurity);
      if (old_level < kMinSecurity || old_level > kMaxSecurity) continue;
      const int32_t score = BenchScore(rec);
      const uint16_t new_level = BenchLevel(score);
      if (new_level == old_level) continue;
      uint8_t level[2];
      StoreU16(level, new_level);
      if (pwrite(users, level, sizeof level, at + kSecurity) != (ssize_t)sizeof level) Die("write level");

      char name[kNameMax + 1];
      size_t n = rec[kName] < kNameMax ? rec[kName] : kNameMax;
      memcpy(name, rec + kName + 1, n);
      name[n] = '\0';
      const int lowered = new_level < old_level;
      text.size = 0;
      Compose(&text, lowered ? kDownTemplate : kUpTemplate, name, old_level, new_level, (long)score);
      Post(lowered ? "DOWN" : "UP", name, &text);
    }
    if (got < sizeof block) break;
  }
  close(users);
  return 0;
}
