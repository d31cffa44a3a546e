// Appending one message to a JAM message base: the text, the message header
// with its subfields, the index record and the fixed header.
//
// Invariants of an append:
//   (1) Nothing is written unless byte 0 of the .jhr is locked.
//   (2) Inside the lock the text is written first (.jdt), then the message
//       header with its subfields as one write (.jhr, at its end), then the
//       index record (.jdx), and last the fixed header with the raised
//       counters; each write has left our buffers before the next one starts.
//       So a run stopped between any two writes leaves every index record on
//       a whole message: at worst a text or a header that no index record
//       names stays behind, which readers skip, or the active count is one low.
//   (3) A refused base (lock not had, bad fixed header, a text, header or
//       index record with any byte at or past 4 GiB) is left as found; only
//       an empty .jdt/.jdx may have been created by the open.
//   (4) A failed write, flush or close inside the lock undoes the append
//       before the lock is released: the fixed header as read is written
//       back and the .jdx, .jhr and .jdt are cut back to their lengths as
//       found after the lock, in that order, so (2) holds during the undo too;
//       a torn index tail (6) is put back as it was. The failure is reported
//       and no post is.
//   (5) Every byte written has left our buffers before the lock is released,
//       so the node that takes the lock next sees the whole message. Only the
//       .jhr is closed after the release (the lock belongs to it); a failed
//       close there is reported, but the base is no longer ours to cut.
//   (6) The message is numbered from the whole index records, and its index
//       record goes at the end of them, over a torn tail (a record another
//       writer left cut short), so every record stands where its number says.
//   (7) The files written are the ones the base's names give once the lock is
//       held: a packer that renamed new files over them meanwhile has them
//       opened and locked again, within the lock's attempts. An open that
//       another program refuses while it holds the file open without sharing
//       it (Windows) is tried again within the same attempts.
#include "notices/jam.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "board/night_files.h"
#include "bytes.h"
#include "console/console.h"
#include "notices/crc32.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/paths.h"

