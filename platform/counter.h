#pragma once
// The high-resolution performance counter (QueryPerformanceCounter and
// QueryPerformanceFrequency) over the monotonic clock.
#include <cstdint>

namespace platform {

// False when no counter is available: with TUVAK_NO_PERF_COUNTER=1 (tests of
// the callers' fallback), never otherwise.
bool QueryPerformanceFrequency(int64_t* ticksPerSecond);
bool QueryPerformanceCounter(int64_t* ticks);

}  // namespace platform
