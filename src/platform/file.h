// The host's files in binary form: the open modes, which file a path or an
// open file is, the locks of a JAM base and of the user file, and the
// buffered, shared file over an operating system descriptor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace velok::platform {

// Every open goes through the host's separator rule (a backslash in a
// configured path is a separator on POSIX) and denies other processes nothing.
// A path that names a directory never opens. The inputs (kRead,
// kReadWriteExisting, kAppendRegular) open only a regular file: a FIFO, a
// device or a socket fails as an open that failed, and the open never waits
// for the other end of a FIFO. The outputs (kAppend, kCreateKeep,
// kCreateTruncate) may be any file but a directory.
// Names in any case (POSIX; Windows names ignore case already): a path that
// is not there as written is looked up part by part, each folder or file name
// its folder does not hold as written taken as the one entry there equal to
// it ignoring the case of A-Z; with none, or with two or more, it is missing.
// Every open, FileExists, IdentifyFile and QueryPath follows this rule; a
// file that is created takes the folders as found and its name as written.
// File::Path() and every message keep the path as configured.
enum class OpenMode {
  kRead,               // existing file, read only
  kReadWriteExisting,  // existing file, read and write, not created
  kAppend,             // created when missing, write only, every write at the end
  kAppendRegular,      // as kAppend, but an input: only a regular file opens
  kCreateTruncate,     // created or truncated, write only
  // Created when missing, write only, and never cut by the open: an output
  // is asked which file it opened (File::Identify) before it is emptied
  // (File::Truncate), so a name switched to a link meanwhile cannot lead
  // the open into a file the run reads.
  kCreateKeep,
};

// Which file a path or an open file is (device and inode, or volume serial
// and file index): every name of one file, symbolic links followed, gives
// the same identity.
struct FileIdentity {
  std::uint64_t Volume = 0;
  std::uint64_t Index = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// What an attempt to lock bytes of a file came to: taken, refused because
// another open file holds some of them, or failed for any other reason (the
// file system keeps no locks: ENOLCK, EOPNOTSUPP, EINVAL, ...).
enum class LockResult { kTaken, kHeldElsewhere, kFailed };
// Who holds a lock on bytes of a file, asked without taking it: nobody,
// another open file, or not known (the host could not ask: the file system
// keeps no locks).
enum class LockHolder { kNobody, kAnother, kUnknown };

// An untranslated, buffered, shared file on an operating system descriptor.
// Reads and writes go through one buffer of the program's own; Flush, Size,
// Truncate and Close pass what is buffered to the system first.
class File {
 public:
  File() = default;
  ~File();
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  bool Open(const std::string& path, OpenMode mode);
  bool IsOpen() const { return fd_ >= 0; }
  // True when the last Open made the file (it was not there before); false
  // for a file that was there, and whenever the host cannot be sure, such
  // as a file made at the end of a symbolic link.
  bool Created() const { return created_; }
  // The identity of a file opened as an input (kRead, kReadWriteExisting,
  // kAppendRegular), taken by the open's own look at it, which found it a
  // regular file: an open file keeps its identity, so this stays true while
  // it is open. nullopt for an output or where the host cannot tell.
  const std::optional<FileIdentity>& OpenedIdentity() const { return opened_identity_; }
  // True when the last Open failed only because another program holds the
  // file open without sharing it (Windows; never on POSIX): a wait may help.
  bool OpenWasRefusedBySharing() const { return refused_by_sharing_; }
  // Reads up to buf.size() bytes into |buf| and sets |got|. False on an I/O
  // error (not on end of file, which gives a short |got|).
  bool Read(std::span<std::uint8_t> buf, std::size_t& got);
  // Reads one byte: 0..255, or -1 at end of file or on an error.
  int GetByte();
  bool Write(std::span<const std::uint8_t> data);
  bool Write(std::string_view data);
  // Reads up to buf.size() bytes at |offset| from the file itself (not from
  // the buffer, which is neither used nor moved) and sets |got|; the
  // position is kept. False on an I/O error (not on end of file).
  bool ReadAt(std::int64_t offset, std::span<std::uint8_t> buf, std::size_t& got);
  // Writes |data| at |offset| straight to the system, as one positioned
  // write (no seek), and keeps the position; bytes of the file held in the
  // buffer are updated. Not for an append.
  bool WriteAt(std::int64_t offset, std::span<const std::uint8_t> data);
  std::int64_t Tell();  // -1 on failure; for an append, the end
  // The length of the open file, asked of the system after flushing; -1 on
  // failure. The position is kept.
  std::int64_t Size();
  // Cuts (or extends) the open file to |length| bytes, after flushing; the
  // position is kept. False when the flush or the cut fails.
  bool Truncate(std::int64_t length);
  bool Flush();
  // True once a read or write of this file has failed.
  bool HadError() const { return error_; }
  // The base lock of a JAM header file: byte 0, length 1, one attempt.
  bool TryLockByte0();
  bool UnlockByte0();
  // Whether another open file holds the base lock, as QueryRangeLock asks.
  LockHolder QueryByte0Lock();
  // An exclusive lock of |length| bytes at |offset| (the lock kind of the
  // base lock), taken in one attempt without waiting; it lasts until the
  // file is closed or the process ends. A refusal by another holder is told
  // apart from a lock the host could not take at all.
  LockResult TryLockRange(std::int64_t offset, std::int64_t length);
  // Whether another open file holds a lock on any of those bytes. POSIX
  // asks without locking; Windows can only tell by taking a shared lock of
  // them for an instant.
  LockHolder QueryRangeLock(std::int64_t offset, std::int64_t length);
  // The user id of the open file's owner; nullopt when the host keeps no
  // owners (Windows) or cannot tell.
  std::optional<std::uint32_t> OwnerId();
  // The identity of the open file (nullopt when the host cannot tell) and,
  // with the same question of the system, its length as Size gives it
  // (-1 when the host cannot tell).
  std::optional<FileIdentity> Identify(std::int64_t& size);
  bool Close();  // false when buffered data could not be written or the close failed
  const std::string& Path() const { return path_; }