namespace velok {

// The fixed header: the first 1024 bytes of the .jhr, integers little-endian.
// It is read whole, two counters are raised, and it is written back whole.
//   OFFSET SIZE FIELD         USE HERE
//        0    4  Signature     "JAM" and a zero byte; a header without it is refused
//        4    4  DateCreated   u32, unchanged
//        8    4  ModCounter    u32, one higher after each post (mod 2^32)
//       12    4  ActiveMsgs    u32, one higher after each post (mod 2^32)
//       16    4  PasswordCrc   u32, unchanged
//       20    4  BaseMsgNum    u32, the number of the first index record
//       24 1000  Reserved      unchanged
namespace jam_base_layout {
inline constexpr std::size_t kBaseHeaderSize = kJamFixedHeaderSize;
inline constexpr std::size_t kSignature = 0, kDateCreated = 4, kModCounter = 8, kActiveMsgs = 12;
inline constexpr std::size_t kPasswordCrc = 16, kBaseMsgNum = 20;
}  // namespace jam_base_layout

// A message header: 76 bytes appended to the .jhr, its subfields right after.
//   OFFSET SIZE FIELD          VALUE WRITTEN
//        0    4  Signature      "JAM" and a zero byte
//        4    2  Revision       u16, 1
//        6    2  ReservedWord   u16, 0
//        8    4  SubfieldLen    u32, bytes of the subfield block that follows
//       12    4  TimesRead      u32, 0
//       16    4  MsgIdCrc       u32, the composer's
//       20    4  ReplyCrc       u32, 0xFFFFFFFF: none
//       24    4  ReplyTo        u32, 0
//       28    4  Reply1st       u32, 0
//       32    4  ReplyNext      u32, 0
//       36    4  DateWritten    u32, the composer's
//       40    4  DateReceived   u32, 0
//       44    4  DateProcessed  u32, 0
//       48    4  MessageNumber  u32, .jdx length / 8 + BaseMsgNum
//       52    4  Attribute      u32, the composer's
//       56    4  Attribute2     u32, 0
//       60    4  TxtOffset      u32, .jdt length before the text is appended
//       64    4  TxtLen         u32, bytes of the text
//       68    4  PasswordCrc    u32, 0xFFFFFFFF: none
//       72    4  Cost           u32, 0
namespace jam_msg_layout {
inline constexpr std::size_t kMsgHeaderSize = 76;
inline constexpr std::size_t kSignature = 0, kRevision = 4, kReservedWord = 6, kSubfieldLen = 8;
inline constexpr std::size_t kTimesRead = 12, kMsgIdCrc = 16, kReplyCrc = 20, kReplyTo = 24;
inline constexpr std::size_t kReply1st = 28, kReplyNext = 32, kDateWritten = 36, kDateReceived = 40;
inline constexpr std::size_t kDateProcessed = 44, kMessageNumber = 48, kAttribute = 52, kAttribute2 = 56;
inline constexpr std::size_t kTxtOffset = 60, kTxtLen = 64, kPasswordCrc = 68, kCost = 72;
inline constexpr std::uint16_t kRevisionValue = 1;
// JAM's "none" for a reply or password CRC is the CRC of an empty text; 0
// would name a reply and a password, and reply linkers would search for it.
inline constexpr std::uint32_t kNoCrc = 0xFFFFFFFF;
}  // namespace jam_msg_layout

// An index record: 8 bytes appended to the .jdx, one per message, so its
// position plus BaseMsgNum is the message number.
//   OFFSET SIZE FIELD        VALUE
//        0    4  ToCrc        u32, JAM CRC of the receiver's name
//        4    4  HdrOffset    u32, where the message header starts in the .jhr
namespace jam_index_layout {
inline constexpr std::size_t kIndexSize = kJamIndexRecordSize;
inline constexpr std::size_t kToCrc = 0, kHdrOffset = 4;
}  // namespace jam_index_layout

// A subfield: an 8-byte head, then the data with no terminator.
//   OFFSET SIZE FIELD   VALUE
//        0    2  LoId    u16, what the data is
//        2    2  HiId    u16, 0
//        4    4  DatLen  u32, bytes of data
namespace jam_subfield_layout {
inline constexpr std::size_t kHeadSize = 8;
inline constexpr std::size_t kLoId = 0, kHiId = 2, kDatLen = 4;
}  // namespace jam_subfield_layout

namespace {

constexpr std::array<std::uint8_t, 4> kJamSignature = {'J', 'A', 'M', 0};

// A node of the board may hold the base lock for a moment while it writes:
// 101 attempts 10 ms apart give it about a second before the notice is lost.
constexpr int kLockAttempts = 101;
constexpr int kLockPauseMs = 10;

// The pause between two attempts. The console's lines so far go out
// before it, so whoever watches sees where the night waits.
void PauseBetweenAttempts() {
  FlushConsole();
  platform::SleepMilliseconds(kLockPauseMs);
}

// Tries |attempt| until it succeeds or |left| attempts are used up, pausing
// between them; |left| is what remains afterwards.
template <typename Attempt>
bool Retry(int& left, Attempt attempt) {
  for (bool first = true; left > 0; first = false) {
    if (!first) PauseBetweenAttempts();
    --left;
    if (attempt()) return true;
  }
  return false;
}

template <typename Attempt>
bool Retry(Attempt attempt) {
  int left = kLockAttempts;
  return Retry(left, attempt);
}

void PutSignature(std::span<std::uint8_t> b, std::size_t at) {
  for (std::size_t i = 0; i < kJamSignature.size(); ++i) b[at + i] = kJamSignature[i];
}

bool HasSignature(std::span<const std::uint8_t> b, std::size_t at) {
  for (std::size_t i = 0; i < kJamSignature.size(); ++i) {
    if (b[at + i] != kJamSignature[i]) return false;
  }
  return true;
}

// JAM offsets are 32-bit, and readers add offset and length in 32 bits: a
// text or a message header must lie below 4 GiB to its last byte, and so
// must an index record, or the .jdx would grow past what a reader reaches.
constexpr std::int64_t kOffsetLimit = std::int64_t{1} << 32;

bool FitsBelowOffsetLimit(std::int64_t at, std::size_t length) {
  return at < kOffsetLimit && static_cast<std::uint64_t>(at) + length <= static_cast<std::uint64_t>(kOffsetLimit);
}

// What an append to one base works in, kept from append to append: the
// three file names, the files (closed between appends) and the message
// header's bytes. A night posts to two bases, so two are kept; a third base
// takes the place of the one used longer ago.
struct BaseRoom {
  std::string base_path;
  JamBasePaths paths;
  platform::File hdr, txt, idx;
  std::vector<std::uint8_t> header;
  std::uint64_t used = 0;
  // The .jhr's path as found (the case rule), asked once its first open
  // succeeded: where the case differs, new .jdt and .jdx files follow it.
  std::optional<std::string> hdr_found;
  // Whether the .jhr was found under its name as written: then the .jdt and
  // .jdx open under theirs too, with no look for them in another case.
  bool hdr_found_as_named = false;
  // The line each post gives, "Post Message in '<base>'.\n", made once per base.
  std::string posted_line;
};

BaseRoom& RoomFor(const std::string& base_path) {
  static std::array<BaseRoom, 2> rooms;
  static std::uint64_t appends = 0;
  BaseRoom* room = &rooms[0];
  for (BaseRoom& r : rooms) {
    if (r.used != 0 && r.base_path == base_path) {
      room = &r;
      break;
    }
    if (r.used < room->used) room = &r;
  }
  if (room->used == 0 || room->base_path != base_path) {
    room->base_path = base_path;
    room->paths = JamBaseFiles(base_path);
    room->hdr_found.reset();
    room->posted_line.assign("Post Message in '").append(Shown(base_path).Text()).append("'.\n");
  }
  room->used = ++appends;
  return *room;
}

// The name a .jdt or .jdx of the base of |room|, whose .jhr was found,
// opens under. Where the .jhr was found only in another case
// (MSGBASE/VELOKUP.JHR for msgbase/velokup.jhr) and the file is not there in
// any case, it is made beside the .jhr as found, with the .jhr's name and the
// extension's letters cased like the .jhr's (MSGBASE/VELOKUP.JDT), so that
// the base keeps one name for the board's tools. Otherwise |name| itself.
std::string NameToOpen(const BaseRoom& room, const std::string& name) {
  if (room.hdr_found_as_named || platform::FileExists(name)) return name;
  std::string made = *room.hdr_found;
  const std::size_t ext_at = made.size() - 3;  // the .jhr's three letters, as found
  for (std::size_t i = 0; i < 3; ++i) {
    const auto found = static_cast<std::uint8_t>(made[ext_at + i]);
    const auto wanted = static_cast<std::uint8_t>(name[name.size() - 3 + i]);
    const bool upper = found >= 'A' && found <= 'Z';
    made[ext_at + i] = static_cast<char>(upper ? FoldAZ(wanted) : wanted);
  }
  return made;
}

// The three files of one base while an append is under way.
struct BaseFiles {
  explicit BaseFiles(BaseRoom& room)
      : hdr_name(room.paths.Header),
        txt_name(room.paths.Text),
        idx_name(room.paths.Index),
        hdr(room.hdr),
        txt(room.txt),
        idx(room.idx) {}

