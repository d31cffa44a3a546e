// The board's files as the night knows them: which setting names each and
// what the night does with it, and the four file names of a JAM base. The
// output guard and --check read this one table, so a setting that names a
// file is added here once.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "config/readctl.h"
#include "config/settings.h"

namespace velok {

// What the night does with the file a setting names.
enum class NightFileUse {
  kUserFolder,  // the folder of the user file, which the night reads and rewrites in place
  kLog,         // appended to
  kOutput,      // emptied and written from its start
  kTemplate,    // read: a notice's or the single-user mode's template
  kJamBase,     // a notice base, named without extension: its four files
  kBulletins,   // template and output pairs: the templates read, the outputs emptied and written
};

// A setting that names a file of the night. |Path| is the Settings field
// that holds it, nullptr for the settings given as lists: the LogFile lines
// (the run opens each log as its line is read) and Settings::SortFile.
struct NightFile {
  Keyword Key;
  NightFileUse Use;
  std::string Settings::*Path;
  const char* Role;  // as messages name the file: "report", "raise notice template"
};

// Every setting that names a file, in the order --check names them.
inline constexpr NightFile kNightFiles[] = {
    {Keyword::kUserBbsPath, NightFileUse::kUserFolder, &Settings::UserBbsPath, "user file"},
    {Keyword::kLogFile, NightFileUse::kLog, nullptr, "log"},
    {Keyword::kListFile, NightFileUse::kOutput, &Settings::ListFile, "report"},
    {Keyword::kUpSecurityJAM, NightFileUse::kJamBase, &Settings::UpSecurityJAM, "JAM base"},
    {Keyword::kUpSecurityFile, NightFileUse::kTemplate, &Settings::UpSecurityFile, "raise notice template"},
    {Keyword::kDownSecurityJAM, NightFileUse::kJamBase, &Settings::DownSecurityJAM, "JAM base"},
    {Keyword::kDownSecurityFile, NightFileUse::kTemplate, &Settings::DownSecurityFile, "lowering notice template"},
    {Keyword::kReportFile, NightFileUse::kTemplate, &Settings::ReportFile, "single-user template"},
    {Keyword::kANSIReportFile, NightFileUse::kTemplate, &Settings::ANSIReportFile, "ANSI single-user template"},
    {Keyword::kSortFile, NightFileUse::kBulletins, nullptr, "bulletin"},
};

// The role of the file the setting |key| names, as its row gives it ("report");
// empty for a keyword that names no file.
constexpr std::string_view NightFileRole(Keyword key) {
  for (const NightFile& night_file : kNightFiles) {
    if (night_file.Key == key) return night_file.Role;
  }
  return {};
}

// The four files of a JAM base, named by the base path and an extension.
struct JamBasePaths {
  std::string Header;    // .jhr: the fixed header, then every message header
  std::string Text;      // .jdt: the messages' texts
  std::string Index;     // .jdx: an index record per message
  std::string LastRead;  // .jlr: the readers' last-read records (never written)
  // All four, in the order above: pointers into this object, so only a named
  // one is asked (a temporary would be gone before the pointers are used).
  std::array<const std::string*, 4> All() const& { return {&Header, &Text, &Index, &LastRead}; }
  std::array<const std::string*, 4> All() const&& = delete;
};
// The files of the base at |base_path| (no extension).
JamBasePaths JamBaseFiles(std::string_view base_path);

}  // namespace velok
