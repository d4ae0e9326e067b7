#pragma once
// The one answer every program of the system gives to `--help` and `-h`:
// its usage, on standard output, and nothing else done (no display opened,
// no service started, no file touched); and to a command line it does not
// take: its usage on standard error, exit status 2, before anything is
// done. Header-only: programs that link none of the platform's libraries
// (the window program) answer the same way.
#include <cstdio>
#include <cstring>

namespace platform {

// The exit status of a command line that the program does not take.
constexpr int kCommandLineRefused = 2;

// Whether the command line asks for the usage: `--help` or `-h` as its
// first word.
inline bool AsksForUsage(int argc, char** argv) {
  return argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0);
}

// Prints `usage` on standard output for a command line that asks for it;
// true when it did, and the program then ends with exit status 0.
inline bool AnsweredUsage(int argc, char** argv, const char* usage) {
  if (!AsksForUsage(argc, argv)) return false;
  std::fputs(usage, stdout);
  std::fflush(stdout);
  return true;
}

// Whether `word` may be taken as the value of an option that takes one
// ("--record FILE"): a word starting with "-" is a misplaced option, never
// taken as a file's name, a number or any other value, and the command line
// is then refused.
inline bool IsOptionValue(const char* word) { return word[0] != '-'; }

// Whether `word` may be taken as the value of an option that names
// something (a file, a folder, a version, a port): an option's value
// (IsOptionValue) that is not empty. An empty word names nothing, and taken
// so it would read as the option left out.
inline bool IsNamingValue(const char* word) { return word[0] != '\0' && IsOptionValue(word); }

// For a program that takes no words: prints what it does not take and
// `usage` on standard error for a command line with any; true when it did,
// and the program then ends with kCommandLineRefused.
inline bool RefusedWords(int argc, char** argv, const char* program, const char* usage) {
  if (argc < 2) return false;
  if (argv[1][0] == '\0')
    std::fprintf(stderr, "%s: unknown word '' (an empty word)\n", program);
  else
    std::fprintf(stderr, "%s: %s %s\n", program, argv[1][0] == '-' ? "unknown option" : "unknown word", argv[1]);
  std::fputs(usage, stderr);
  std::fflush(stderr);
  return true;
}

}  // namespace platform
