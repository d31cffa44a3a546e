/*
 * Sorts an argument list into one command and composes the text that answers a mistaken one.
 * RunVelok calls ChosenCommand first; on a usage error it calls PrintUsageMistake and then
 * PrintUsage, both to standard error, while --help prints the same usage on standard output.
 * Nothing is kept between the calls. A new option has to be added to ChosenCommand, kOptionNames
 * and the forms in PrintUsage, which do not check one another.
 */
#include "run/command_line.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>

#include "bytes.h"
#include "console/console.h"
#include "platform/process.h"

namespace velok {
namespace {

// The name a sysop types: the identifier's short name and build suffix,
// lower-cased, without the slash.
std::string CommandName(std::string_view program_id) {
  std::string name;
  // Without a space, find gives npos and substr takes the whole identifier.
  for (const char c : program_id.substr(0, program_id.find(' '))) {
    if (c == '/') continue;
    const auto b = static_cast<std::uint8_t>(c);
    name.push_back(static_cast<char>(b >= 'A' && b <= 'Z' ? b - 'A' + 'a' : b));
  }
  return name;
}

// One form of the command: its arguments and the lines that say what it does.
struct Form {
  std::string_view arguments;
  // Only refers to its lines: the braces in PrintUsage keep them alive as long as the forms array,
  // and copying a Form does not copy them.
  std::initializer_list<std::string_view> meaning;
};

// The options a mistyped word is compared with, in this order on a tie.
// --plan is among them so that its near misses are named too.
constexpr std::string_view kOptionNames[] = {"--help", "--version", "--check", "--plan"};

}  // namespace

Command ChosenCommand(int argc, char** argv) {
  if (argc <= 1) return Command::kNight;
  // The count includes the program, so 4 means three arguments; their words are not looked at
  // here.
  if (argc == 4) return Command::kSingleUser;
  // A null argv[1] must be turned away before the string_view below is built from it.
  if (argc != 2 || argv[1] == nullptr) return Command::kUsageError;
  const std::string_view word = argv[1];
  if (word == "--version") return Command::kVersion;
  if (word == "--help" || word == "-h" || word == "-?" || word == "/?") return Command::kHelp;
  if (word == "--check") return Command::kCheck;
  if (word == "--plan") return Command::kPlan;
  return Command::kUsageError;
}

// Expects a list that ChosenCommand has refused: a valid option passed here would be reported as
// unknown.
void PrintUsageMistake(int argc, char** argv) {
  const int arguments = argc > 1 ? argc - 1 : 0;
  if (arguments != 1) {
    StderrOnly("%d arguments: VELOK takes none (a night), one option, or three (RECORD OUTPUT ANSI).\n", arguments);
    return;
  }
  const std::string word = argv[1] != nullptr ? argv[1] : "";
  const std::string_view nearest = NearestWord(word, kOptionNames, false);
  if (nearest.empty()) {
    StderrOnly("Unknown argument %s.\n", Shown(word).c_str());
  } else {
    // The view is copied into a string because %s needs a terminating zero.
    StderrOnly("Unknown argument %s: did you mean %s?\n", Shown(word).c_str(), std::string(nearest).c_str());
  }
}

void PrintUsage(std::string_view program_id, bool to_stderr) {
  const auto print = [to_stderr](const std::string& line) {
    if (to_stderr) {
      StderrOnly("%s\n", line.c_str());
    } else {
      StdoutOnly("%s\n", line.c_str());
    }
  };
  const std::string name = CommandName(program_id);
  const Form forms[] = {
      {"",
       {"a night: walk USERS.BBS, move the users'", "security levels, post the notices, write",
        "the report and the ranking bulletins"}},
      {"RECORD OUTPUT ANSI",
       {"expand ReportFile (ANSI 0) or ANSIReportFile", "for record RECORD (0 is the first) into",
        "the file OUTPUT; changes nothing"}},
      {"--check", {"check VELOK.CTL and every file a night would", "use; changes nothing"}},
      {"--plan", {"show what a night started now would do, user", "by user; writes nothing"}},
      {"--version", {"show the program's name and version"}},
      {"--help", {"show this text (also -h, -? or /?)"}},
  };
  // The meanings line up two columns after the longest form.
  constexpr std::string_view kFirst = "Usage: ";
  std::size_t width = 0;
  for (const Form& form : forms) width = std::max(width, name.size() + 1 + form.arguments.size());
  // For velok the longest form gives 5 + 1 + 18 = 24, and with 7 for the lead and 2 for the gap
  // the meanings start after 33 columns.
  width += kFirst.size() + 2;
  bool first_form = true;
  for (const Form& form : forms) {
    std::string left = std::string(first_form ? kFirst : "       ") + name;
    if (!form.arguments.empty()) left.append(1, ' ').append(form.arguments);
    first_form = false;
    for (const std::string_view line : form.meaning) {
      // Only ever pads, as width exceeds every left part; once left is cleared, a form's further
      // lines get blanks alone.
      left.resize(width, ' ');
      print(left + std::string(line));
      left.clear();
    }
  }
  print("An option works only on its own; any other arguments are a usage error.");
  print("Exit code 0: all done; 1: something failed or was left undone; 2: usage error.");
  print("VELOK.CTL is read from the current folder, else from the program's folder.");
  print("More in the manual: " + std::string(platform::ManualPointer()) + ".");
}

}  // namespace velok
