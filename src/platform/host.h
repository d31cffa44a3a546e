// Everything the program needs from its host: shared files in binary and
// text form, the byte-0 lock of a JAM base, file identity, paths, and the clock.
// Only src/platform/ knows which host it runs on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <functional>
#include <map>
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
// for the other end of a FIFO. The outputs (kAppend, kCreateTruncate) may be
// any file but a directory.
enum class OpenMode {
  kRead,               // existing file, read only
  kReadWriteExisting,  // existing file, read and write, not created
  kAppend,             // created when missing, write only, every write at the end
  kAppendRegular,      // as kAppend, but an input: only a regular file opens
  kCreateTruncate,     // created or truncated, write only
};

// What a test may make fail, by path, to show how a failure is reported.
// kAllocate is an allocation of the run's own, named instead of a path.
enum class FaultOp { kRead, kWrite, kFlush, kClose, kAllocate };
using FaultHook = std::function<bool(FaultOp op, const std::string& path)>;
// Installs |hook| (empty to remove): when it returns true the operation fails.
void SetFaultHook(FaultHook hook);
// True when the installed hook makes |op| on |what| fail; always false in the
// programs, which install no hook.
bool FaultInjected(FaultOp op, const std::string& what);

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

// Files held in memory instead of the host's, for tests and fuzzing. While a
// set is installed, every open, FileExists, IdentifyFile and QueryPath looks
// only at the set, by the path as the host would open it: the separator rule
// applied, empty and "." parts dropped, ".." taking back the part before it,
// as on a disk without links. The reading modes open a file the set holds,
// the creating modes add a missing one, and no file of the host is touched.
// Everything above the host's descriptor calls (the buffer, the fault hook)
// works as on a disk file. The byte-0 lock of a memory file is held by one
// open file at a time. The folders are the current folder and the paths
// leading to memory files; each has an identity of its own. A memory file
// stays valid while it is open, even when the set drops it.
class MemoryFiles {
 public:
  MemoryFiles();
  ~MemoryFiles();
  MemoryFiles(const MemoryFiles&) = delete;
  MemoryFiles& operator=(const MemoryFiles&) = delete;

  // Puts a file of |bytes| at |path|, in place of any file there.
  void Put(const std::string& path, std::string_view bytes);
  // The bytes of |path|, or nullptr when the set holds no such file.
  const std::string* Find(const std::string& path) const;
  void Remove(const std::string& path);
  void Clear();

  struct Node;  // one file: its bytes, its identity, who holds its lock

 private:
  friend struct MemoryFilesAccess;
  std::map<std::string, std::shared_ptr<Node>> files_;
};
// Installs |files| (nullptr restores the host's files). Not owned; files
// still open when it is removed stay readable and writable until closed.
void SetMemoryFiles(MemoryFiles* files);

// An untranslated, buffered, shared file on an operating system descriptor.
// Reads and writes go through one buffer of the program's own; Flush, Seek,
// Size, Truncate and Close pass what is buffered to the system first.
class File {
 public:
  File() = default;
  ~File();
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;

  bool Open(const std::string& path, OpenMode mode);
  bool IsOpen() const { return fd_ >= 0; }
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
  // Writes |data| at |offset| straight to the system and keeps the
  // position; bytes of the file held in the buffer are updated. Not for an
  // append.
  bool WriteAt(std::int64_t offset, std::span<const std::uint8_t> data);
  bool Seek(std::int64_t offset);  // from the start
  bool SeekEnd();
  std::int64_t Tell();             // -1 on failure; for an append, the end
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
  // The identity of the open file; nullopt when the host cannot tell.
  std::optional<FileIdentity> Identify() const;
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

  int fd_ = -1;
  std::string path_;
  bool append_ = false;
  bool error_ = false;
  std::unique_ptr<std::uint8_t[]> buf_;
  Buffered buffered_ = Buffered::kNothing;
  std::int64_t buf_at_ = 0;    // file offset of buf_[0]
  std::size_t buf_len_ = 0;    // bytes read into buf_, or waiting in it to be written
  std::int64_t pos_ = 0;       // where the next read or write goes
  std::int64_t fd_pos_ = -1;   // the descriptor's own offset; -1 when not known
};

// A text file read the DOS way: every CR dropped, Ctrl-Z ends the file.
class TextIn {
 public:
  bool Open(const std::string& path);
  // Next character 0..255, or -1 at the end (end of file, Ctrl-Z, or an error).
  int Get();
  // The next characters, as many as fit |into|, exactly as Get would give
  // them one by one: the count, short only at the end.
  std::size_t GetSome(std::span<std::uint8_t> into);
  // True when the last -1 came from a read error rather than the end.
  bool Failed() const { return failed_; }
  void Close();

 private:
  File file_;
  bool ended_ = false;
  bool failed_ = false;
};

// A text file written the DOS way: every LF written as CR LF.
class TextOut {
 public:
  // |append|: open for appending (created when missing); else create or truncate.
  bool Open(const std::string& path, bool append);
  bool IsOpen() const { return file_.IsOpen(); }
  bool Write(std::string_view text);
  bool Flush() { return file_.Flush(); }
  bool Close() { return file_.Close(); }

 private:
  File file_;
};

// The console: standard output and standard error, as the host writes them
// (untranslated on POSIX).
void WriteStdout(std::string_view text);
void WriteStderr(std::string_view text);

// Paths. Split follows the DOS parts: drive ("C:" or empty), directory (with
// its trailing separator), base name and extension (with its dot).
struct PathParts {
  std::string Drive, Dir, Name, Ext;
};
PathParts SplitPath(std::string_view path);
std::string JoinPath(const PathParts& parts);
bool IsSeparator(char c);          // '/' or '\', on every host
char HostSeparator();              // '/' on POSIX
std::string HostPath(std::string_view configured);  // the separator rule
bool FileExists(const std::string& path);
// What a path names, asked of the host without opening anything (after the
// separator rule, symbolic links followed), and whether this process may
// write there: into the file, or create files in the folder.
enum class PathKind { kMissing, kFile, kFolder, kOther };  // kFile: a regular file
struct PathInfo {
  PathKind Kind = PathKind::kMissing;
  bool Writable = false;
};
PathInfo QueryPath(const std::string& path);
// The real path of the running program; |argv0| when the host cannot tell.
std::string ProgramPath(const char* argv0);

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

// Readies the process for the run: a write beyond the file-size limit fails
// as a write error instead of ending the program (POSIX; nothing on Windows).
void PrepareProcess();

// Sleeps for |ms| milliseconds (the JAM lock's pause between attempts).
void SleepMilliseconds(int ms);

}  // namespace velok::platform