 private:
  enum class Buffered { kNothing, kRead, kWrite };
  bool SyncOffset(std::int64_t at);
  // Reads up to |n| bytes at the position, past any buffer; -1 on an error.
  std::int64_t ReadAtPosition(std::uint8_t* into, std::size_t n);
  bool Fill();
  bool ReadSome(std::span<std::uint8_t> buf, std::size_t& got);
  bool WriteBuffered();
  void DropReadBuffer();

  // The rules of the members, which hold after every call:
  //  (1) |pos_| is where the next Read, GetByte or Write goes. For an append
  //      every write goes to the end of the file whatever |pos_| says, and
  //      Tell asks the system for the end instead.
  //  (2) |buffered_| says what |buf_| holds. kNothing: nothing (|buf_len_|
  //      is 0). kRead: |buf_len_| bytes read from the file at |buf_at_|, a
  //      copy of the file's bytes there (WriteAt updates the copy); a read
  //      is served from it only when |pos_| lies inside it, and |pos_| may
  //      lie anywhere. |buf_ends_file_| says that the read that filled it
  //      came back short, so the file ended at its end: a read there stops
  //      without asking the system again. A WriteAt reaching past that end
  //      clears it. kWrite: 1 to kBufferSize bytes written by the
  //      program and not yet passed to the system, which go at |buf_at_| (at
  //      the end for an append); then |pos_| is |buf_at_| + |buf_len_|.
  //  (3) Bytes waiting in the buffer (kWrite) are passed to the system
  //      before any other call that reads, writes, measures or cuts the file
  //      or closes it; Write adds to them only while they are followed
  //      directly by the new bytes (2). The lock calls leave them waiting
  //      (they touch no byte of the file). When passing them
  //      fails they are dropped, never written later.
  //  (4) |fd_pos_| is the descriptor's own offset when known, -1 when not
  //      (always -1 for an append, and after a failure or a read or write
  //      at an offset, which may move it). Only SyncOffset seeks, and only
  //      when |fd_pos_| is not already the offset wanted, so reading on or
  //      writing on costs no seek.
  //  (5) |error_| is set by a read, write or flush that fails and stays set
  //      until the next Open.
  //  (6) |buf_| is taken at the first read or write that needs it and given
  //      back for the next file at Close.
  //  (7) |opened_identity_| is what the open's look at an input found, from
  //      the Open until the Close; |refused_by_sharing_| tells of the last
  //      Open only.
  int fd_ = -1;
  std::string path_;
  std::optional<FileIdentity> opened_identity_;
  bool refused_by_sharing_ = false;
  bool append_ = false;
  bool created_ = false;
  bool error_ = false;
  std::unique_ptr<std::uint8_t[]> buf_;
  Buffered buffered_ = Buffered::kNothing;
  std::int64_t buf_at_ = 0;     // file offset of buf_[0]
  std::size_t buf_len_ = 0;     // bytes read into buf_, or waiting in it to be written
  bool buf_ends_file_ = false;  // kRead: buf_ came back short, so the file ended there
  std::int64_t pos_ = 0;        // where the next read or write goes
  std::int64_t fd_pos_ = -1;    // the descriptor's own offset; -1 when not known
};

}  // namespace velok::platform
