#pragma once
// Test helpers that hold code to a bound of memory: how much this process's
// resident memory grew at its highest over a stretch, and a program run
// with its memory bounded.
#include <sys/types.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/testing/run_program.h"
#include "platform/testing/scoped_env.h"

namespace platform::testing {

// The highest this process's resident memory rose above what it held when
// this was made, in KiB: the kernel's high-water mark is set back to the
// memory held at the start (/proc/self/clear_refs), so that what earlier
// tests of the program held counts for nothing.
class PeakMemoryGrowth {
 public:
  PeakMemoryGrowth() {
    if (std::FILE* reset = std::fopen("/proc/self/clear_refs", "w")) {
      std::fputs("5", reset);
      std::fclose(reset);
    }
    start_ = Field("VmRSS:");
  }
  long KiB() const { return Field("VmHWM:") - start_; }

 private:
  static long Field(const char* name) {
    long kib = 0;
    if (std::FILE* status = std::fopen("/proc/self/status", "r")) {
      char line[256];
      while (std::fgets(line, sizeof line, status))
        if (std::strncmp(line, name, std::strlen(name)) == 0) kib = std::atol(line + std::strlen(name));
      std::fclose(status);
    }
    return kib;
  }
  long start_ = 0;
};

// RunProgramCaught with the program's memory bounded to `mib` MiB: its
// address space (RLIMIT_AS, by prlimit) in a plain build. A build with
// AddressSanitizer maps more address space for its shadow than any such
// bound; there each single allocation is bounded instead, which a program
// that reads a file whole into one buffer meets: the sanitizer then ends it
// with its report.
inline ProgramOutput RunProgramCaughtInMemory(std::vector<std::string> argv, long mib) {
#ifdef TUVAK_SANITIZE
  const char* options = std::getenv("ASAN_OPTIONS");
  const ScopedEnv bounded("ASAN_OPTIONS", std::string(options ? options : "") +
                                              ":allocator_may_return_null=0:max_allocation_size_mb=" +
                                              std::to_string(mib));
#else
  argv.insert(argv.begin(), {"/usr/bin/prlimit", "--as=" + std::to_string(mib << 20)});
#endif
  return RunProgramCaught(argv);
}

}  // namespace platform::testing
