// Everything the program needs from its host: shared file streams in binary
// and text form, the byte-0 lock of a JAM base, paths, and the clock.
// Only src/platform/ knows which host it runs on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace velok::platform {

// Every open goes through the host's separator rule (a backslash in a
// configured path is a separator on POSIX) and denies other processes nothing.
// A path that names a directory never opens.
enum class OpenMode {
  kRead,               // "rb": existing file, read only
  kReadWriteExisting,  // "r+b": existing file, read and write, not created
  kAppend,             // "ab": created when missing, every write at the end
  kCreateTruncate,     // "wb": created or truncated, write only
};

// What a test may make fail, by path, to show how a failure is reported.
enum class FaultOp { kRead, kWrite, kClose };
using FaultHook = std::function<bool(FaultOp op, const std::string& path)>;
// Installs |hook| (empty to remove): when it returns true the operation fails.
void SetFaultHook(FaultHook hook);

// An untranslated, buffered, shared file stream.
class File {
 public:
  File() = default;
  ~File();
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;

  bool Open(const std::string& path, OpenMode mode);
  bool IsOpen() const { return stream_ != nullptr; }
  // Reads up to buf.size() bytes into |buf| and sets |got|. False on an I/O
  // error (not on end of file, which gives a short |got|).
  bool Read(std::span<std::uint8_t> buf, std::size_t& got);
  // Reads one byte: 0..255, or -1 at end of file or on an error.
  int GetByte();
  bool Write(std::span<const std::uint8_t> data);
  bool Write(std::string_view data);
  bool Seek(std::int64_t offset);  // from the start
  bool SeekEnd();
  std::int64_t Tell();             // -1 on failure
  std::int64_t Size();             // -1 on failure; the position is kept
  bool Flush();
  // True once a read or write of this stream has failed.
  bool HadError() const;
  // The base lock of a JAM header file: byte 0, length 1, one attempt.
  bool TryLockByte0();
  bool UnlockByte0();
  bool Close();  // false when buffered data could not be written
  const std::string& Path() const { return path_; }

 private:
  std::FILE* stream_ = nullptr;
  std::string path_;
  bool faulted_ = false;
};

// A text file read the DOS way: every CR dropped, Ctrl-Z ends the file.
class TextIn {
 public:
  bool Open(const std::string& path);
  // Next character 0..255, or -1 at the end (end of file, Ctrl-Z, or an error).
  int Get();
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

// Sleeps for |ms| milliseconds (the JAM lock's pause between attempts).
void SleepMilliseconds(int ms);

}  // namespace velok::platform
