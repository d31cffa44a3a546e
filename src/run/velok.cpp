// The run sequence: banner, control file, user file, then the full run or the
// single-user data generation, then the shutdown. The run owns what lives for
// all of it: the settings, the log, the user file and the field format.
#include "run/velok.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "board/output_guard.h"
#include "config/readctl.h"
#include "config/settings.h"
#include "console/console.h"
#include "notices/jam.h"
#include "notices/security_notice.h"
#include "output/bulletins.h"
#include "output/report.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/text_streams.h"
#include "run/check.h"
#include "run/command_line.h"
#include "template/field_format.h"
#include "template/user_template.h"
#include "users/rankings.h"
#include "users/score.h"
#include "users/user_record.h"
#include "users/useron.h"

namespace velok {
namespace {

constexpr char kLogDateFormat[] = "%a %b %d %H:%M:%S %Y";  // Thu May 02 09:05:00 1996

// strtol with a 32-bit long, then the low 16 bits.
std::int16_t ArgumentNumber(const char* text) {
  const long long v = std::strtoll(text, nullptr, 10);
  const long long clamped = v < INT32_MIN ? INT32_MIN : (v > INT32_MAX ? INT32_MAX : v);
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint32_t>(clamped)));
}

void AppendDecimal(std::string& text, std::uint16_t value) {
  char digits[8];
  const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, value);
  text.append(digits, static_cast<std::size_t>(end.ptr - digits));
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

// The opening lines of a log just opened: the date line and the fire-up
// line, then, in the first log to open, the control file's lines read
// before it.
void WriteLogOpening(std::string_view program_id) {
  const std::string now = platform::FormatTime(kLogDateFormat, platform::LocalNow());
  LogOnly(" ------ %s ------\n", now.c_str());
  LogOnly("%s%s fire up.\n", kProgressLead, std::string(program_id).c_str());
  WriteKeptLogLines();
}

// A log that a LogFile line opened, its length before this run and which
// file it is, both taken from the open log.
struct OpenedLog {
  std::string path;
  std::int64_t length_before = 0;
  bool existed = true;  // false: the run made it
  std::optional<platform::FileIdentity> identity;
};

// What a plan of the night counts: the users it would move each way, and
// those it would leave for the next night.
struct PlannedMoves {
  int raised = 0;
  int lowered = 0;
  int left = 0;
};

// What the run holds from the control file to the shutdown.
struct RunState {
  std::string_view program_id;
  // A plan (--plan) makes every choice of a night and gives its lines, but
  // opens no log, takes no lock and writes nothing.
  bool plan = false;
  PlannedMoves moves;
  std::vector<std::string> plan_logs;   // the LogFile lines' paths, which a plan does not open
  std::optional<std::string> plan_log;  // the log the night would hold open when the control file is read
  Settings settings;
  ControlFileNotes notes;
  std::vector<OpenedLog> logs;
  std::string user_file_path;
  std::optional<OutputGuard> guard;  // from the end of the control file on
  UserFile users;
  FieldFormat format;   // width 0, Left at the start; never reset
  bool failed = false;  // a template not read whole, a single-user output not made, users held
};

// True when |path| is still the file |log| was: a cut or a removal must
// never reach a file its name has been switched to since.
bool StillTheLog(const OpenedLog& log, const std::optional<platform::FileIdentity>& now) {
  return !log.identity || (now && *now == *log.identity);
}

// Removes the refused log |log| where the run made it, at the end of any
// link that led to it, while the name still leads to the log's own file: a
// missing template or user file must stay missing, not turn into an empty
// one. False when it is still there.
bool RemoveMadeLog(const OpenedLog& log) {
  const std::string made_at = platform::FinalPath(log.path);
  return StillTheLog(log, platform::IdentifyFile(made_at)) && platform::RemoveFile(made_at);
}

