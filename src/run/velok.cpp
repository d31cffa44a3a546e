// The run sequence: banner, control file, user file, then the full run or the
// single-user data generation, then the shutdown. The run owns what lives for
// all of it: the settings, the log, the user file and the field format.
#include "run/velok.h"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "config/readctl.h"
#include "config/settings.h"
#include "console/console.h"
#include "notices/security_notice.h"
#include "output/bulletins.h"
#include "output/output_guard.h"
#include "output/report.h"
#include "platform/host.h"
#include "run/check.h"
#include "run/command_line.h"
#include "template/field_format.h"
#include "template/user_template.h"
#include "users/rankings.h"
#include "users/score.h"
#include "users/user_record.h"

namespace velok {
namespace {

constexpr char kLogDateFormat[] = "%a %b %d %H:%M:%S %Y";  // Thu May 02 09:05:00 1996

// strtol with a 32-bit long, then the low 16 bits.
std::int16_t ArgumentNumber(const char* text) {
  const long long v = std::strtoll(text, nullptr, 10);
  const long long clamped = v < INT32_MIN ? INT32_MIN : (v > INT32_MAX ? INT32_MAX : v);
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint32_t>(clamped)));
}

void PrintBanner(std::string_view id, bool to_stderr) {
  const std::string first = std::string(id) + ", Velokeeper";
  const std::string second = std::string(id.size() + 2, ' ') + "Copyright (C) The Velokeeper authors";
  if (to_stderr) {
    StderrOnly("%s\n%s\n", first.c_str(), second.c_str());
  } else {
    StdoutOnly("%s\n%s\n", first.c_str(), second.c_str());
  }
}

// A log that a LogFile line opened, and its length before this run.
struct OpenedLog {
  std::string path;
  std::int64_t length_before = 0;
  bool existed = true;  // false: the run made it
};

// What the run holds from the control file to the shutdown.
struct RunState {
  std::string_view program_id;
  Settings settings;
  ControlFileNotes notes;
  std::vector<OpenedLog> logs;
  std::string user_file_path;
  std::optional<OutputGuard> guard;  // from the end of the control file on
  UserFile users;
  FieldFormat format;  // width 0, Left at the start; never reset
};

// The length of the regular file |path|; 0 when there is none.
std::int64_t LengthOf(const std::string& path) {
  platform::File file;
  if (!file.Open(path, platform::OpenMode::kRead)) return 0;
  const std::int64_t length = file.Size();
  file.Close();
  return length > 0 ? length : 0;
}

// A LogFile line: the log opens at once, unless it is the control file being
// read. Its length before the run is kept, so that a conflict found once the
// whole control file is known can cut it back. A file that an earlier
// LogFile line named by another name keeps the length taken then: one taken
// now would hold that line's log lines.
void OpenNightLog(RunState& run, const std::string& path) {
  const std::string& control_file = run.notes.Path;
  if (!control_file.empty() && SameFile(path, control_file)) {
    CloseLog();
    StderrOnly(" ! LogFile %s would overwrite the control file %s.\n", Shown(path).c_str(),
               Shown(control_file).c_str());
    StderrOnly(" ! Failed to open %s.\n", Shown(path).c_str());
    return;
  }
  bool known = false;
  const OpenedLog* same_file = nullptr;
  for (const OpenedLog& log : run.logs) {
    known = known || log.path == path;
    if (same_file == nullptr && SameFile(log.path, path)) same_file = &log;
  }
  if (!known) {
    run.logs.push_back(same_file != nullptr ? OpenedLog{path, same_file->length_before, same_file->existed}
                                            : OpenedLog{path, LengthOf(path), platform::FileExists(path)});
  }
  OpenRunLog(path, run.program_id);
}

// Every log of this run that turns out to be a file the night reads or a
// base file is cut back to its length before the run, or removed when the
// run made it (a missing template or user file must stay missing, not turn
// into an empty one); the current one is closed first, and the run goes on
// without a log.
void RefuseConflictingLogs(RunState& run) {
  for (const OpenedLog& log : run.logs) {
    const std::optional<std::string> refused = run.guard->Refuses(log.path, run.settings.SortFile);
    if (!refused) continue;
    // The current log is closed first, also when a later line named the
    // same file by another name.
    if (LogIsOpen() && (LogPath() == log.path || SameFile(LogPath(), log.path))) CloseLog();
    // Cut back, never lengthened: a file shorter than it was has nothing of
    // this run's to take back. A made one is removed where it was made, at
    // the end of any link that led to it (emptied, where it cannot be).
    const bool removed = !log.existed && platform::RemoveFile(platform::FinalPath(log.path));
    platform::File file;
    if (!removed && file.Open(log.path, platform::OpenMode::kReadWriteExisting)) {
      if (file.Size() > log.length_before) file.Truncate(log.length_before);
      file.Close();
    }
    StderrOnly(" ! LogFile %s would overwrite %s.\n", Shown(log.path).c_str(), Shown(*refused).c_str());
    StderrOnly(" ! Failed to open %s.\n", Shown(log.path).c_str());
  }
}

