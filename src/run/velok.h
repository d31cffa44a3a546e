// The run: the banner, the control file, the user file, then the full run
// over every user or the single-user data generation, and the shutdown.
#pragma once

#include <string>
#include <string_view>

namespace velok {

// Runs the program with its arguments (|argv[0]| the program) as |program_id|
// ("VELOK 1.22a" or "VELOK/16 1.22a"). Returns the exit code of a normal end:
// 0, or 1 when an output or the log could not be written whole, a notice of
// the night failed, or the control file had mistakes (the night then runs as
// ReportOnly); 2 for a usage error, and for a run as root on a board whose
// control file another user owns, which stops with the control file open and
// nothing of it read. A plan (--plan) returns what the night it shows would.
// A fatal failure ends the process through the abort.
int RunVelok(int argc, char** argv, std::string_view program_id);

// Opens |path| as the run's log at a LogFile line and writes the run's opening
// lines into it (the date line and the fire-up line), or reports on standard
// error that it cannot be opened.
void OpenRunLog(const std::string& path, std::string_view program_id);

}  // namespace velok