// Takes back what the run wrote to a refused log: cut back to its length
// before the run, never lengthened (a file shorter than it was has nothing
// of this run's to take back), or, when the run made it, removed (emptied,
// where it cannot be). The log still open is cut through the open file
// itself and closed; one an earlier LogFile line closed is opened again,
// and cut only while its name still leads to its own file.
void TakeBackLog(const OpenedLog& log) {
  platform::FileIdentity open_log;
  std::int64_t length = -1;
  bool created = false;
  if (log.identity ? IdentifyLog(open_log, length, created) && open_log == *log.identity
                   : LogIsOpen() && (LogPath() == log.path || SameFile(LogPath(), log.path))) {
    CutBackLog(log.existed ? log.length_before : 0);
    if (!log.existed) RemoveMadeLog(log);
    return;
  }
  if (!log.existed && RemoveMadeLog(log)) return;
  platform::File file;
  if (!file.Open(log.path, platform::OpenMode::kReadWriteExisting)) return;
  std::int64_t size = -1;
  const std::optional<platform::FileIdentity> now = file.Identify(size);
  if (StillTheLog(log, now) && size > log.length_before) file.Truncate(log.length_before);
  file.Close();
}

// A LogFile line: the log opens at once, unless it is the control file being
// read. It is opened (for appending: nothing is cut) and then asked which
// file it opened, which is compared with the files the night reads as far as
// the control file has named them; only a log that is none of them gets its
// opening lines. Its length before the run is taken from the open log too,
// so that a conflict found once the whole control file is known can cut it
// back. A file that an earlier LogFile line named by another name keeps the
// length taken then: one taken now would hold that line's log lines.
void OpenNightLog(RunState& run, const std::string& path) {
  const std::string& control_file = run.notes.Path;
  if (!control_file.empty() && SameFile(path, control_file)) {
    CloseLog();
    const std::string refused = "the control file " + control_file;
    ReportOutputNotOpened(OpenReport::kLog, "LogFile", path, &refused);
    return;
  }
  if (!OpenLog(path)) {
    ReportOutputNotOpened(OpenReport::kLog, "LogFile", path);
    return;
  }
  platform::FileIdentity opened;
  std::int64_t length = -1;
  bool created = false;
  std::optional<platform::FileIdentity> identity;
  if (IdentifyLog(opened, length, created)) {
    identity = opened;
    const OutputGuard so_far(run.settings, UserFilePath(run.settings.UserBbsPath), control_file);
    if (const std::optional<std::string> refused = so_far.RefusesOpened(opened, run.settings.SortFile)) {
      // Nothing was written to it: there is nothing to cut, only a file the
      // open made to remove.
      CloseLog();
      if (created) RemoveMadeLog(OpenedLog{path, 0, false, identity});
      ReportOutputNotOpened(OpenReport::kLog, "LogFile", path, &*refused);
      return;
    }
  }
  bool known = false;
  const OpenedLog* same_file = nullptr;
  for (const OpenedLog& log : run.logs) {
    known = known || log.path == path;
    const bool same = identity && log.identity ? *identity == *log.identity : SameFile(log.path, path);
    if (same_file == nullptr && same) same_file = &log;
  }
  if (!known) {
    run.logs.push_back(same_file != nullptr ? OpenedLog{path, same_file->length_before, same_file->existed, identity}
                                            : OpenedLog{path, length > 0 ? length : 0, !created, identity});
  }
  WriteLogOpening(run.program_id);
}

// A LogFile line in a plan: the log is not opened, its path is only noted.
// A log that the night would refuse at this line, as the control file or a
// file the lines so far name, or that the host says the night could not
// open (its folder missing, a file that cannot be written), is named as the
// night names it then.
void NoteLogForPlan(RunState& run, const std::string& path) {
  const std::string& control_file = run.notes.Path;
  if (!control_file.empty() && SameFile(path, control_file)) {
    const std::string refused = "the control file " + control_file;
    ReportOutputNotOpened(OpenReport::kLog, "LogFile", path, &refused);
    run.plan_log.reset();
    return;
  }
  const OutputGuard so_far(run.settings, UserFilePath(run.settings.UserBbsPath), control_file);
  std::string refused;
  switch (so_far.WouldOpenOutput(path, run.settings.SortFile, refused)) {
    case OutputOpen::kOpened: break;
    case OutputOpen::kRefused:
    case OutputOpen::kFailed:
      ReportOutputNotOpened(OpenReport::kLog, "LogFile", path, refused.empty() ? nullptr : &refused);
      run.plan_log.reset();
      return;
  }
  run.plan_logs.push_back(path);
  run.plan_log = path;
}