void GenerateUserData(RunState& run, std::int16_t record_number, const std::string& output_path, std::int16_t ansi) {
  const Settings& settings = run.settings;
  UserRecord user;
  if (!run.users.ReadByNumber(record_number, user)) return;
  Detail(First::Console, "Generate User Data : %s [%s].\n", Shown(user.Name).c_str(), Shown(output_path).c_str());
  const std::int32_t score = ComputeCreditScore(user, settings);
  const std::string& template_path = ansi != 0 ? settings.ANSIReportFile : settings.ReportFile;
  const UserTemplateValues values{0, score, run.program_id, settings.MailFromName};
  const std::optional<std::string> text = ExpandUserTemplate(true, template_path, user, values, run.format);
  if (!text) return;
  platform::TextOut out;
  const std::optional<std::string> refused = run.guard->Refuses(output_path, settings.SortFile);
  if (refused) RunError("Output %s would overwrite %s.\n", Shown(output_path).c_str(), Shown(*refused).c_str());
  if (refused || !out.Open(output_path, false)) {
    if (!refused && IsFifoOutput(output_path))
      RunError("Output %s is a FIFO with no reader.\n", Shown(output_path).c_str());
    RunError("Failed to open %s.\n", Shown(output_path).c_str());
    return;
  }
  const bool written = out.Write(*text);
  const bool flushed = out.Flush();
  const bool closed = out.Close();
  if (!written || !flushed || !closed) WriteFailure(output_path);
}

// What the walk did with one user's level.
enum class Adjusted { kReportOnly, kWritten, kLeft };

// Moves an eligible user's level as the score decides: logs the "User :"
// line, stores the new level in |user| and, unless ReportOnly, writes it back.
// A record that changed since the walk read it keeps its level, and the user
// keeps the level read. A level that cannot be written ends the night: the
// walk does not read on from a stream whose write failed.
Adjusted AdjustSecurity(RunState& run, UserRecord& user, const LevelChange& change) {
  Detail(First::Log, "User : %-35s security %u %sto %u.\n", Shown(user.Name).c_str(), change.from,
         change.Raised() ? "up" : "down", change.to);
  SetSecurity(user, change.to);
  if (run.settings.ReportOnly != 0) return Adjusted::kReportOnly;
  switch (run.users.WriteBackSecurity(user)) {
    case WriteBack::kWritten: return Adjusted::kWritten;
    case WriteBack::kChanged: break;
    case WriteBack::kReadFailed: RunError("Failed to read %s.\n", Shown(run.user_file_path).c_str()); VELOK_ABORT(1);
    case WriteBack::kWriteFailed: RunError("Failed to write %s.\n", Shown(run.user_file_path).c_str()); VELOK_ABORT(1);
  }
  Detail(First::Log, "User : %-35s changed meanwhile, left for the next night.\n", Shown(user.Name).c_str());
  SetSecurity(user, change.from);
  return Adjusted::kLeft;
}

// A stop request (a signal, Ctrl-C) is acted on here, between two users or
// after the walk, never in the middle of a user's write-back and notice.
void StopWhenAsked() {
  const char* by = platform::StopRequest();
  if (by == nullptr) return;
  RunError(" ! Stopped by %s.\n", by);
  VELOK_ABORT(1);
}

void FullRun(RunState& run) {
  const Settings& settings = run.settings;
  RankTables ranks;
  if (!ranks.Create()) {
    RunError("Memory not enough.\n");
    VELOK_ABORT(2);
  }
  const OutputGuard& guard = *run.guard;
  // A base one of whose files is the user file or the control file would
  // take its notices into that file: asked once, for the raise's base and
  // the lowering's.
  const std::optional<OutputGuard::RefusedBase> refused_base[2] = {guard.RefusedBaseFile(settings.UpSecurityJAM),
                                                                   guard.RefusedBaseFile(settings.DownSecurityJAM)};
  StatisticsReport report;
  report.Open(settings, run.program_id, guard);
  Progress(First::Console, "Processing....\n");

  std::uint32_t record_number = 0;  // 32 bits: a board may hold more than 32,768 users
  UserRecord user;
  for (;;) {
    StopWhenAsked();
    const ReadResult got = run.users.ReadNext(user);
    if (got == ReadResult::kEnd) break;
    if (got == ReadResult::kError) {
      RunError("Failed to read %s.\n", Shown(run.user_file_path).c_str());
      VELOK_ABORT(1);
    }
    const std::int32_t score = ComputeCreditScore(user, settings);
    ranks.RankUser(record_number, user, settings.Hidden);
    ++record_number;
    if (const std::optional<LevelChange> change = DecideSecurity(user, score, settings)) {
      // A level the file does not hold is never announced.
      if (AdjustSecurity(run, user, *change) == Adjusted::kWritten) {
        if (const std::optional<OutputGuard::RefusedBase>& refused = refused_base[change->Raised() ? 0 : 1]) {
          Failure("Can't open '%s'.\n", Shown(refused->File).c_str());
        } else {
          PostSecurityNotice(user, *change, score, settings, run.program_id, run.format);
        }
      }
    }
    report.WriteUserBlock(user, score, settings.BaseCredit);
  }
  report.Close();
  StopWhenAsked();
  ranks.Sort();
  GenerateBulletins(settings.SortFile, run.users, ranks, run.program_id, run.format, guard);
  StopWhenAsked();
}

}  // namespace

