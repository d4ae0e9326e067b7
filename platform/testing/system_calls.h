#pragma once
// Test helper: counts the system calls that threads enter, through the
// kernel's tracepoint raw_syscalls:sys_enter (perf_event_open): for tests
// and benchmarks that show what something costs in system calls, which a
// busy machine does not change as it changes time.
#include <dirent.h>
#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace platform::testing {

// The threads of process `pid`, as they are now.
inline std::vector<pid_t> ThreadsOf(pid_t pid) {
  std::vector<pid_t> threads;
  const std::string folder = "/proc/" + std::to_string(pid) + "/task";
  if (DIR* tasks = ::opendir(folder.c_str())) {
    while (const dirent* entry = ::readdir(tasks))
      if (entry->d_name[0] >= '0' && entry->d_name[0] <= '9') threads.push_back(std::stoi(entry->d_name));
    ::closedir(tasks);
  }
  return threads;
}

class SystemCallCount {
 public:
  // Counts those of `threads` (0: the calling thread), and of the threads
  // they start once it is made.
  explicit SystemCallCount(std::vector<pid_t> threads = {0}) {
    std::uint64_t id = 0;
    for (const char* tracing : {"/sys/kernel/tracing", "/sys/kernel/debug/tracing"})
      if (std::ifstream(std::string(tracing) + "/events/raw_syscalls/sys_enter/id") >> id) break;
    if (id == 0) {
      problem_ = "the tracepoint raw_syscalls:sys_enter is not to be found (is tracefs mounted?)";
      return;
    }
    for (const pid_t thread : threads) {
      perf_event_attr attr{};
      attr.type = PERF_TYPE_TRACEPOINT;
      attr.size = sizeof attr;
      attr.config = id;
      attr.disabled = 1;
      attr.inherit = 1;
      const long fd = ::syscall(SYS_perf_event_open, &attr, thread, -1, -1, PERF_FLAG_FD_CLOEXEC);
      if (fd < 0) {
        problem_ = std::string("perf_event_open: ") + std::strerror(errno);
        return;
      }
      counters_.push_back(static_cast<int>(fd));
    }
  }
  ~SystemCallCount() {
    for (const int fd : counters_) ::close(fd);
  }
  SystemCallCount(const SystemCallCount&) = delete;
  SystemCallCount& operator=(const SystemCallCount&) = delete;

  // "" when it counts, else why not.
  const std::string& problem() const { return problem_; }
  void Start() {
    for (const int fd : counters_) ::ioctl(fd, PERF_EVENT_IOC_ENABLE, 0);
  }
  // What was counted since the first Start, the stop itself among it
  // (one on the thread that stops).
  std::uint64_t Stop() {
    for (const int fd : counters_) ::ioctl(fd, PERF_EVENT_IOC_DISABLE, 0);
    std::uint64_t total = 0;
    for (const int fd : counters_) {
      std::uint64_t count = 0;
      if (::read(fd, &count, sizeof count) == static_cast<ssize_t>(sizeof count)) total += count;
    }
    return total;
  }

 private:
  std::vector<int> counters_;
  std::string problem_;
};

}  // namespace platform::testing