// The logs a night would refuse once the whole control file is known, named
// as the night names them; a plan has nothing to cut back. The log the night
// would keep is guarded as the night guards it: no report may be it.
void ShowRefusedLogs(RunState& run) {
  for (std::size_t i = 0; i < run.plan_logs.size(); ++i) {
    const std::string& path = run.plan_logs[i];
    bool named_before = false;
    for (std::size_t j = 0; j < i; ++j) named_before = named_before || run.plan_logs[j] == path;
    if (named_before) continue;
    const std::optional<std::string> refused = run.guard->Refuses(path, run.settings.SortFile);
    if (!refused) continue;
    ReportOutputNotOpened(OpenReport::kLog, "LogFile", path, &*refused);
    if (run.plan_log && (*run.plan_log == path || SameFile(*run.plan_log, path))) run.plan_log.reset();
  }
  // The night makes a missing log a regular file; a FIFO or a device keeps
  // no earlier nights to lose.
  if (!run.plan_log) return;
  const platform::PathKind kind = platform::QueryPath(*run.plan_log).Kind;
  if (kind == platform::PathKind::kFile || kind == platform::PathKind::kMissing) run.guard->GuardLog(*run.plan_log);
}

// Every log of this run that turns out to be a file the night reads or a
// base file is taken back (TakeBackLog), and the run goes on without it.
// The logs kept are guarded from then on: no report, bulletin or
// single-user output may overwrite their earlier nights.
void RefuseConflictingLogs(RunState& run) {
  std::vector<const OpenedLog*> kept;
  for (const OpenedLog& log : run.logs) {
    std::optional<std::string> refused;
    if (log.identity) refused = run.guard->RefusesOpened(*log.identity, run.settings.SortFile);
    if (!refused) refused = run.guard->Refuses(log.path, run.settings.SortFile);
    if (!refused) {
      kept.push_back(&log);
      continue;
    }
    TakeBackLog(log);
    ReportOutputNotOpened(OpenReport::kLog, "LogFile", log.path, &*refused);
    // Refused as if it had not opened: the control file's lines it took go
    // into the log the night goes on with, if any.
    PassOnLogLinesOf(log.path);
  }
  // Every log of the run keeps earlier nights, the one a later LogFile line
  // replaced too; a FIFO or a device keeps none to lose.
  for (const OpenedLog* log : kept) {
    if (log->identity && platform::QueryPath(log->path).Kind == platform::PathKind::kFile) {
      run.guard->GuardLog(log->path, *log->identity);
    }
  }
}

// The single-user mode's output: true when the record was read, the
// template expanded from its whole text, and the output written whole; a
// door that calls the mode is told otherwise by the exit code.
bool GenerateUserData(RunState& run, std::int16_t record_number, const std::string& output_path, std::int16_t ansi) {
  const Settings& settings = run.settings;
  UserRecord user;
  if (!run.users.ReadByNumber(record_number, user)) return false;
  Detail(First::Console, "Generate User Data : %s [%s].\n", Shown(user.Name).c_str(), Shown(output_path).c_str());
  const std::int32_t score = ComputeCreditScore(user, settings);
  const std::string& template_path = ansi != 0 ? settings.ANSIReportFile : settings.ReportFile;
  const UserTemplateValues values{0, score, run.program_id, settings.MailFromName};
  bool read_failed = false;
  const std::optional<std::string> text =
      ExpandUserTemplate(true, template_path, user, values, run.format, kTemplateTextCap, &read_failed);
  if (!text) {
    if (read_failed) RunError("Failed to read %s.\n", Shown(template_path).c_str());
    return false;
  }
  platform::TextOut out;
  if (!run.guard->OpenOrSayWhy(out.Raw(), "Output", output_path, settings.SortFile)) return false;
  const bool written = out.Write(*text);
  const bool flushed = out.Flush();
  const bool closed = out.Close();
  if (written && flushed && closed) return true;
  WriteFailure(output_path);
  return false;
}

// What the walk did with one user's level: kPlanned is a plan's write-back,
// which would have been made and was not.
enum class Adjusted { kReportOnly, kWritten, kPlanned, kLeft };

