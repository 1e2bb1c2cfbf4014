/*
 * Computes local calendar time from a zone offset cached in each thread. At asks OffsetAt for the
 * offset, adds it to the time and splits the sum arithmetically; ZoneChanged raises a shared
 * generation number that makes the cached offsets stale.
 */
#include "pkg/wallclock/wallclock.h"

#include <atomic>
#include <chrono>

namespace wallclock {
namespace {

constexpr std::time_t kQuarterHour = 15 * 60;
std::atomic<unsigned> zone_generation{0};

}  // namespace

long OffsetAt(std::time_t t) {
  thread_local std::time_t cached_quarter = -1;
  thread_local unsigned cached_generation = 0;
  thread_local long cached_offset = 0;
  const std::time_t quarter = t / kQuarterHour;
  const unsigned generation = zone_generation.load(std::memory_order_relaxed);
  // 1711846799 and 1711846800 fall in quarters 1902051 and 1902052, so an offset change on the
  // mark is seen at once.
  if (quarter != cached_quarter || generation != cached_generation) {
    std::tm local{};
    localtime_r(&t, &local);
    cached_offset = local.tm_gmtoff;
    cached_quarter = quarter;
    cached_generation = generation;
  }
  return cached_offset;
}

void ZoneChanged() { zone_generation.fetch_add(1, std::memory_order_relaxed); }

Civil At(std::time_t t) {
  using namespace std::chrono;
  const long offset = OffsetAt(t);
  const sys_seconds wall{seconds(static_cast<long long>(t) + offset)};
  // floor rounds down before 1970 too, which keeps the time of day non-negative.
  const sys_days day = floor<days>(wall);
  const year_month_day date{day};
  const hh_mm_ss time{wall - day};
  return Civil{static_cast<int>(date.year()),
               static_cast<int>(static_cast<unsigned>(date.month())),
               static_cast<int>(static_cast<unsigned>(date.day())),
               static_cast<int>(time.hours().count()),
               static_cast<int>(time.minutes().count()),
               static_cast<int>(time.seconds().count()),
               offset};
}

}  // namespace wallclock
