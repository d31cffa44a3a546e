// The replaceable clock, the local time with its one-entry cache, the
// formatting of a time, and the pause.
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "platform/clock.h"
#include "platform/host_calls.h"

namespace velok::platform {
namespace {

class SystemClock final : public Clock {
 public:
  std::time_t Now() const override { return std::time(nullptr); }
};

const SystemClock kSystemClock;
const Clock* g_clock = &kSystemClock;

// The last conversion to local time. Reading the zone costs a look at the
// zone file every time, and the walk asks for the local time once per user:
// a second and a TZ value already converted are answered from here, so the
// time is still read from the clock at every call and a change of TZ still
// takes effect at once.
struct LocalTimeCache {
  bool valid = false;
  std::time_t at = 0;
  std::optional<std::string> tz;  // TZ as it was, or none when it was unset
  std::tm tm{};
};

LocalTimeCache& LastLocalTime() {
  static LocalTimeCache cache;
  return cache;
}

bool SameTz(const std::optional<std::string>& kept, const char* tz) {
  if (tz == nullptr) return !kept.has_value();
  return kept.has_value() && *kept == tz;
}

}  // namespace

void SetClock(const Clock* clock) { g_clock = clock != nullptr ? clock : &kSystemClock; }

std::time_t Now() { return g_clock->Now(); }

std::tm LocalTime(std::time_t t) {
  LocalTimeCache& cache = LastLocalTime();
  const char* tz = std::getenv("TZ");
  if (!cache.valid || cache.at != t || !SameTz(cache.tz, tz)) {
    cache.tm = internal::ConvertToLocalTime(t);
    cache.at = t;
    cache.tz = tz != nullptr ? std::optional<std::string>(tz) : std::nullopt;
    cache.valid = true;
  }
  return cache.tm;
}

std::tm LocalNow() { return LocalTime(Now()); }

// The calendar arithmetic of the C library's timegm, done here: the days
// from 1970-01-01 to the proleptic Gregorian date (the civil-days count with
// eras of 400 years), then the time of day, counted in 64 bits.
std::uint32_t LocalSecondsSince1970() {
  const std::tm tm = LocalNow();
  std::int64_t year = static_cast<std::int64_t>(tm.tm_year) + 1900;
  const std::int64_t month = tm.tm_mon + 1;  // 1..12
  year -= month <= 2 ? 1 : 0;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const std::int64_t year_of_era = year - era * 400;
  const std::int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + tm.tm_mday - 1;
  const std::int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  const std::int64_t days = era * 146097 + day_of_era - 719468;
  const std::int64_t seconds = days * 86400 + tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec;
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(seconds));
}

// The program never sets a locale, so the C locale's English names are used.
std::string FormatTime(const char* format, const std::tm& tm) {
  char buf[128];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  const std::size_t n = std::strftime(buf, sizeof buf, format, &tm);
#pragma GCC diagnostic pop
  return std::string(buf, n);
}

// Through the seam, so the tests can pause without waiting.
void SleepMilliseconds(int ms) { internal::g_host_calls.Sleep(ms); }

}  // namespace velok::platform
