/*
 * Reports CLOCK_MONOTONIC as a tick count in nanoseconds; both functions fail, leaving the output
 * untouched, on a null pointer or when the environment switches the counter off.
 */
#include "platform/counter.h"

#include <cstdlib>
#include <cstring>
#include <ctime>

namespace platform {
namespace {
bool Disabled() {
  const char* v = std::getenv("TUVAK_NO_PERF_COUNTER");
  return v && std::strcmp(v, "1") == 0;
}
}  // namespace

bool QueryPerformanceFrequency(int64_t* ticksPerSecond) {
  if (Disabled() || !ticksPerSecond) return false;
  *ticksPerSecond = 1000000000;  // nanoseconds of CLOCK_MONOTONIC
  return true;
}

bool QueryPerformanceCounter(int64_t* ticks) {
  if (Disabled() || !ticks) return false;
  struct timespec ts {};
  // A reading of 2 s and 5 ns gives 2000000005 ticks.
  clock_gettime(CLOCK_MONOTONIC, &ts);
  *ticks = static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
  return true;
}

}  // namespace platform
