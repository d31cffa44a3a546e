// The options of the command line: --version, --help (and its short forms)
// and --check, each only as the one and only argument. Every other argument
// list is a mode of the run (three arguments: the single-user mode; any other
// count: the night), whatever the words are.
#pragma once

#include <string_view>

namespace velok {

enum class Option { kNone, kVersion, kHelp, kCheck };

// The option that |argv| (|argv[0]| the program) chooses, or kNone.
Option ChosenOption(int argc, char** argv);

// The short usage that --help prints after the banner, naming the program as
// |program_id| does ("VELOK 1.22a": velok; "VELOK/16 1.22a": velok16).
void PrintUsage(std::string_view program_id);

}  // namespace velok
