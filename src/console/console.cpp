#include "console/console.h"

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "bytes.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "platform/text_streams.h"

namespace velok {
namespace {

// The run's log, its path as configured, and whether a write to it failed;
// the lines kept for it while none is open (when |keeping|); and, while the
// control file is read (|noting|), the lines each log took, by its path.
struct RunLog {
  platform::TextOut out;
  std::string path;
  bool failed = false;
  bool keeping = false;
  std::string kept;
  bool noting = false;
  std::map<std::string, std::string> taken;
};

RunLog& Log() {
  static RunLog log;
  return log;
}

// Set by every reported write failure, the log's own included.
bool g_write_failed = false;
// Set by every "  ERROR! " line.
bool g_failure_reported = false;

// The text of the last "  ERROR! " line.
std::string& LastFailureRoom() {
  static std::string text;
  return text;
}

// Keeps the message VFormat left in the room as the last failure: without
// its line end, and without a last full stop ("Lock failed").
void KeepAsLastFailure(std::string_view text) {
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  if (!text.empty() && text.back() == '.') text.remove_suffix(1);
  LastFailureRoom().assign(text);
}

// Every message is formatted once, into room kept from message to message,
// after space for the longest lead-in; each stream's lead-in is put right
// before the text when that stream is written, so the console and the log
// get their lines from the same bytes.
constexpr std::size_t kLeadRoom = 16;

std::string& MessageRoom() {
  static std::string room;
  return room;
}

// Formats the message into the room: its length.
[[gnu::format(printf, 1, 0)]] std::size_t VFormat(const char* fmt, std::va_list args) {
  std::string& room = MessageRoom();
  if (room.size() < 512) room.resize(512);
  std::va_list copy;
  va_copy(copy, args);
  const int n = std::vsnprintf(room.data() + kLeadRoom, room.size() - kLeadRoom, fmt, copy);
  va_end(copy);
  if (n <= 0) return 0;
  const std::size_t size = static_cast<std::size_t>(n);
  if (kLeadRoom + size >= room.size()) {
    room.resize(kLeadRoom + size + 1);
    std::vsnprintf(room.data() + kLeadRoom, room.size() - kLeadRoom, fmt, args);
  }
  return size;
}

// The message of |size| bytes that VFormat left in the room, with |lead|
// put before it.
std::string_view Led(std::string_view lead, std::size_t size) {
  char* at = MessageRoom().data() + kLeadRoom - lead.size();
  std::memcpy(at, lead.data(), lead.size());
  return std::string_view(at, lead.size() + size);
}

// Each message reaches the log before the next one is written. A failed
// write is remembered and reported when the log is closed.
void WriteLog(std::string_view text) {
  RunLog& log = Log();
  if (!log.out.IsOpen()) {
    if (log.keeping) log.kept.append(text);
    return;
  }
  const bool written = log.out.Write(text);
  const bool flushed = log.out.Flush();
  if (!written || !flushed) log.failed = true;
}

// A message line for the log: written, and noted as taken by that log while
// the control file is read (the log's own opening lines are not noted).
void WriteLogLine(std::string_view text) {
  RunLog& log = Log();
  if (log.noting && log.out.IsOpen()) log.taken[log.path].append(text);
  WriteLog(text);
}

// Closes the log; true when every write, the flush and the close succeeded.
bool CloseLogQuietly() {
  RunLog& log = Log();
  if (!log.out.IsOpen()) return true;
  const bool flushed = log.out.Flush();
  const bool closed = log.out.Close();
  const bool ok = flushed && closed && !log.failed;
  log.failed = false;
  return ok;
}

// |text| with its lead-in on the console stream and in the log, in the
// order |first| gives.
void Mirror(First first, bool to_stderr, std::string_view console_lead, std::string_view log_lead, std::size_t text) {
  auto write_console = [&] {
    const std::string_view line = Led(console_lead, text);
    if (to_stderr) {
      platform::WriteStderr(line);
    } else {
      platform::WriteStdout(line);
    }
  };
  if (first == First::Console) {
    write_console();
    WriteLogLine(Led(log_lead, text));
  } else {
    WriteLogLine(Led(log_lead, text));
    write_console();
  }
}

}  // namespace

namespace {

bool IsControl(char c) {
  const auto b = static_cast<std::uint8_t>(c);
  return b < 0x20 || b == 0x7F;
}

}  // namespace

ShownText::ShownText(const std::string& text) {
  if (std::none_of(text.begin(), text.end(), IsControl)) {
    original_ = &text;
    return;
  }
  changed_ = text;
  for (char& c : changed_) c = IsControl(c) ? '?' : c;
}

bool OpenLog(const std::string& path) {
  CloseLog();
  Log().path = path;
  return Log().out.Open(path, true);
}

void KeepLogLines() {
  RunLog& log = Log();
  log.keeping = true;
  log.kept.clear();
  log.noting = true;
  log.taken.clear();
}

void WriteKeptLogLines() {
  RunLog& log = Log();
  if (!log.keeping || !log.out.IsOpen()) return;
  log.keeping = false;
  if (!log.kept.empty()) WriteLogLine(log.kept);
  log.kept.clear();
}

void PassOnLogLinesOf(const std::string& path) {
  RunLog& log = Log();
  const auto taken = log.taken.find(path);
  if (taken == log.taken.end() || !log.out.IsOpen() || log.path == path) return;
  const std::string lines = std::move(taken->second);
  log.taken.erase(taken);
  WriteLogLine(lines);
}

void DropKeptLogLines() {
  RunLog& log = Log();
  log.keeping = false;
  log.kept.clear();
  log.noting = false;
  log.taken.clear();
}

bool LogIsOpen() { return Log().out.IsOpen(); }

bool IdentifyLog(platform::FileIdentity& identity, std::int64_t& length, bool& created) {
  length = -1;
  created = false;
  if (!Log().out.IsOpen()) return false;
  created = Log().out.Raw().Created();
  const std::optional<platform::FileIdentity> opened = Log().out.Raw().Identify(length);
  if (!opened) return false;
  identity = *opened;
  return true;
}

void CutBackLog(std::int64_t length) {
  platform::File& file = Log().out.Raw();
  std::int64_t size = -1;
  if (file.IsOpen() && file.Identify(size) && size > length) file.Truncate(length);
  CloseLog();
}

const std::string& LogPath() { return Log().path; }

void CloseLog() {
  const std::string path = Log().path;
  if (CloseLogQuietly()) return;
  g_write_failed = true;
  StderrOnly("Failed to write %s.\n", Shown(path).c_str());
}

void FlushConsole() { platform::FlushStdout(); }

void WriteFailure(const std::string& path) {
  g_write_failed = true;
  RunError("Failed to write %s.\n", Shown(path).c_str());
}

bool WriteFailed() { return g_write_failed; }

bool FailureReported() { return g_failure_reported; }

const std::string& LastFailure() { return LastFailureRoom(); }

void ClearWriteFailures() {
  g_write_failed = false;
  g_failure_reported = false;
}

#define VELOK_FORMAT_ARGS(fmt, text)           \
  std::va_list args;                           \
  va_start(args, fmt);                         \
  const std::size_t text = VFormat(fmt, args); \
  va_end(args)

void Progress(First first, const char* fmt, ...) {
  VELOK_FORMAT_ARGS(fmt, text);
  Mirror(first, false, kProgressLead, kProgressLead, text);
}

void Detail(First first, const char* fmt, ...) {
  VELOK_FORMAT_ARGS(fmt, text);
  Mirror(first, false, "    ", "    ", text);
}

void DetailLine(First first, std::string_view line) {
  std::string& room = MessageRoom();
  if (room.size() < kLeadRoom + line.size()) room.resize(kLeadRoom + line.size());
  std::memcpy(room.data() + kLeadRoom, line.data(), line.size());
  Mirror(first, false, "    ", "    ", line.size());
}

void Failure(const char* fmt, ...) {
  VELOK_FORMAT_ARGS(fmt, text);
  g_failure_reported = true;
  KeepAsLastFailure(Led("", text));
  Mirror(First::Console, false, "  ERROR! ", "! ERROR! ", text);
}

void LockFailure(const char* fmt, ...) {
  VELOK_FORMAT_ARGS(fmt, text);
  g_failure_reported = true;
  KeepAsLastFailure(Led("", text));
  Mirror(First::Console, false, "  ERROR! ", "!  ERROR! ", text);
}

void Diagnostic(const char* fmt, ...) {
  VELOK_FORMAT_ARGS(fmt, text);
  Mirror(First::Log, true, " ! ", " ! ", text);
}

void Remark(const char* fmt, ...) {
  VELOK_FORMAT_ARGS(fmt, text);
  Mirror(First::Log, false, " ! ", " ! ", text);
}

void RunError(const char* fmt, ...) {
  VELOK_FORMAT_ARGS(fmt, text);
  Mirror(First::Console, true, "", "", text);
}

void StdoutOnly(const char* fmt, ...) {
  VELOK_FORMAT_ARGS(fmt, text);
  platform::WriteStdout(Led("", text));
}

void StderrOnly(const char* fmt, ...) {
  VELOK_FORMAT_ARGS(fmt, text);
  platform::WriteStderr(Led("", text));
}

void LogOnly(const char* fmt, ...) {
  VELOK_FORMAT_ARGS(fmt, text);
  WriteLog(Led("", text));
}

void Abort(const char* file, int line, const char* date, const char* time, int code) {
  const platform::PathParts parts = platform::SplitPath(file);
  std::string name = parts.Name + parts.Ext;
  for (char& c : name) c = static_cast<char>(FoldAZ(static_cast<std::uint8_t>(c)));
  char text[512];
  std::snprintf(text, sizeof text, "\nAbort: %s(%d) %s %s\r\n", name.c_str(),
                static_cast<int>(static_cast<std::int16_t>(line)), date, time);
  platform::FlushStdout();
  WriteLog(text);
  platform::WriteStderr(text);
  // The abort line stays the last message: a failure of the log is not reported now.
  CloseLogQuietly();
  std::exit(code);
}

}  // namespace velok