  const std::string &hdr_name, &txt_name, &idx_name;
  platform::File &hdr, &txt, &idx;
  bool locked = false;
  int lock_attempts_left = kLockAttempts;
  // The base as found after the lock, for undoing a failed append; the index
  // length counts whole records only, the torn tail is kept apart.
  std::array<std::uint8_t, jam_base_layout::kBaseHeaderSize> found{};
  std::int64_t hdr_len = 0, txt_len = 0, idx_len = 0;
  std::array<std::int64_t, 3> lengths{};  // as StillNamed saw them
  std::vector<std::uint8_t> torn_index;

  bool Lock() {
    return locked = Retry(lock_attempts_left, [this] { return hdr.TryLockByte0(); });
  }

  // True when each open file is still the file its name gives (or the host
  // cannot tell): a packer may have renamed new files over them before it
  // let the lock go. The open file's identity is the one its open took (a
  // file keeps it while open), so one look at each name after the lock says
  // it, and gives the file's length after the lock as well (|lengths|:
  // .jhr, .jdt, .jdx; -1 where the host cannot tell).
  bool StillNamed() {
    platform::File* const files[] = {&hdr, &txt, &idx};
    for (std::size_t i = 0; i < lengths.size(); ++i) {
      const std::optional<platform::FileIdentity>& open = files[i]->OpenedIdentity();
      if (!open) {
        lengths[i] = files[i]->Size();
        continue;
      }
      if (platform::IdentifyFile(files[i]->Path(), lengths[i]) != open) return false;
    }
    return true;
  }

