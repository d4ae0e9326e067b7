#pragma once
// A cupsd of a test's own that the machine never sees and that never
// outlives the test: it runs as the first process of a process namespace of
// its own (when it ends, every filter and backend it started ends with it),
// it ends when the test's process ends, however that ends (SIGKILL
// included), and it sees a folder of the test as /etc/cups, in a mount
// namespace of its own: cups-pdf reads its queue's settings from /etc/cups
// only, and the machine's /etc/cups is never written.
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace printing::testing {

struct PrivateCupsd {
  pid_t pid = -1;   // set when it runs
  std::string why;  // why it could not start, when pid is -1
};

// Starts `cupsd` with `args`, `etcCups` standing for /etc/cups. Needs root.
// The caller ends it (SIGTERM) and reaps it.
PrivateCupsd StartPrivateCupsd(const std::string& cupsd, const std::vector<std::string>& args,
                               const std::filesystem::path& etcCups);

}  // namespace printing::testing
