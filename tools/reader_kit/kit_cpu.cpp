#include "tools/reader_kit/kit_cpu.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>

namespace simkit {

namespace {

// The shared counter, mapped at the first entry and unmapped when the kit is
// unloaded; null when not measuring.
class SharedCounter {
 public:
  SharedCounter() {
    const char* path = std::getenv("TUVAK_KIT_CPU");
    if (!path || !*path) return;
    const int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    void* map = MAP_FAILED;
    if (ftruncate(fd, sizeof(std::uint64_t)) == 0)
      map = mmap(nullptr, sizeof(std::uint64_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (map == MAP_FAILED) return;
    counter_ = static_cast<std::uint64_t*>(map);
    // The page's first write faults: here, inside the first entry's time.
    __atomic_add_fetch(counter_, 0, __ATOMIC_RELAXED);
  }
  ~SharedCounter() {
    if (counter_) munmap(counter_, sizeof(std::uint64_t));
  }
  SharedCounter(const SharedCounter&) = delete;
  SharedCounter& operator=(const SharedCounter&) = delete;
  std::uint64_t* get() const { return counter_; }

 private:
  std::uint64_t* counter_ = nullptr;
};

std::uint64_t* Counter() {
  static const SharedCounter counter;
  return counter.get();
}

// Whether the kits measure themselves: asked once per load of the kit, not
// at every entry (the question is not part of the measured time).
bool Measuring() {
  static const bool on = [] {
    const char* path = std::getenv("TUVAK_KIT_CPU");
    return path && *path;
  }();
  return on;
}

std::int64_t ThreadCpuNs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

}  // namespace

KitCpuTimer::KitCpuTimer() {
  if (!Measuring()) return;
  // Mapping the counter at a kit's first entry is the kit's time too.
  start_ = ThreadCpuNs();
  if (!Counter()) start_ = -1;
}

KitCpuTimer::~KitCpuTimer() {
  if (start_ < 0) return;
  __atomic_add_fetch(Counter(), static_cast<std::uint64_t>(ThreadCpuNs() - start_), __ATOMIC_RELAXED);
}

}  // namespace simkit
