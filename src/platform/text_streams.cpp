// The DOS text forms over the buffered file (CR dropped and Ctrl-Z ending
// the text on the way in, LF written as CR LF on the way out), and the
// console's two streams.
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/file.h"
#include "platform/text_streams.h"

namespace velok::platform {

bool TextIn::Open(const std::string& path) {
  ended_ = false;
  return file_.Open(path, OpenMode::kRead);
}

// The file is read a piece at a time and each piece is translated in place;
// a piece that holds neither a CR nor a Ctrl-Z is taken as it is.
std::size_t TextIn::GetSome(std::span<std::uint8_t> into) {
  std::size_t count = 0;
  while (count < into.size() && !ended_) {
    const std::size_t want = into.size() - count;
    std::size_t got = 0;
    const bool read = file_.Read(into.subspan(count), got);
    const std::size_t end = count + got;
    if (std::memchr(into.data() + count, '\r', got) == nullptr &&
        std::memchr(into.data() + count, 0x1A, got) == nullptr) {
      count = end;
    }
    for (std::size_t i = count; i < end; ++i) {
      const std::uint8_t c = into[i];
      if (c == '\r') continue;
      if (c == 0x1A) {
        ended_ = true;
        break;
      }
      into[count++] = c;
    }
    // A read comes back short only at the end of the file.
    if (!read || got < want) ended_ = true;
  }
  return count;
}

void TextIn::Close() { file_.Close(); }

bool TextOut::Open(const std::string& path, bool append) {
  return file_.Open(path, append ? OpenMode::kAppend : OpenMode::kCreateTruncate);
}

// The stream underneath is untranslated on every host, so each LF gets its CR
// exactly once. The text is translated in room kept from write to write.
bool TextOut::Write(std::string_view text) {
  std::string& out = translated_;
  out.clear();
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t lf = text.find('\n', at);
    if (lf == std::string_view::npos) {
      out.append(text.substr(at));
      break;
    }
    out.append(text.substr(at, lf - at));
    out.append("\r\n");
    at = lf + 1;
  }
  return file_.Write(out);
}

// The console streams keep the C library's own mode: untranslated on POSIX,
// text mode (each LF as CR LF) on Windows. Standard output that is no
// terminal (cron's mail, the journal, a file) keeps the C library's full
// buffering, a block of some kilobytes: a night's notice would otherwise cost
// two system calls for its two lines. Whether it is a terminal is asked once.
void WriteStdout(std::string_view text) {
  static const bool terminal = StdoutIsTerminal();
  std::fwrite(text.data(), 1, text.size(), stdout);
  if (terminal) std::fflush(stdout);
}

void FlushStdout() { std::fflush(stdout); }

void WriteStderr(std::string_view text) {
  std::fflush(stdout);
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace velok::platform