// The lines of a user whose level the night does not move after all.
void LeftForTheNextNight(const UserRecord& user) {
  Detail(First::Log, "User : %-35s left for the next night.\n", Shown(user.Name).c_str());
}
void ChangedMeanwhile(const UserRecord& user) {
  Detail(First::Log, "User : %-35s changed meanwhile, left for the next night.\n", Shown(user.Name).c_str());
}

// "User : %-35s security %u %sto %u.\n" with the name shown, the two levels
// and "up" or "down", composed without formatting: the walk gives this line
// for every user whose level it moves.
void LevelMoved(const UserRecord& user, const LevelChange& change) {
  static std::string line;  // room kept from user to user
  constexpr std::size_t kNameColumns = 35;
  const ShownText name = Shown(user.Name);
  line.assign("User : ").append(name.Text());
  if (name.Text().size() < kNameColumns) line.append(kNameColumns - name.Text().size(), ' ');
  line.append(" security ");
  AppendDecimal(line, change.from);
  line.append(change.Raised() ? " upto " : " downto ");
  AppendDecimal(line, change.to);
  line.append(".\n");
  DetailLine(First::Log, line);
}

// A level that cannot be written, or a record that cannot be read again
// before the write, ends the night: the walk does not read on from a stream
// whose write failed.
[[noreturn]] void RewriteFailed(const RunState& run, WriteBack failed) {
  if (failed == WriteBack::kReadFailed) {
    RunError("Failed to read %s.\n", Shown(run.user_file_path).c_str());
  } else {
    RunError("Failed to write %s.\n", Shown(run.user_file_path).c_str());
  }
  VELOK_ABORT(1);
}

// Moves an eligible user's level as the score decides: logs the "User :"
// line, stores the new level in |user| and, unless ReportOnly, writes it back
// (a plan asks every question of the write-back and writes nothing).
// A record that changed since the walk read it keeps its level, and the user
// keeps the level read.
Adjusted AdjustSecurity(RunState& run, UserRecord& user, const LevelChange& change) {
  LevelMoved(user, change);
  SetSecurity(user, change.to);
  if (run.settings.ReportOnly != 0) return Adjusted::kReportOnly;
  switch (const WriteBack result = run.plan ? run.users.WouldWriteBack() : run.users.WriteBackSecurity(user)) {
    case WriteBack::kWritten: return run.plan ? Adjusted::kPlanned : Adjusted::kWritten;
    case WriteBack::kChanged: break;
    case WriteBack::kReadFailed:
    case WriteBack::kWriteFailed: RewriteFailed(run, result);
  }
  ChangedMeanwhile(user);
  SetSecurity(user, change.from);
  return Adjusted::kLeft;
}

// A user whose level moved but whose notice failed gets the old level back,
// so that the next night moves and tells the user again. The record is
// checked first as the write-back checks it: it must still hold the level
// just written and the same name. A put-back that cannot be written ends the
// night as a failed write-back does. A plan asks the same and writes nothing.
void PutBackSecurity(RunState& run, UserRecord& user, const LevelChange& change) {
  SetSecurity(user, change.from);
  switch (const WriteBack result = run.plan ? run.users.WouldWriteBack() : run.users.WriteBackSecurity(user)) {
    case WriteBack::kWritten: LeftForTheNextNight(user); return;
    case WriteBack::kChanged: ChangedMeanwhile(user); return;
    case WriteBack::kReadFailed:
    case WriteBack::kWriteFailed: RewriteFailed(run, result);
  }
}

// A stop request (a signal, Ctrl-C) is acted on here, between two users or
// after the walk, never in the middle of a user's write-back and notice.
void StopWhenAsked() {
  const char* by = platform::StopRequest();
  if (by == nullptr) return;
  RunError(" ! Stopped by %s.\n", by);
  VELOK_ABORT(1);
}

// The notices of one direction through the night. Its template is read once,
// before the walk, and that text serves every notice. A direction whose
// notices cannot be made is held: its users keep their levels tonight.
struct NoticeRun {
  NoticeRun(const NoticeDirection& of, std::optional<OutputGuard::RefusedBase> refused)
      : direction(of), refused_base(std::move(refused)) {}
  NoticeDirection direction;
  // A base file that is the user file or the control file, which would take
  // the notices: asked once, before the walk.
  std::optional<OutputGuard::RefusedBase> refused_base;
  std::string template_text;
  bool held = false;
  int base_failures_in_a_row = 0;
};

