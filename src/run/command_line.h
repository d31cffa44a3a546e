// What the command line asks for: a night (no argument at all), the
// single-user mode (exactly three), or one of the options --version, --help
// (and its short forms), --check and --plan, each only as the one and only
// argument.
// Every other argument list is a usage error, so that a mistyped option never
// starts a night that rewrites the board.
#pragma once

#include <string_view>

namespace velok {

enum class Command { kNight, kSingleUser, kVersion, kHelp, kCheck, kPlan, kUsageError };

// What |argv| (|argv[0]| the program) asks for.
Command ChosenCommand(int argc, char** argv);

// The line a usage error starts with, on standard error: what of |argv|
// could not be taken. One argument that is no option is named, with the
// option it is within two letters of ("did you mean --check?"); any other
// count is counted.
void PrintUsageMistake(int argc, char** argv);

// The short usage that --help prints after the banner, naming the program as
// |program_id| does ("VELOK 1.22a": velok; "VELOK/16 1.22a": velok16): on
// standard output, or on standard error for a usage error.
void PrintUsage(std::string_view program_id, bool to_stderr);

}  // namespace velok
