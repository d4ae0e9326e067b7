#pragma once
// Times one COM call with the high-resolution counter; -1 ms when the system
// has no such counter.
#include <cstdint>

class StopWatch {
 public:
  StopWatch();
  void Start();
  void Stop();
  double ElapsedMs() const;

 private:
  int64_t frequency = 0;
  bool available = false;
  int64_t startCount = 0;
  int64_t stopCount = 0;
};
