// Everything the program needs from its host: shared files in binary and
// text form, the byte-0 lock of a JAM base, file identity, paths, and the clock.
// Only src/platform/ knows which host it runs on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

// The run's own allocations that a test may make fail, each a named fault
// point: the rankings' tables, and the storage of a control-file line.
enum class Allocation { kRankings, kControlFileLine };
// True when a test has made the allocation |what| fail; always false in the
// programs, which have no fault points installed.
bool AllocationFails(Allocation what);

// Which file a path or an open file is (device and inode, or volume serial
// and file index): every name of one file, symbolic links followed, gives
// the same identity.
struct FileIdentity {
  std::uint64_t Volume = 0;
  std::uint64_t Index = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};
// The identity of the file |path| names (after the separator rule);
// nullopt when there is no such file or the host cannot tell.
std::optional<FileIdentity> IdentifyFile(const std::string& path);
// The same, and with the same question of the system the file's length
// into |size| (-1 when there is no such file or the host cannot tell).
std::optional<FileIdentity> IdentifyFile(const std::string& path, std::int64_t& size);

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

// A text file read the DOS way: every CR dropped, Ctrl-Z ends the file.
class TextIn {
 public:
  bool Open(const std::string& path);
  // The next characters, as many as fit |into|: the count, short only at
  // the end (the end of the file, a Ctrl-Z, or a read error, which ends the
  // text as the end of the file does).
  std::size_t GetSome(std::span<std::uint8_t> into);
  // True once a read of the file failed: the text ended before the file did.
  bool Failed() const { return file_.HadError(); }
  void Close();

 private:
  File file_;
  bool ended_ = false;
};

// A text file written the DOS way: every LF written as CR LF.
class TextOut {
 public:
  // |append|: open for appending (created when missing); else create or
  // truncate. An output that must be asked which file it opened before it is
  // emptied is opened on Raw() instead (OpenMode::kCreateKeep).
  bool Open(const std::string& path, bool append);
  bool IsOpen() const { return file_.IsOpen(); }
  // The untranslated file underneath, for questions about the open file.
  File& Raw() { return file_; }
  bool Write(std::string_view text);
  bool Flush() { return file_.Flush(); }
  bool Close() { return file_.Close(); }

 private:
  File file_;
  std::string translated_;  // the last text written, LF as CR LF
};

// The console: standard output and standard error, as the host writes them
// (untranslated on POSIX). Standard output passes each text to the system at
// once when it is a terminal, where someone may be watching; any other file
// gets its text in blocks (the C library's buffer), passed on when the block
// is full, by FlushStdout, before each write to standard error (so the two
// keep their order in a file they share) and at the end of the process.
// Standard error passes each text at once. A write that fails (the reader of
// a pipe has gone) is dropped.
void WriteStdout(std::string_view text);
void FlushStdout();
void WriteStderr(std::string_view text);
// True when standard output is a terminal (a console window on Windows).
bool StdoutIsTerminal();

