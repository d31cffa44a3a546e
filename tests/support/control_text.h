// Control-file text read the way a night reads VELOK.CTL: through
// ReadControlFile, from a memory file in the current folder.
#pragma once

#include <string_view>

#include "config/readctl.h"
#include "platform/testing/testing.h"
#include "support/scoped.h"

namespace velok::test {

// Puts |bytes| into |files| as VELOK.CTL and reads it with ReadControlFile
// while |files| is installed, so every file a LogFile line's |on_log_file|
// opens is one of |files| too. Standard output gets the reader's own line
// (kReading) before anything the read reports.
inline int ReadControlBytes(platform::MemoryFiles& files, std::string_view bytes, std::string_view program_id,
                            Settings& settings, const LogFileLine& on_log_file = {},
                            ControlFileNotes* notes = nullptr) {
  files.Put("VELOK.CTL", bytes);
  const ScopedMemoryFiles installed(files);
  return ReadControlFile("velok", program_id, settings, on_log_file, notes);
}

// As above, over a set of files of its own, gone after the read.
inline int ReadControlBytes(std::string_view bytes, std::string_view program_id, Settings& settings,
                            const LogFileLine& on_log_file = {}, ControlFileNotes* notes = nullptr) {
  platform::MemoryFiles files;
  return ReadControlBytes(files, bytes, program_id, settings, on_log_file, notes);
}

}  // namespace velok::test
