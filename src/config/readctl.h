// Reading VELOK.CTL into the Settings record.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "config/settings.h"

namespace velok {

// Called at each LogFile line whose path fits, with that path, while the file
// is being read: the run opens its log there, so the messages of every later
// line are mirrored into it. Empty: LogFile lines open nothing.
using LogFileLine = std::function<void(const std::string& path)>;

// Resets |settings| to their defaults (MailFromName = |program_id|), finds the
// control file (VELOK.CTL in the current directory, else beside
// |program_path|), reads it and stores every recognised keyword. Reports every
// bad line and returns how many it reported. Aborts (exit code 1) when the
// control file cannot be opened or memory runs out.
int ReadControlFile(const std::string& program_path, std::string_view program_id, Settings& settings,
                    const LogFileLine& on_log_file);

// Reads control-file text that is already in memory, as ReadControlFile reads
// the file's lines (after the text-mode translation). For tests and fuzzing.
int ReadControlText(std::string_view text, std::string_view program_id, Settings& settings,
                    const LogFileLine& on_log_file = {});

// The keyword's token number 1..27, or 0. Case folds a..z only.
int KeywordToken(std::string_view word);

}  // namespace velok
