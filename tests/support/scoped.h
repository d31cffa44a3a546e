// Scope guards for what a test changes in the process: TZ, the clock, the
// fault hooks and the memory files are put back by the destructor, so a failed
// assertion cannot leak them into later tests.
#pragma once

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <utility>

#include "platform/clock.h"
#include "platform/testing/testing.h"

namespace velok::test {

class ScopedTz {
 public:
  explicit ScopedTz(const char* tz) {
    if (const char* old = std::getenv("TZ")) saved_ = old;
    ::setenv("TZ", tz, 1);
    ::tzset();
  }
  ~ScopedTz() {
    if (saved_) {
      ::setenv("TZ", saved_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }
  ScopedTz(const ScopedTz&) = delete;
  ScopedTz& operator=(const ScopedTz&) = delete;

 private:
  std::optional<std::string> saved_;
};

// A clock that stands still at |now| (or moves one second on at every reading
// when |ticking|).
class FixedClock final : public platform::Clock {
 public:
  explicit FixedClock(std::time_t now, bool ticking = false) : now_(now), ticking_(ticking) {}
  std::time_t Now() const override { return ticking_ ? now_++ : now_; }
  void Set(std::time_t now) { now_ = now; }

 private:
  mutable std::time_t now_;
  bool ticking_;
};

// 2026-12-22 10:00:00 UTC, the frozen time of the end-to-end runs.
inline constexpr std::time_t kBoardTime = 1797933600;

// Installs a clock for the guard's lifetime.
class ScopedClock {
 public:
  explicit ScopedClock(const platform::Clock& clock) { platform::SetClock(&clock); }
  ~ScopedClock() { platform::SetClock(nullptr); }
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;
};

// Installs a fault hook for the guard's lifetime.
class ScopedFaultHook {
 public:
  explicit ScopedFaultHook(platform::FaultHook hook) { platform::SetFaultHook(std::move(hook)); }
  ~ScopedFaultHook() { platform::SetFaultHook({}); }
  ScopedFaultHook(const ScopedFaultHook&) = delete;
  ScopedFaultHook& operator=(const ScopedFaultHook&) = delete;
};

// Installs an allocation fault hook for the guard's lifetime.
class ScopedAllocationHook {
 public:
  explicit ScopedAllocationHook(platform::AllocationHook hook) { platform::SetAllocationHook(std::move(hook)); }
  ~ScopedAllocationHook() { platform::SetAllocationHook({}); }
  ScopedAllocationHook(const ScopedAllocationHook&) = delete;
  ScopedAllocationHook& operator=(const ScopedAllocationHook&) = delete;
};

// Installs a pause's hook for the guard's lifetime (no time passes).
class ScopedSleepHook {
 public:
  explicit ScopedSleepHook(platform::SleepHook hook) { platform::SetSleepHook(std::move(hook)); }
  ~ScopedSleepHook() { platform::SetSleepHook({}); }
  ScopedSleepHook(const ScopedSleepHook&) = delete;
  ScopedSleepHook& operator=(const ScopedSleepHook&) = delete;
};

// Installs a set of memory files for the guard's lifetime: every open of the
// process goes to |files| meanwhile.
class ScopedMemoryFiles {
 public:
  explicit ScopedMemoryFiles(platform::MemoryFiles& files) { platform::SetMemoryFiles(&files); }
  ~ScopedMemoryFiles() { platform::SetMemoryFiles(nullptr); }
  ScopedMemoryFiles(const ScopedMemoryFiles&) = delete;
  ScopedMemoryFiles& operator=(const ScopedMemoryFiles&) = delete;
};

}  // namespace velok::test
