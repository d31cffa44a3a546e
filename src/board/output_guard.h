// The files no output of the night may ever be: every file the night reads
// (the user file, the control file, the user templates, the bulletin
// templates) and every file of a notice base. A log, report, bulletin or
// single-user output naming one of them would append to it or empty it.
// The night and --check ask the same guard.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/settings.h"

namespace velok {

namespace platform {
class File;
struct FileIdentity;
}  // namespace platform

// How an output's open went (OutputGuard::OpenOutput).
enum class OutputOpen {
  kOpened,   // open, checked and emptied: ready to be written from its start
  kRefused,  // a file the night must not write; nothing opened, cut or written
  kFailed,   // the open failed
};

class OutputGuard {
 public:
  // Guards |user_file| (the user file's path as the night opens it),
  // |control_file| (as found), the four user templates and the four files of
  // each configured notice base of |settings|, as configured.
  OutputGuard(const Settings& settings, std::string user_file, std::string control_file);

  // What the output |path| would overwrite ("the user file ./USERS.BBS"), or
  // nothing. |pairs| are the bulletin pairs whose templates the night reads:
  // for a bulletin's output the pairs up to its own, for any other output
  // all of them. A template that an earlier pair's output makes is the
  // night's own file, not an input, so chains of bulletins keep working.
  //
  // Two paths are one file when they have one identity (links followed), or
  // when their final paths are equal with letters compared ignoring case:
  // so a link to a file not made yet, and a folder whose files have several
  // identities, are caught by name.
  std::optional<std::string> Refuses(const std::string& path, std::span<const Bulletin> pairs) const;

  // The same question about a file already open, whose identity |opened|
  // was taken from the open file: which input it is, by identity only (the
  // names were compared before the open).
  std::optional<std::string> RefusesOpened(const platform::FileIdentity& opened, std::span<const Bulletin> pairs) const;

  // Opens |file| on the output |path| to be written from its start: refused
  // by name and identity before the open (Refuses), opened without being
  // cut (so a name switched to a link meanwhile cuts nothing), asked which
  // file it opened (RefusesOpened), and only then emptied. On kRefused
  // |refused| says what the output would overwrite and |file| is closed,
  // nothing written; on kFailed the caller reports the open failure.
  OutputOpen OpenOutput(platform::File& file, const std::string& path, std::span<const Bulletin> pairs,
                        std::string& refused) const;

  // OpenOutput, with a failure said where it arises, as the night says it
  // (standard error, then the log): for a refused output "%s %s would
  // overwrite %s.\n" with |role| ("ListFile", "SortFile output", "Output")
  // and the path, for a FIFO with nobody at its other end "%s %s is a FIFO
  // with no reader.\n", then "Failed to open %s.\n". False then: the caller
  // aborts or gives up the output. A |plan| opens nothing: it asks
  // WouldOpenOutput instead and says what the night would say, leaving
  // |file| closed.
  bool OpenOrSayWhy(platform::File& file, std::string_view role, const std::string& path,
                    std::span<const Bulletin> pairs, bool plan = false) const;

  // What OpenOutput would give for |path| now, asked without opening it: a
  // refusal as OpenOutput's first question gives it, else kFailed when the
  // host says the open could not succeed (a folder, a file that cannot be
  // written, a missing file whose folder is missing or takes no new file),
  // else kOpened. For a plan of the night, which opens no output.
  OutputOpen WouldOpenOutput(const std::string& path, std::span<const Bulletin> pairs, std::string& refused) const;

  // Guards the run's log too, as "the log |path|", with |identity| taken
  // from the open log: no report, bulletin or single-user output may be it.
  void GuardLog(const std::string& path, const platform::FileIdentity& identity);
  // The same for a log a plan names but does not open: by its name, and by
  // its identity when it is there.
  void GuardLog(const std::string& path);

  // True when the template of |pairs|[|i|] is the output of an earlier pair:
  // the night makes it before that pair reads it, so it is no input.
  bool MadeByEarlierPair(std::span<const Bulletin> pairs, std::size_t i) const;

  // A file of the notice base |base| (no extension) that is the user file or
  // the control file, or nothing: a notice must not be written into it.
  struct RefusedBase {
    std::string File;        // "mail/NOTICE.jdt"
    std::string Overwrites;  // "the user file ./USERS.BBS"
  };
  std::optional<RefusedBase> RefusedBaseFile(const std::string& base) const;

 private:
  struct Guarded {
    std::string what;  // "the control file VELOK.CTL"
    std::string path;
  };
  std::vector<Guarded> files_;
  std::vector<Guarded> readers_own_;  // the user file and the control file

 public:
  // What the guard keeps for the night: the folded final path of each path
  // asked about (it follows from the path, the current folder and the links
  // on the way, none of which a night changes, and finding it takes a look
  // at every folder of the path), and the identity of each input (a file
  // the night reads and never replaces). An output's identity is asked anew
  // at every question: the night makes its outputs.
  struct Known;

 private:
  std::shared_ptr<Known> known_;
};

// True when |path|, an output that could not be opened, is a FIFO: it opens
// only while a program reads its other end, so the night says so.
bool IsFifoOutput(const std::string& path);

// Where the lines of an output that did not open go: those of the report, a
// bulletin or the single-user output on standard error and then in the log
// (OpenOrSayWhy); those of the log itself, each after " ! ", on standard
// error only, as no log is open to take them.
enum class OpenReport { kOutput, kLog };

// Says why the output |path|, named by |role| as the lines name it
// ("ListFile", "SortFile output", "Output", "LogFile"), was not opened: that
// it would overwrite |refused| when given ("ListFile VELOK.LST would
// overwrite the log VELOK.LOG."), else that it is a FIFO with no reader
// when it is one; then "Failed to open" with the path.
void ReportOutputNotOpened(OpenReport report, std::string_view role, const std::string& path,
                           const std::string* refused = nullptr);

// True when |a| and |b| name one file, by the guard's rule.
bool SameFile(const std::string& a, const std::string& b);

}  // namespace velok