// After this many notices in a row failed on their base, the base is taken
// to refuse them all (a full disk, a tosser holding the lock): each more
// would cost its user a level moved and put back, and a second of waiting.
constexpr int kBaseFailuresToHold = 3;

void HoldDirection(NoticeRun& notices, const std::string& reason) {
  notices.held = true;
  Diagnostic("No %s notice can be posted (%s): those users are left for the next night.\n", notices.direction.Name,
             Shown(reason).c_str());
}

// Posts the notice of a level written back; when it fails, the old level goes
// back. Notices that keep failing on their base hold the rest of the direction.
// True when the user was told. A plan posts nothing and puts nothing back:
// it asks the base what the notice's append would find there before
// writing, and a notice that would get so far is taken as posted.
bool TellOrPutBack(RunState& run, UserRecord& user, const LevelChange& change, std::int32_t score, NoticeRun& notices) {
  NoticeResult result = NoticeResult::kBaseFailed;
  if (notices.refused_base) {
    Failure("Can't open '%s'.\n", Shown(notices.refused_base->File).c_str());
  } else if (run.plan) {
    result = CouldAppendJamMessage(notices.direction.JamBase) ? NoticeResult::kPosted : NoticeResult::kBaseFailed;
  } else {
    result = PostSecurityNotice(user, change, score, notices.direction, run.settings, notices.template_text,
                                run.program_id, run.format);
  }
  if (result == NoticeResult::kPosted) {
    notices.base_failures_in_a_row = 0;
    return true;
  }
  PutBackSecurity(run, user, change);
  if (result != NoticeResult::kBaseFailed) {
    notices.base_failures_in_a_row = 0;
  } else if (++notices.base_failures_in_a_row == kBaseFailuresToHold) {
    HoldDirection(notices, LastFailure());
  }
  return false;
}

// The users the nodes say are online, read once before the walk: a node
// writes its user's whole record back at logoff, over any level moved now.
UsersOnline ReadUsersOnline(const RunState& run) {
  UsersOnline online;
  const std::string path = UsersOnlinePath(run.user_file_path);
  if (online.ReadFrom(path) == UsersOnline::Read::kCannotRead) {
    Diagnostic("USERON.BBS [%s] cannot be read: users online are not known.\n", Shown(path).c_str());
  }
  return online;
}

void FullRun(RunState& run) {
  const Settings& settings = run.settings;
  RankTables ranks;
  if (!ranks.Create()) {
    RunError("Memory not enough.\n");
    VELOK_ABORT(2);
  }
  const OutputGuard& guard = *run.guard;
  // Each notice opens its base's files anew by name: one switched to a link
  // to either file during the night is refused at that open.
  std::vector<platform::FileIdentity> readers_own;
  for (const std::string* path : {&run.user_file_path, &run.notes.Path}) {
    if (path->empty()) continue;
    if (const std::optional<platform::FileIdentity> identity = platform::IdentifyFile(*path)) {
      readers_own.push_back(*identity);
    }
  }
  RefuseBaseFilesThatAre(std::move(readers_own));
  // A level moves only with its notice: a direction whose notice cannot be
  // made holds its users before anything is written. Each direction keeps
  // its base's look and its template with it: the walk picks a user's
  // direction once, and the notice and any hold ask that alone.
  const std::array<NoticeDirection, 2> directions = NoticeDirections(settings);
  NoticeRun notices[2] = {{directions[0], guard.RefusedBaseFile(directions[0].JamBase)},
                          {directions[1], guard.RefusedBaseFile(directions[1].JamBase)}};
  for (NoticeRun& of_direction : notices) {
    if (const std::optional<NoticeHold> hold =
            CheckNoticeDirection(of_direction.direction, of_direction.template_text)) {
      HoldDirection(of_direction, hold->Reason);
    }
  }
  const UsersOnline online = ReadUsersOnline(run);
  StatisticsReport report;
  report.Open(settings, run.program_id, guard, run.plan);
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
      NoticeRun& of_direction = notices[change->Raised() ? 0 : 1];
      Adjusted adjusted = Adjusted::kLeft;
      if (of_direction.held) {
        LeftForTheNextNight(user);
      } else if (const std::optional<int> node = online.NodeOf(user.Name)) {
        Detail(First::Log, "User : %-35s online (node %d), left for the next night.\n", Shown(user.Name).c_str(),
               *node);
      } else {
        adjusted = AdjustSecurity(run, user, *change);
        // A level the file does not hold is never announced.
        if ((adjusted == Adjusted::kWritten || adjusted == Adjusted::kPlanned) &&
            !TellOrPutBack(run, user, *change, score, of_direction)) {
          adjusted = Adjusted::kLeft;
        }
      }
      // What a plan's last line counts.
      ++(adjusted == Adjusted::kLeft ? run.moves.left : change->Raised() ? run.moves.raised : run.moves.lowered);
    }
    report.WriteUserBlock(user, score, settings.BaseCredit);
  }
  RefuseBaseFilesThatAre({});  // the walk's notices are over
  report.Close();
  StopWhenAsked();
  ranks.Sort();
  if (!GenerateBulletins(settings.SortFile, run.users, ranks, run.program_id, run.format, guard, run.plan)) {
    run.failed = true;
  }
  StopWhenAsked();
  // Users were left for the next night: the night did not do all it would.
  if (notices[0].held || notices[1].held) run.failed = true;
}

}  // namespace

