// A USERS.BBS record and the user file it lives in.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace velok {

// A USERS.BBS record: 1016 bytes, no file header, integers little-endian.
// Only these fields are read; every other byte is carried through unchanged.
//   OFFSET SIZE FIELD           TYPE
//       0   36  Name            length byte, then at most 35 characters
//     425    9  LastDate        length byte, then "MM-DD-YY"
//     434    1  Attribute       bit 0: the record is marked deleted (waiting for the pack)
//     435    1  Attribute2      bit 6: a guest account
//     436    4  Flags           sets A..D, one byte each; flag n is bit n-1
//     440    4  Credit          i32
//     448    2  MessagesPosted  u16
//     450    2  Security        u16, the only field ever written back
//     456    4  Calls           i32
//     460    4  Uploads         i32
//     464    4  Downloads       i32
//     468    4  UploadKb        i32
//     472    4  DownloadKb      i32
namespace user_layout {
inline constexpr std::size_t kSize = 1016, kName = 0, kNameMax = 35, kLastDate = 425, kLastDateSize = 9;
inline constexpr std::size_t kAttribute = 434, kAttribute2 = 435;
inline constexpr std::uint8_t kDeletedBit = 0x01, kGuestBit = 0x40;  // in Attribute, in Attribute2
inline constexpr std::size_t kFlags = 436, kCredit = 440, kMessagesPosted = 448, kSecurity = 450;
inline constexpr std::size_t kCalls = 456, kUploads = 460, kDownloads = 464, kUploadKb = 468, kDownloadKb = 472;
}  // namespace user_layout

struct UserRecord {
  std::array<std::uint8_t, user_layout::kSize> Raw{};  // the record as read
  std::string Name;                                    // the Name field: its length byte, at most 35, up to a zero byte
  std::uint8_t Attribute = 0;
  std::uint8_t Attribute2 = 0;
  std::array<std::uint8_t, 4> Flags{};
  std::int32_t Credit = 0;
  std::uint16_t MessagesPosted = 0;
  std::uint16_t Security = 0;
  std::int32_t Calls = 0;
  std::int32_t Uploads = 0;
  std::int32_t Downloads = 0;
  std::int32_t UploadKb = 0;
  std::int32_t DownloadKb = 0;

  // The board's own marks: a deleted record waits for the pack; a guest
  // account is shared by callers without one of their own.
  bool Deleted() const { return (Attribute & user_layout::kDeletedBit) != 0; }
  bool Guest() const { return (Attribute2 & user_layout::kGuestBit) != 0; }

  std::span<const std::uint8_t, user_layout::kLastDateSize> LastDate() const {
    return std::span<const std::uint8_t, user_layout::kLastDateSize>(Raw.data() + user_layout::kLastDate,
                                                                     user_layout::kLastDateSize);
  }
};

// Decodes the fields of |r| from r.Raw.
void DecodeUserRecord(UserRecord& r);

// The characters of a length-prefixed string |field| (its length byte
// first) into |text|, whose room is kept: a length above |max_length| is
// taken as |max_length|, and a zero byte ends the text. A user's Name is read
// so, and so is every name compared with it byte for byte (USERON.BBS's).
void AssignUnpacked(std::string& text, std::span<const std::uint8_t> field, std::size_t max_length);
// Stores |security| in both the decoded field and the raw bytes.
void SetSecurity(UserRecord& r, std::uint16_t security);

