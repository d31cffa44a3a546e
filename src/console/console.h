// Console and log output, the base every other module reports through: each
// progress line and error reaches its console stream and, while the run has a
// log open, the log, in the order the call site gives. The run opens and
// closes the log; nothing here decides when. The log gets each line before
// the next is written; standard output gets each line at once on a terminal
// and in blocks elsewhere, always passed on before any line on standard
// error (so the two keep their order in one file), before the abort line,
// by FlushConsole and at the end of the process.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velok {

namespace platform {
struct FileIdentity;
}  // namespace platform

enum class First { Console, Log };

inline constexpr char kProgressLead[] = " \xFE ";  // named, so no hex escape swallows text

// |text| read from a board file (a user name, a path, a word of the control
// file) as a console or log line shows it: each control byte (0x00-0x1F,
// 0x7F) as '?', so no name can forge or break a line.
// Only a text that holds such a byte is copied: a clean one is shown as it
// is, so the lines of a night cost no copy of each name.
class ShownText {
 public:
  explicit ShownText(const std::string& text);
  const char* c_str() const { return original_ != nullptr ? original_->c_str() : changed_.c_str(); }
  std::string_view Text() const { return original_ != nullptr ? *original_ : changed_; }

 private:
  const std::string* original_ = nullptr;
  std::string changed_;
};
inline ShownText Shown(const std::string& text) { return ShownText(text); }

// Opens |path| for appending as the run's log, replacing (and closing, as
// CloseLog) any log held before. On failure no log is open afterwards.
bool OpenLog(const std::string& path);
bool LogIsOpen();
// Which file the open log is and its length now, asked of the open file
// (not of its name, which may lead elsewhere by now), and whether its open
// made it: false when no log is open or the host cannot tell.
bool IdentifyLog(platform::FileIdentity& identity, std::int64_t& length, bool& created);
// Cuts the open log back to |length| bytes (never lengthening it) and closes
// it as CloseLog does. The cut is made on the open file, not by its name:
// the name may lead to another file by now.
void CutBackLog(std::int64_t length);
// The path of the log last opened, as configured.
const std::string& LogPath();
// From KeepLogLines on, a line meant for the log while no log is open is
// kept, in order; WriteKeptLogLines writes what was kept into the log now
// open and keeps no more. So the control file's lines read before its
// LogFile line still reach the log, after its opening lines.
// Until DropKeptLogLines, the lines each log takes are noted as well:
// PassOnLogLinesOf writes those that the log |path| took into the log open
// now (when that is another), for a log refused once the whole control file
// is known, whose lines are cut away with it.
// DropKeptLogLines forgets them all and keeps and notes no more.
void KeepLogLines();
void WriteKeptLogLines();
void PassOnLogLinesOf(const std::string& path);
void DropKeptLogLines();
// Flushes and closes the log. When a write, the flush or the close of it
// failed, "Failed to write %s.\n" with its path goes to standard error only,
// as a write failure of the run (WriteFailed).
void CloseLog();

// "Failed to write %s.\n" with |path|, on standard error and then in the log:
// a write, flush or close of that output file failed. The run goes on and
// ends with exit code 1.
void WriteFailure(const std::string& path);
// True once a write failure (the log's own included) was reported since the
// last ClearWriteFailures.
bool WriteFailed();
// True once an "  ERROR! " line (Failure, LockFailure) was given since the
// last ClearWriteFailures: a notice of the night failed.
bool FailureReported();
// The text of the last "  ERROR! " line, without its lead-in, line end and
// last full stop ("Can't write 'up.jdt'"); empty before the first.
const std::string& LastFailure();
// Forgets earlier write failures and "  ERROR! " lines; the start of a run.
void ClearWriteFailures();

// " \xFE " and the text, on standard output and in the log.
[[gnu::format(printf, 2, 3)]] void Progress(First first, const char* fmt, ...);
// Four blanks and the text, on standard output and in the log.
[[gnu::format(printf, 2, 3)]] void Detail(First first, const char* fmt, ...);
// Four blanks and |line|, a whole line the caller composed, on standard output
// and in the log, as Detail gives them. For the lines a night gives for every
// user it moves and every notice it posts, which need no formatting.
void DetailLine(First first, std::string_view line);
// "  ERROR! " on standard output, then "! ERROR! " in the log.
[[gnu::format(printf, 1, 2)]] void Failure(const char* fmt, ...);
// "  ERROR! " on standard output, then "!  ERROR! " in the log (lock, unlock).
[[gnu::format(printf, 1, 2)]] void LockFailure(const char* fmt, ...);
// " ! " and the text: a control-file diagnostic, in the log, then on standard error.
[[gnu::format(printf, 1, 2)]] void Diagnostic(const char* fmt, ...);
// " ! " and the text: in the log, then on standard output.
[[gnu::format(printf, 1, 2)]] void Remark(const char* fmt, ...);
// An error of the run's own sequence, no lead-in: standard error, then the log.
[[gnu::format(printf, 1, 2)]] void RunError(const char* fmt, ...);
// Standard output only.
[[gnu::format(printf, 1, 2)]] void StdoutOnly(const char* fmt, ...);
// Standard error only (messages written before any log can be open, and the
// log's own open failure).
[[gnu::format(printf, 1, 2)]] void StderrOnly(const char* fmt, ...);
// The log only (nothing when no log is open).
[[gnu::format(printf, 1, 2)]] void LogOnly(const char* fmt, ...);

// Passes what standard output holds on to the system now: before the night
// waits (the JAM lock's pauses), so a watcher sees where it waits.
void FlushConsole();

// The orderly stop: writes the abort line naming |file|'s base name in upper
// case to the log and then standard error, and ends the process with |code|.
[[noreturn]] void Abort(const char* file, int line, const char* date, const char* time, int code);

}  // namespace velok

// |file| is the calling source file, so the abort line names the module that stopped.
#define VELOK_ABORT(code) ::velok::Abort(__FILE__, __LINE__, __DATE__, __TIME__, (code))