  // Releases the lock; says so when it cannot.
  void Unlock() {
    if (!locked) return;
    locked = false;
    if (!Retry([this] { return hdr.UnlockByte0(); })) LockFailure("Unlock failed.\n");
  }

  // Closes what is still open, index first, header last.
  void CloseAll() {
    idx.Close();
    txt.Close();
    hdr.Close();
  }

  // Ends a refused or failed append: lock released, files closed.
  bool Abandon() {
    Unlock();
    CloseAll();
    return false;
  }

  bool Refuse(const std::string& name) {
    Failure("Can't write '%s'.\n", Shown(name).c_str());
    return Abandon();
  }

  // A write, flush or close of |name| failed inside the lock: says so, puts
  // the base back as found, and ends the append.
  bool ReportUndoAndAbandon(const std::string& name) {
    Failure("Can't write '%s'.\n", Shown(name).c_str());
    Undo();
    return Abandon();
  }

  // Puts the base back as it was found, undoing the writes in the reverse of
  // their order. Whatever part of it fails, the rest is still done.
  void Undo() {
    if (hdr.WriteAt(0, found)) hdr.Flush();
    // The torn bytes go back only where the cut took them off: an index that
    // refuses the cut (marked append-only) still holds them.
    if (CutBack(idx, idx_name, idx_len) && !torn_index.empty()) PutBackTornIndex();
    CutBack(hdr, hdr_name, hdr_len);
    CutBack(txt, txt_name, txt_len);
  }

  void PutBackTornIndex() {
    if (idx.IsOpen()) {
      if (idx.Write(torn_index)) idx.Flush();
      return;
    }
    platform::File again;
    if (again.Open(idx_name, platform::OpenMode::kAppendRegular) && again.Write(torn_index)) again.Flush();
  }

  // Reads the bytes of a torn index tail, past the whole records, through a
  // file of its own (the index itself is open for appending only).
  bool ReadTornIndex(std::int64_t length) {
    torn_index.resize(static_cast<std::size_t>(length - idx_len));
    platform::File in;
    std::size_t got = 0;
    return in.Open(idx.Path(), platform::OpenMode::kRead) && in.ReadAt(idx_len, torn_index, got) &&
           got == torn_index.size();
  }

