/*
 * Measures the milliseconds between Start and Stop as counter ticks times 1000 over the frequency,
 * and answers -1 when the constructor found no usable frequency.
 */
#include "com/stop_watch.h"

#include "platform/counter.h"

StopWatch::StopWatch() { available = platform::QueryPerformanceFrequency(&frequency) && frequency > 0; }

void StopWatch::Start() {
  startCount = 0;
  stopCount = 0;
  platform::QueryPerformanceCounter(&startCount);
}

void StopWatch::Stop() { platform::QueryPerformanceCounter(&stopCount); }

double StopWatch::ElapsedMs() const {
  if (!available) return -1.0;
  return static_cast<double>(stopCount - startCount) * 1000.0 / static_cast<double>(frequency);
}