void OpenRunLog(const std::string& path, std::string_view program_id) {
  if (!OpenLog(path)) {
    if (IsFifoOutput(path)) StderrOnly(" ! LogFile %s is a FIFO with no reader.\n", Shown(path).c_str());
    StderrOnly(" ! Failed to open %s.\n", Shown(path).c_str());
    return;
  }
  const std::string now = platform::FormatTime(kLogDateFormat, platform::LocalNow());
  LogOnly(" ------ %s ------\n", now.c_str());
  LogOnly("%s%s fire up.\n", kProgressLead, std::string(program_id).c_str());
  // The first log to open takes the control file's lines read before it.
  WriteKeptLogLines();
}

int RunVelok(int argc, char** argv, std::string_view program_id) {
  // --version, --help and a usage error read nothing, no control file, no
  // log; --check reads the control file and changes nothing.
  const Command command = ChosenCommand(argc, argv);
  if (command == Command::kUsageError) {
    PrintUsageMistake(argc, argv);
    PrintBanner(program_id, true);
    PrintUsage(program_id, true);
    return 2;
  }
  PrintBanner(program_id, false);
  switch (command) {
    case Command::kVersion: return 0;
    case Command::kHelp: PrintUsage(program_id, false); return 0;
    case Command::kCheck: return CheckBoard(platform::ProgramPath(argc > 0 ? argv[0] : nullptr), program_id);
    case Command::kNight:
    case Command::kSingleUser:
    case Command::kUsageError: break;
  }
  RunState run;
  run.program_id = program_id;
  CloseLog();
  ClearWriteFailures();
  // Root on another user's board stops here, with the control file open and
  // nothing of it read: its first lines may open the log.
  std::optional<std::string> not_as_root;
  // A LogFile line below a mistake: the mistake's line still reaches the log.
  KeepLogLines();
  const int mistakes = ReadControlFile(
      platform::ProgramPath(argc > 0 ? argv[0] : nullptr), program_id, run.settings,
      [&run](const std::string& path) { OpenNightLog(run, path); }, &run.notes,
      [&not_as_root](std::optional<std::uint32_t> owner) {
        not_as_root = RootOnAnotherUsersBoard(owner);
        return !not_as_root;
      });
  DropKeptLogLines();
  if (not_as_root) {
    StderrOnly("%s.\n", Shown(*not_as_root).c_str());
    return 2;
  }
  run.user_file_path = UserFilePath(run.settings.UserBbsPath);
  run.guard.emplace(run.settings, run.user_file_path, run.notes.Path);
  RefuseConflictingLogs(run);

  const bool single_user = command == Command::kSingleUser;
  // A misspelt keyword leaves its default in force (a MinSecurity of 0, a
  // ReportOnly of No): such a night changes nothing on the board.
  const bool held_back = !single_user && mistakes > 0;
  if (held_back) {
    ReportHeldBack(mistakes);
    run.settings.ReportOnly = 1;
  } else if (!single_user && run.settings.ReportOnly != 0) {
    // So that a trial night's log is told apart from a real one.
    Remark("ReportOnly: this night writes no level and posts no notice.\n");
  }
  Progress(First::Console, "Open RemoteAccess database file [%s].\n", Shown(run.user_file_path).c_str());
  if (!run.users.Open(run.user_file_path)) {
    RunError("Failed to open %s.\n", Shown(run.user_file_path).c_str());
    VELOK_ABORT(1);
  }
  if (single_user) {
    GenerateUserData(run, ArgumentNumber(argv[1]), argv[2], ArgumentNumber(argv[3]));
  } else {
    // One night at a time: a second one would post every notice again.
    switch (run.users.LockForNight()) {
      case NightLock::kFree: break;
      case NightLock::kHeldByANight:
        RunError("Another night is running on %s.\n", Shown(run.user_file_path).c_str());
        VELOK_ABORT(1);
      case NightLock::kCannotLock:
        RunError(" ! Cannot lock %s: one night at a time cannot be kept.\n", Shown(run.user_file_path).c_str());
        VELOK_ABORT(1);
    }
    platform::CatchStopRequests();
    FullRun(run);
  }

  run.users.Close();
  Progress(First::Console, "%s shutdown.\n\n", std::string(program_id).c_str());
  CloseLog();
  // So a scheduler can raise the alarm: 0 only when the night did all it was
  // asked, every output written and every level written back announced.
  const bool notice_failed = !single_user && FailureReported();
  return WriteFailed() || notice_failed || held_back ? 1 : 0;
}

}  // namespace velok