  // A file whose close failed is opened again to be cut. True when it was cut.
  static bool CutBack(platform::File& file, const std::string& name, std::int64_t length) {
    if (file.IsOpen()) return file.Truncate(length);
    platform::File again;
    return again.Open(name, platform::OpenMode::kReadWriteExisting) && again.Truncate(length);
  }
};

// The message header and its subfields into |b|, whose room is kept.
void EncodeMessageHeader(const JamMessage& msg, std::uint32_t message_number, std::uint32_t text_offset,
                         std::vector<std::uint8_t>& b) {
  using namespace jam_msg_layout;
  b.assign(kMsgHeaderSize, 0);
  PutSignature(b, kSignature);
  StoreU16(b, kRevision, kRevisionValue);
  StoreU16(b, kReservedWord, 0);
  StoreU32(b, kSubfieldLen, static_cast<std::uint32_t>(msg.Subfields.size()));
  StoreU32(b, kTimesRead, 0);
  StoreU32(b, kMsgIdCrc, msg.Header.MsgIdCrc);
  StoreU32(b, kReplyCrc, kNoCrc);
  StoreU32(b, kReplyTo, 0);
  StoreU32(b, kReply1st, 0);
  StoreU32(b, kReplyNext, 0);
  StoreU32(b, kDateWritten, msg.Header.DateWritten);
  StoreU32(b, kDateReceived, 0);
  StoreU32(b, kDateProcessed, 0);
  StoreU32(b, kMessageNumber, message_number);
  StoreU32(b, kAttribute, msg.Header.Attributes);
  StoreU32(b, kAttribute2, 0);
  StoreU32(b, kTxtOffset, text_offset);
  StoreU32(b, kTxtLen, static_cast<std::uint32_t>(msg.Text.size()));
  StoreU32(b, kPasswordCrc, kNoCrc);
  StoreU32(b, kCost, 0);
  b.insert(b.end(), msg.Subfields.begin(), msg.Subfields.end());
}

}  // namespace

bool StartsWithJamSignature(std::string_view bytes) {
  return bytes.size() >= kJamSignature.size() &&
         HasSignature({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, 0);
}

void AddJamSubfield(std::vector<std::uint8_t>& block, std::uint16_t id, std::string_view data) {
  using namespace jam_subfield_layout;
  const std::size_t at = block.size();
  block.resize(at + kHeadSize + data.size());
  const std::span<std::uint8_t> head(block.data() + at, kHeadSize);
  StoreU16(head, kLoId, id);
  StoreU16(head, kHiId, 0);
  StoreU32(head, kDatLen, static_cast<std::uint32_t>(data.size()));
  if (!data.empty()) std::memcpy(block.data() + at + kHeadSize, data.data(), data.size());
}

namespace {

// Opens |file|. An open that another program refuses by holding the file
// open without sharing it (Windows) is tried again, as a held lock is, with
// the pauses taken from the lock's |attempts_left|.
bool OpenBaseFile(platform::File& file, const std::string& name, platform::OpenMode mode, int& attempts_left) {
  for (;;) {
    if (file.Open(name, mode)) return true;
    if (!file.OpenWasRefusedBySharing() || attempts_left <= 1) return false;
    --attempts_left;
    PauseBetweenAttempts();
  }
}

std::vector<platform::FileIdentity>& RefusedFiles() {
  static std::vector<platform::FileIdentity> files;
  return files;
}

// True when the open |file| is one of the files no base file may be; the
// open's own look gave its identity.
bool IsRefusedFile(const platform::File& file) {
  const std::optional<platform::FileIdentity>& opened = file.OpenedIdentity();
  const std::vector<platform::FileIdentity>& refused = RefusedFiles();
  return opened && std::find(refused.begin(), refused.end(), *opened) != refused.end();
}

// Opens the three files of the base, the header without creating it, and
// reports the one that cannot be opened, or that is a file no base file may
// be; those opened so far are closed again. A |plan| makes and writes
// nothing: it opens each file that is there for reading only, after asking
// the host whether the append's open for writing would succeed, and asks
// of a missing .jdt or .jdx whether it could be made.
bool OpenBaseFiles(BaseRoom& room, BaseFiles& f, bool plan = false) {
  using platform::OpenMode;
  auto opened = [&f, plan](platform::File& file, const std::string& shown_name, const std::string& open_name,
                           OpenMode mode) {
    bool open = false;
    if (!plan) {
      open = OpenBaseFile(file, open_name, mode, f.lock_attempts_left);
    } else if (const platform::PathInfo info = platform::QueryPath(open_name); info.Kind == platform::PathKind::kFile) {
      open = info.Writable && OpenBaseFile(file, open_name, OpenMode::kRead, f.lock_attempts_left);
    } else if (info.Kind == platform::PathKind::kMissing && mode == OpenMode::kAppendRegular) {
      if (platform::CouldMakeFile(open_name)) return true;
    }
    if (open && !IsRefusedFile(file)) return true;
    Failure("Can't open '%s'.\n", Shown(shown_name).c_str());
    f.CloseAll();
    return false;
  };
  if (!opened(f.hdr, f.hdr_name, f.hdr_name, OpenMode::kReadWriteExisting)) return false;
  if (!room.hdr_found) {
    room.hdr_found = platform::FoundPath(f.hdr_name);
    room.hdr_found_as_named = *room.hdr_found == platform::HostPath(f.hdr_name);
  }
  return opened(f.txt, f.txt_name, NameToOpen(room, f.txt_name), OpenMode::kAppendRegular) &&
         opened(f.idx, f.idx_name, NameToOpen(room, f.idx_name), OpenMode::kAppendRegular);
}

// Reads the fixed header of the open .jhr into |f.found|: true when it is
// whole and starts with the JAM signature, else says so. A post must never
// write back a fixed header it could not read whole.
bool ReadFixedHeader(BaseFiles& f) {
  std::size_t got = 0;
  if (f.hdr.ReadAt(0, f.found, got) && got == f.found.size() && HasSignature(f.found, jam_base_layout::kSignature)) {
    return true;
  }
  Failure("Bad JAM header '%s'.\n", Shown(f.hdr_name).c_str());
  return false;
}

}  // namespace

void RefuseBaseFilesThatAre(std::vector<platform::FileIdentity> files) { RefusedFiles() = std::move(files); }

bool CouldAppendJamMessage(const std::string& base_path) {
  BaseRoom& room = RoomFor(base_path);
  BaseFiles f(room);
  if (!OpenBaseFiles(room, f, true)) return false;
  const bool whole = ReadFixedHeader(f);
  f.CloseAll();
  return whole;
}

bool AppendJamMessage(const std::string& base_path, const JamMessage& msg) {
  BaseRoom& room = RoomFor(base_path);
  BaseFiles f(room);
  for (;;) {
    if (!OpenBaseFiles(room, f)) return false;
    if (!f.Lock()) {
      LockFailure("Lock failed.\n");
      f.CloseAll();
      return false;
    }
    if (f.StillNamed()) break;
    f.Unlock();
    f.CloseAll();
  }

  if (!ReadFixedHeader(f)) return f.Abandon();
  f.hdr_len = f.lengths[0];
  if (f.hdr_len < 0) return f.Refuse(f.hdr_name);
  f.txt_len = f.lengths[1];
  if (f.txt_len < 0) return f.Refuse(f.txt_name);
  const std::int64_t idx_size = f.lengths[2];
  if (idx_size < 0) return f.Refuse(f.idx_name);
  f.idx_len = idx_size - idx_size % static_cast<std::int64_t>(jam_index_layout::kIndexSize);
  if (idx_size != f.idx_len && !f.ReadTornIndex(idx_size)) return f.Refuse(f.idx_name);
  if (!FitsBelowOffsetLimit(f.txt_len, msg.Text.size())) return f.Refuse(f.txt_name);
  if (!FitsBelowOffsetLimit(f.hdr_len, jam_msg_layout::kMsgHeaderSize + msg.Subfields.size())) {
    return f.Refuse(f.hdr_name);
  }
  // The index record goes at the end of the whole records (6), so that is
  // where it must fit.
  if (!FitsBelowOffsetLimit(f.idx_len, jam_index_layout::kIndexSize)) return f.Refuse(f.idx_name);

  const std::uint32_t message_number =
      static_cast<std::uint32_t>(static_cast<std::uint64_t>(f.idx_len) / jam_index_layout::kIndexSize) +
      LoadU32(f.found, jam_base_layout::kBaseMsgNum);
  std::vector<std::uint8_t>& header = room.header;
  EncodeMessageHeader(msg, message_number, static_cast<std::uint32_t>(f.txt_len), header);
  std::array<std::uint8_t, jam_index_layout::kIndexSize> index{};
  StoreU32(index, jam_index_layout::kToCrc, JamCrc32(msg.ReceiverName));
  StoreU32(index, jam_index_layout::kHdrOffset, static_cast<std::uint32_t>(f.hdr_len));
  std::array<std::uint8_t, jam_base_layout::kBaseHeaderSize> fixed = f.found;
  StoreU32(fixed, jam_base_layout::kActiveMsgs, LoadU32(fixed, jam_base_layout::kActiveMsgs) + 1u);
  StoreU32(fixed, jam_base_layout::kModCounter, LoadU32(fixed, jam_base_layout::kModCounter) + 1u);

  if (!f.txt.Write(msg.Text) || !f.txt.Flush()) return f.ReportUndoAndAbandon(f.txt_name);
  if (!f.hdr.WriteAt(f.hdr_len, header) || !f.hdr.Flush()) return f.ReportUndoAndAbandon(f.hdr_name);
  // The index is open for appending: a torn tail is cut off first, so the
  // record lands at its numbered place.
  if (!f.torn_index.empty() && !f.idx.Truncate(f.idx_len)) return f.ReportUndoAndAbandon(f.idx_name);
  if (!f.idx.Write(index) || !f.idx.Flush()) return f.ReportUndoAndAbandon(f.idx_name);
  if (!f.hdr.WriteAt(0, fixed) || !f.hdr.Flush()) return f.ReportUndoAndAbandon(f.hdr_name);
  if (!f.txt.Close()) return f.ReportUndoAndAbandon(f.txt_name);
  if (!f.idx.Close()) return f.ReportUndoAndAbandon(f.idx_name);

  f.Unlock();
  if (!f.hdr.Close()) {
    Failure("Can't write '%s'.\n", Shown(f.hdr_name).c_str());
    return false;
  }
  DetailLine(First::Log, room.posted_line);
  return true;
}

}  // namespace velok
