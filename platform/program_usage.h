#pragma once
// The one answer every program of the system gives to `--help`: its usage,
// on standard output, and nothing else done (no display opened, no service
// started, no file touched). Header-only: programs that link none of the
// platform's libraries (the window program) answer the same way.
#include <cstdio>
#include <cstring>

namespace platform {

// Whether the command line asks for the usage: `--help` as its first word.
inline bool AsksForUsage(int argc, char** argv) { return argc >= 2 && std::strcmp(argv[1], "--help") == 0; }

// Prints `usage` on standard output for a command line that asks for it;
// true when it did, and the program then ends with exit status 0.
inline bool AnsweredUsage(int argc, char** argv, const char* usage) {
  if (!AsksForUsage(argc, argv)) return false;
  std::fputs(usage, stdout);
  std::fflush(stdout);
  return true;
}

}  // namespace platform