void OpenRunLog(const std::string& path, std::string_view program_id) {
  if (!OpenLog(path)) {
    ReportOutputNotOpened(OpenReport::kLog, "LogFile", path);
    return;
  }
  WriteLogOpening(program_id);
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
    case Command::kPlan:
    case Command::kSingleUser:
    case Command::kUsageError: break;
  }
  RunState run;
  run.program_id = program_id;
  // A plan is the night itself up to every write: one sequence and one walk,
  // so the plan cannot tell other than the night would do.
  run.plan = command == Command::kPlan;
  CloseLog();
  ClearWriteFailures();
  // Root on another user's board stops here, with the control file open and
  // nothing of it read: its first lines may open the log.
  std::optional<std::string> not_as_root;
  // A LogFile line below a mistake: the mistake's line still reaches the log.
  KeepLogLines();
  const int mistakes = ReadControlFile(
      platform::ProgramPath(argc > 0 ? argv[0] : nullptr), program_id, run.settings,
      [&run](const std::string& path) { run.plan ? NoteLogForPlan(run, path) : OpenNightLog(run, path); }, &run.notes,
      [&not_as_root](const std::vector<std::uint32_t>& owners) {
        not_as_root = RootOnAnotherUsersBoard(owners);
        return !not_as_root;
      });
  if (not_as_root) {
    DropKeptLogLines();
    StderrOnly("%s.\n", Shown(*not_as_root).c_str());
    return 2;
  }
  run.user_file_path = UserFilePath(run.settings.UserBbsPath);
  run.guard.emplace(run.settings, run.user_file_path, run.notes.Path);
  if (run.plan) {
    ShowRefusedLogs(run);
  } else {
    RefuseConflictingLogs(run);
  }
  DropKeptLogLines();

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
    if (!GenerateUserData(run, ArgumentNumber(argv[1]), argv[2], ArgumentNumber(argv[3]))) run.failed = true;
  } else {
    // One night at a time: a second one would post every notice again. A
    // plan takes no lock; it asks whether a night holds one.
    switch (run.plan ? NightLockOn(run.user_file_path) : run.users.LockForNight()) {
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
  if (run.plan) {
    StdoutOnly(" Plan: %d raised, %d lowered, %d left for the next night; nothing was written.\n", run.moves.raised,
               run.moves.lowered, run.moves.left);
  } else {
    Progress(First::Console, "%s shutdown.\n\n", std::string(program_id).c_str());
  }
  CloseLog();
  // So a scheduler can raise the alarm: 0 only when the night did all it was
  // asked, every output written and every level written back announced.
  const bool notice_failed = !single_user && FailureReported();
  return WriteFailed() || notice_failed || held_back || run.failed ? 1 : 0;
}

}  // namespace velok
