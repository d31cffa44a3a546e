// Checking a board's setup (--check): the control file read as a night reads
// it, then every file the night would use, with nothing created, opened for
// writing, locked or changed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/readctl.h"
#include "config/settings.h"

namespace velok {

// One thing wrong with the board, naming the file ("user file ./USERS.BBS is
// missing") and, where a setting causes it, the keyword and its line and
// what to change. A warning is worth knowing but does not fail the check.
struct CheckFinding {
  bool Warning = false;
  std::string Text;  // no lead-in, no line end
};

// What is wrong with the files that |settings| and the LogFile lines'
// |log_paths| name, and with the control file as |notes| describe it, in the
// order a night uses them. The night's own output guard decides which
// outputs are refused.
std::vector<CheckFinding> CheckNightFiles(const Settings& settings, const std::vector<std::string>& log_paths,
                                          const ControlFileNotes& notes = {});

// When this run is root's (effective user id 0) and one of |owners|, the
// control file's (ControlFileNotes::Owners), is another user: what stops it,
// "VELOK.CTL belongs to bbs: run VELOK as that user (for example: sudo -u
// bbs velok), not as root" (no full stop, no line end), naming the first
// such owner, a user without a name by its number. Nullopt otherwise, and
// always on a host without user ids. The night stops with it; --check names
// it first.
std::optional<std::string> RootOnAnotherUsersBoard(const std::vector<std::uint32_t>& owners);

// Reads the control file (found from |program_path|) with every diagnostic a
// night gives but opens no log, checks the night's files, prints one line per
// finding and then the count. Returns the exit code: 0 when neither the
// control file nor a file has a problem, 1 otherwise.
int CheckBoard(const std::string& program_path, std::string_view program_id);

}  // namespace velok
