#pragma once
// Starting programs without a shell (posix_spawn), optionally waiting.
#include <chrono>
#include <cstddef>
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

// Where a started program belongs: in the caller's session and process group,
// or in a session of its own, which the signals of the caller's terminal
// (its hang-up, Ctrl-C) and those sent to the caller's group do not reach.
enum class Session { Caller, Own };

// Starts `program` (a path; not looked up on PATH) with `args` (argv[1..]).
// With wait, blocks until it ends.
SpawnResult StartProgram(const std::string& program, const std::vector<std::string>& args, bool wait,
                         Session session = Session::Caller);

struct BoundedRun {
  bool started = false;
  int error = 0;                // errno when not started
  std::optional<int> exitCode;  // it exited normally with this status
  int signal = 0;               // it was ended by this signal (also after a time-out)
  bool timedOut = false;        // it had not ended within the time given
  std::string output;           // the last bytes it wrote to its standard output and error
  bool Succeeded() const { return exitCode == 0 && !timedOut; }
};

// Runs `program` as StartProgram does, in a process group of its own, with
// nothing on its standard input and its standard output and error caught
// together (at most `outputLimit` bytes kept: the last ones), and waits up
// to `timeout` for it to end. A program that has not ended by then, or that
// fails (exits with a status other than 0, or is ended by a signal), is
// ended with what it started in its group (SIGKILL) and reaped.
//
// Its output goes into a file in memory, not a pipe: it can go on writing
// when the caller has ended, and the wait sleeps until the program ends,
// whatever it does with its outputs. `keepOpen`, when not -1, is a
// descriptor of the caller's that the program gets as the same number (a
// lock it holds for as long as it, or what it started, runs).
BoundedRun RunProgramBounded(const std::string& program, const std::vector<std::string>& args,
                             std::chrono::milliseconds timeout, std::size_t outputLimit, int keepOpen = -1);

}  // namespace platform
