#pragma once
// Starting programs without a shell (posix_spawn), optionally waiting.
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct SpawnResult {
  bool started = false;
  int pid = -1;
  std::optional<int> exitCode;  // set when waited for and the program exited normally
  int error = 0;                // errno when not started
};

// Starts `program` (a path; not looked up on PATH) with `args` (argv[1..]).
// With wait, blocks until it ends.
SpawnResult StartProgram(const std::string& program, const std::vector<std::string>& args, bool wait);

}  // namespace platform