// Paths. Split follows the DOS parts: drive ("C:" or empty), directory (with
// its trailing separator), base name and extension (with its dot).
struct PathParts {
  std::string Drive, Dir, Name, Ext;
};
PathParts SplitPath(std::string_view path);
std::string JoinPath(const PathParts& parts);
bool IsSeparator(char c);                           // '/' or '\', on every host
char HostSeparator();                               // '/' on POSIX
bool HostHasDrives();                               // drive letters ("C:") name something: Windows only
std::string HostPath(std::string_view configured);  // the separator rule
// The same into |out|, whose contents it replaces and whose room it keeps.
void AssignHostPath(std::string_view configured, std::string& out);
bool FileExists(const std::string& path);
// Removes the file |path| names (not a folder), after the separator rule:
// false when it could not. Only for a file this run made itself.
bool RemoveFile(const std::string& path);
// What a path names, asked of the host without opening anything (after the
// separator rule, symbolic links followed), and whether this process may
// write there: into the file, or create files in the folder.
enum class PathKind { kMissing, kFile, kFolder, kOther };  // kFile: a regular file
struct PathInfo {
  PathKind Kind = PathKind::kMissing;
  bool Writable = false;
  bool Fifo = false;  // a kOther that is a FIFO (a named pipe)
  // Not Writable because this process's rights refuse it (permission bits),
  // not for a read-only file system or the like; never on Windows, which
  // names no owners.
  bool WriteDenied = false;
  // The user id of its owner; nullopt when missing, or on a host that keeps
  // no owners (Windows).
  std::optional<std::uint32_t> Owner = std::nullopt;
};
PathInfo QueryPath(const std::string& path);
// The path that |path| names on this host as found by the case rule, after
// the separator rule: differs from HostPath(path) only where some part was
// found in another case (never on Windows). A part not found, and all after
// it, stay as written.
std::string FoundPath(const std::string& path);
// The path |path| finally names, to tell whether two paths lead to one file
// even where the file is not there yet: absolute, "." and ".." parts
// resolved, every symbolic link on the way followed, a last link whose
// target does not exist yet included (it names its target's path). From a
// part that is missing on, the rest is taken as written.
std::string FinalPath(const std::string& path);
// A last part that is a symbolic link leading nowhere: to nothing yet
// (dangling), or round in a loop.
enum class LinkEnd { kNone, kDangling, kLoop };
LinkEnd QueryLinkEnd(const std::string& path);
// The owners of the symbolic links the last part of |path| leads through to
// its file, in the order they are followed (a link to a link gives two);
// empty when it is no link, and on a host that keeps no owners (Windows).
std::vector<std::uint32_t> LinkOwners(const std::string& path);
// Marks the host keeps on a file that refuse writes whatever its permission
// bits say (Linux: chattr +a and +i), where the host can tell; none elsewhere.
struct FileMarks {
  bool AppendOnly = false;
  bool Immutable = false;
};
FileMarks QueryFileMarks(const std::string& path);
// Users (POSIX). The effective user id this process runs as; nullopt on a
// host without user ids (Windows).
std::optional<std::uint32_t> EffectiveUserId();
// The name the host's user database gives user |uid| (getpwuid_r); nullopt
// when it has none for that id, and on Windows.
std::optional<std::string> UserName(std::uint32_t uid);

// The real path of the running program; |argv0| when the host cannot tell.
std::string ProgramPath(const char* argv0);
// Where the usage sends a sysop for the manual on this host: the manual
// pages on POSIX, the rendered pages in the program's folder on Windows.
std::string_view ManualPointer();

// The clock. Tests replace it; local time honours TZ.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::time_t Now() const = 0;
};
// Installs |clock| (nullptr restores the system clock). Not owned.
void SetClock(const Clock* clock);
std::time_t Now();
// |t| in local time under the zone TZ names now. A second and TZ value just
// converted are answered again without reading the zone anew.
std::tm LocalTime(std::time_t t);
// The clock read now, in local time.
std::tm LocalNow();
// The local wall-clock time counted as seconds since 1970, as if it were UTC.
std::uint32_t LocalSecondsSince1970();
// strftime with English month and weekday names.
std::string FormatTime(const char* format, const std::tm& tm);

// Readies the process for the run: a write beyond the file-size limit, and
// a write into a pipe whose reader has gone, fails as a write error instead
// of ending the program (POSIX; nothing on Windows).
void PrepareProcess();

// Opens each closed standard stream (input, output, error) on the null
// device, so that no file opened later gets its descriptor and console text
// never lands in a board file. Called first thing, before any other open.
void OpenClosedStandardStreams();

// From now on a stop request (POSIX: SIGINT, SIGTERM, SIGHUP; Windows:
// Ctrl-C, Ctrl-Break, the console closed) only marks the stop, for the run to
// end at a point of its choosing; a second request ends the process at once.
// A signal the program was started ignoring (nohup) stays ignored.
void CatchStopRequests();
// The name of the first stop request received ("SIGTERM", "Ctrl-C"), or
// nullptr when none has come.
const char* StopRequest();

// Sleeps for |ms| milliseconds (the JAM lock's pause between attempts).
void SleepMilliseconds(int ms);

}  // namespace velok::platform
