// The clock, which tests replace; local time and its formatting; the pause.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace velok::platform {

// The clock. Tests replace it; local time honours TZ.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::time_t Now() const = 0;
};
// Installs |clock| (nullptr restores the system clock). Not owned.
void SetClock(const Clock* clock);
std::time_t Now();
// |t| in local time under the zone TZ names now. A second and TZ value just
// converted are answered again without reading the zone anew.
std::tm LocalTime(std::time_t t);
// The clock read now, in local time.
std::tm LocalNow();
// The local wall-clock time counted as seconds since 1970, as if it were UTC.
std::uint32_t LocalSecondsSince1970();
// strftime with English month and weekday names.
std::string FormatTime(const char* format, const std::tm& tm);

// Sleeps for |ms| milliseconds (the JAM lock's pause between attempts).
void SleepMilliseconds(int ms);

}  // namespace velok::platform
