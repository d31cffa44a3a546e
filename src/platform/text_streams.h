// Text files the DOS way (CR dropped and Ctrl-Z ending the text on the way
// in, LF written as CR LF on the way out), and the console's two streams.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/file.h"

namespace velok::platform {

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

}  // namespace velok::platform
