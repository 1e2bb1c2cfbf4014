#pragma once
// The server's local wall clock without the C library's time-zone lock:
// localtime_r takes a process-wide lock on every call, which every log line
// and every request would contend for. The zone offset is looked up once per
// quarter hour and thread (zones change their offset only on quarter-hour
// marks); the calendar fields are computed from it.
#include <ctime>

namespace wallclock {

// The local offset from UTC in seconds at `t`.
long OffsetAt(std::time_t t);

// Makes every thread look the offset up again, after the process's zone was
// changed (TZ set and tzset called).
void ZoneChanged();

struct Civil {
  int year;
  int month;   // 1..12
  int day;     // 1..31
  int hour;
  int minute;
  int second;
  long offset;  // seconds east of UTC
};

// The local calendar time at `t`.
Civil At(std::time_t t);

}  // namespace wallclock
