#include "console/console.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "bytes.h"
#include "platform/host.h"

namespace velok {
namespace {

// The run's log, its path as configured, and whether a write to it failed.
struct RunLog {
  platform::TextOut out;
  std::string path;
  bool failed = false;
};

RunLog& Log() {
  static RunLog log;
  return log;
}

// Set by every reported write failure, the log's own included.
bool g_write_failed = false;
// Set by every "  ERROR! " line.
bool g_failure_reported = false;

// A message usually fits the first buffer, so it is formatted once.
[[gnu::format(printf, 1, 0)]] std::string VFormat(const char* fmt, std::va_list args) {
  char first[256];
  std::va_list copy;
  va_copy(copy, args);
  const int n = std::vsnprintf(first, sizeof first, fmt, copy);
  va_end(copy);
  if (n <= 0) return std::string();
  if (static_cast<std::size_t>(n) < sizeof first) return std::string(first, static_cast<std::size_t>(n));
  std::string text(static_cast<std::size_t>(n) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), fmt, args);
  text.resize(static_cast<std::size_t>(n));
  return text;
}

// Each message reaches the log before the next one is written. A failed
// write is remembered and reported when the log is closed.
void WriteLog(std::string_view text) {
  RunLog& log = Log();
  if (!log.out.IsOpen()) return;
  const bool written = log.out.Write(text);
  const bool flushed = log.out.Flush();
  if (!written || !flushed) log.failed = true;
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

void Mirror(First first, bool to_stderr, std::string_view console, std::string_view log) {
  auto write_console = [&] {
    if (to_stderr) {
      platform::WriteStderr(console);
    } else {
      platform::WriteStdout(console);
    }
  };
  if (first == First::Console) {
    write_console();
    WriteLog(log);
  } else {
    WriteLog(log);
    write_console();
  }
}

}  // namespace

std::string Shown(std::string_view text) {
  std::string shown(text);
  for (char& c : shown) {
    const auto b = static_cast<std::uint8_t>(c);
    if (b < 0x20 || b == 0x7F) c = '?';
  }
  return shown;
}

bool OpenLog(const std::string& path) {
  CloseLog();
  Log().path = path;
  return Log().out.Open(path, true);
}

bool LogIsOpen() { return Log().out.IsOpen(); }

void CloseLog() {
  const std::string path = Log().path;
  if (CloseLogQuietly()) return;
  g_write_failed = true;
  StderrOnly("Failed to write %s.\n", Shown(path).c_str());
}

void WriteFailure(const std::string& path) {
  g_write_failed = true;
  RunError("Failed to write %s.\n", Shown(path).c_str());
}

bool WriteFailed() { return g_write_failed; }

bool FailureReported() { return g_failure_reported; }

void ClearWriteFailures() {
  g_write_failed = false;
  g_failure_reported = false;
}

#define VELOK_FORMAT_ARGS(fmt, text) \
  std::va_list args;                 \
  va_start(args, fmt);               \
  const std::string text = VFormat(fmt, args); \
  va_end(args)

void Progress(First first, const char* fmt, ...) {
  VELOK_FORMAT_ARGS(fmt, text);
  const std::string line = kProgressLead + text;
  Mirror(first, false, line, line);
}

void Detail(First first, const char* fmt, ...) {
  VELOK_FORMAT_ARGS(fmt, text);
  const std::string line = "    " + text;
  Mirror(first, false, line, line);
}

void Failure(const char* fmt, ...) {
  VELOK_FORMAT_ARGS(fmt, text);
  g_failure_reported = true;
  Mirror(First::Console, false, "  ERROR! " + text, "! ERROR! " + text);
}

void LockFailure(const char* fmt, ...) {
  VELOK_FORMAT_ARGS(fmt, text);
  g_failure_reported = true;
  Mirror(First::Console, false, "  ERROR! " + text, "!  ERROR! " + text);
}

void Diagnostic(const char* fmt, ...) {
  VELOK_FORMAT_ARGS(fmt, text);
  const std::string line = " ! " + text;
  Mirror(First::Log, true, line, line);
}

void RunError(const char* fmt, ...) {
  VELOK_FORMAT_ARGS(fmt, text);
  Mirror(First::Console, true, text, text);
}

void StdoutOnly(const char* fmt, ...) {
  VELOK_FORMAT_ARGS(fmt, text);
  platform::WriteStdout(text);
}

void StderrOnly(const char* fmt, ...) {
  VELOK_FORMAT_ARGS(fmt, text);
  platform::WriteStderr(text);
}

void LogOnly(const char* fmt, ...) {
  VELOK_FORMAT_ARGS(fmt, text);
  WriteLog(text);
}

void Abort(const char* file, int line, const char* date, const char* time, int code) {
  const platform::PathParts parts = platform::SplitPath(file);
  std::string name = parts.Name + parts.Ext;
  for (char& c : name) c = static_cast<char>(FoldAZ(static_cast<std::uint8_t>(c)));
  char text[512];
  std::snprintf(text, sizeof text, "\nAbort: %s(%d) %s %s\r\n", name.c_str(),
                static_cast<int>(static_cast<std::int16_t>(line)), date, time);
  WriteLog(text);
  platform::WriteStderr(text);
  // The abort line stays the last message: a failure of the log is not reported now.
  CloseLogQuietly();
  std::exit(code);
}

}  // namespace velok