// The seven statistics of a user, lettered A..G wherever templates,
// bulletins and rankings name them: MessagesPosted, Calls, Uploads,
// Downloads, UploadKb, DownloadKb, Credit.
inline constexpr int kStatisticCount = 7;
// The index (0..6) of the statistic letter |letter|, an upper-case A..G; -1
// for any other character.
inline constexpr int StatisticIndex(char letter) {
  return letter >= 'A' && letter < 'A' + kStatisticCount ? letter - 'A' : -1;
}
// Statistic 'A' + |index| (0..6) of |r|; 0 for any other index.
// MessagesPosted's unsigned 16-bit value is widened, so one signed
// comparison orders every statistic. Inline: the walk ranks every user by
// all seven.
inline std::int32_t UserStatistic(int index, const UserRecord& r) {
  switch (index) {
    case 0: return static_cast<std::int32_t>(r.MessagesPosted);
    case 1: return r.Calls;
    case 2: return r.Uploads;
    case 3: return r.Downloads;
    case 4: return r.UploadKb;
    case 5: return r.DownloadKb;
    case 6: return r.Credit;
    default: return 0;
  }
}

// The text of field |field| (N, S or a statistic A..G: Name, Security and
// the statistics) as templates, bulletins and the report show it: the name
// as it is, numbers in decimal. False for any other letter.
bool UserFieldText(char field, const UserRecord& r, std::string& text);

enum class ReadResult { kRecord, kEnd, kError };
// What became of a level written back: written, left alone because the
// record is no longer the one the walk read (kChanged), or not written
// because reading the record again or writing it failed.
enum class WriteBack { kWritten, kChanged, kReadFailed, kWriteFailed };

// The byte of the user file a night locks while it runs, far past any record
// a board can hold, so no node's lock of a record ever meets it.
inline constexpr std::int64_t kNightLockOffset = std::int64_t{1} << 40;

// The night's lock of a user file: free (or, for LockForNight, taken now),
// held by another night, or not to be had at all (the file system keeps no
// locks), so that one night at a time cannot be kept.
enum class NightLock { kFree, kHeldByANight, kCannotLock };

// The night's lock of the user file |path| as it stands now, asked through a
// read-only open without taking it; kFree when the file cannot be opened.
NightLock NightLockOn(const std::string& path);

// The user file's path: USERS.BBS in the folder |user_bbs_path|, the host
// separator added when the folder does not end in one.
std::string UserFilePath(const std::string& user_bbs_path);

// USERS.BBS, open for update and shared with the board's nodes.
class UserFile {
 public:
  UserFile();
  ~UserFile();
  UserFile(const UserFile&) = delete;
  UserFile& operator=(const UserFile&) = delete;

  bool Open(const std::string& path);
  void Close();
  const std::string& Path() const { return path_; }
  // Takes the night's lock of the user file (one attempt, no waiting), kept
  // until the file is closed or the process ends: kFree when it is taken,
  // kHeldByANight when another night holds it, kCannotLock when the file
  // takes no lock for any other reason.
  NightLock LockForNight();
  // Reads the next whole record of the walk. A trailing partial record is kEnd.
  ReadResult ReadNext(UserRecord& r);
  // Writes the two Security bytes of |r|, and nothing else of it, into the
  // record last read by ReadNext, out of the program's buffers, and leaves
  // the stream just after that record.
  // The record is read again first: when its Name or Security bytes are no
  // longer those ReadNext gave (a node changed the user, the board packed the
  // file), or the file's name now gives another file (the board packed it
  // into a new one renamed over it), nothing is written (kChanged). Once
  // written, the level written is the one a later call checks the record
  // still holds, so a level put back goes only where this one went. kWriteFailed, with nothing written,
  // when the record is no longer whole in the file (the file was cut
  // meanwhile), and when the write or the flush fails; kReadFailed when
  // reading the record again fails.
  WriteBack WriteBackSecurity(const UserRecord& r);
  // What WriteBackSecurity would do now for the record last read by ReadNext,
  // with nothing written: kWritten when it would write the level, else what
  // it would return. For a plan of the night, which asks every question the
  // night asks.
  WriteBack WouldWriteBack();
  // Reads record |record_number| (offset computed in 64 bits). False when no
  // whole record is there (a negative number included).
  bool ReadByNumber(std::int64_t record_number, UserRecord& r);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::string path_;
};

}  // namespace velok
