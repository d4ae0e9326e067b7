#pragma once
// The stand-in kits' own CPU time, so a benchmark can take it out of the
// HIS process's figure. With TUVAK_KIT_CPU naming a file, every entry of a
// stand-in reader kit or PIN-pad kit adds the CPU time its thread spent
// inside it (the simulated card's work included) to a counter of
// nanoseconds kept in that file: eight bytes, in the machine's order, shared
// by every kit loaded in the process. Without the variable nothing is
// measured.
#include <cstdint>

namespace simkit {

// Measures one kit entry from construction to destruction.
class KitCpuTimer {
 public:
  KitCpuTimer();
  ~KitCpuTimer();
  KitCpuTimer(const KitCpuTimer&) = delete;
  KitCpuTimer& operator=(const KitCpuTimer&) = delete;

 private:
  std::int64_t start_ = -1;
};

}  // namespace simkit
