// The sysop's statistics report: a Big5 header and one block per user.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "board/output_guard.h"
#include "config/settings.h"
#include "users/user_record.h"

namespace velok {

class StatisticsReport {
 public:
  StatisticsReport();
  ~StatisticsReport();
  StatisticsReport(const StatisticsReport&) = delete;
  StatisticsReport& operator=(const StatisticsReport&) = delete;

  // Does nothing when ListFile is empty; otherwise creates the report and
  // writes its header. Aborts (exit code 1) when it cannot be created or
  // |guard| forbids it. A |plan| opens nothing: it stops as the night would
  // where the guard and the host say the report could not be opened, and
  // leaves the report closed.
  void Open(const Settings& settings, std::string_view program_id, const OutputGuard& guard, bool plan = false);
  // Appends the user's block when the report is open.
  void WriteUserBlock(const UserRecord& user, std::int32_t score, std::int32_t base_credit);
  // Flushes and closes the report when it is open; a write, the flush or the
  // close that failed is reported then ("Failed to write %s.").
  void Close();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace velok
