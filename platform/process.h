#pragma once
// Starting programs without a shell (posix_spawn), optionally waiting.
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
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

// How a program that is not the caller's own to run as the caller would is
// run (RunProgramBounded): with the rights of another user, from the very
// file the caller checked, in a folder and with an environment of its own.
// The default runs it as the caller would.
struct StartAs {
  // That user and group alone, no other groups, taken in the child before
  // anything of the program runs (the caller is root). Such a program runs
  // in a session of its own, without a terminal: its input leads to
  // /dev/null, and its output goes to the pipe its keeper reads.
  std::optional<std::pair<uid_t, gid_t>> user;
  // The program's file, open for reading: the one the caller checked. A
  // program is run from it (execveat), whatever its path leads to by then;
  // a script ("#!") by its path, which must lead to that very file when it
  // is started (its interpreter reads it by that path, and a script finds
  // its folder by it), or it is not started (ESTALE). -1: by its path.
  int file = -1;
  // The folder it starts in, entered with its rights ("/" when that cannot
  // be entered); "": the caller's.
  std::string folder;
  // Its whole environment (NAME=value), in place of the caller's.
  std::optional<std::vector<std::string>> environment;
  // A descriptor the program gets as its descriptor kPassedDescriptor, open
  // across its exec (an open folder it reaches as /proc/self/fd/4, a
  // socket); -1: none.
  int passed = -1;
};
inline constexpr int kPassedDescriptor = 4;

// What a program started for another user than the caller's gets of the
// caller's environment: PATH (a plain one where the caller has none), the
// locale (LANG, LANGUAGE, LC_*), TZ, the system's own settings (TUVAK_*;
// the store's and the Windows root's made whole paths, as the program
// starts in another folder) and the sanitizers' options; HOME `home`, and
// USER and LOGNAME `name` where it has one. Nothing else: none of the
// caller's sockets, display cookies, temporary folder or secrets.
std::vector<std::string> EnvironmentForUser(const std::string& home, const std::string& name);

// Starts `program` (a path; not looked up on PATH) with `args` (argv[1..]).
// With wait, blocks until it ends. With `file` (open for reading: the one
// the caller checked), it is started from that file, as StartAs::file
// says.
SpawnResult StartProgram(const std::string& program, const std::vector<std::string>& args, bool wait,
                         Session session = Session::Caller, int file = -1);

struct BoundedRun {
  bool started = false;
  int error = 0;                // errno when not started
  std::optional<int> exitCode;  // it exited normally with this status
  int signal = 0;               // it was ended by this signal (also after a time-out)
  bool timedOut = false;        // it had not ended within the time given
  std::string output;           // the last bytes it wrote to its standard output and error
  bool Succeeded() const { return exitCode == 0 && !timedOut; }
};

// Runs `program` as StartProgram does, in a session (and so a process
// group) of its own without a terminal, with nothing on its standard input, its standard output and error caught
// together (at most `outputLimit` bytes kept: the last ones) and no other
// descriptor open (but the one `as` passes), and waits up to `timeout` for it to end. A program that
// has not ended by then, or that fails (exits with a status other than 0,
// or is ended by a signal), is ended with what it started in its group
// (SIGKILL) and reaped.
//
// A keeper process of the caller's starts it, reads its output and waits
// for it: the program runs to its end (within `timeout`) when the caller is
// ended while it runs, and is ended with its keeper. `heldWhileRunning`,
// when not -1, is a descriptor of the caller's (a lock) that the keeper
// holds until the program has ended; the program, and what it leaves
// running, never hold it.
//
// The program runs with the caller's environment and a mark of its run
// (run_leftovers.h) that what it starts inherits: one that fails takes
// with it what it started outside its group too, and when the keeper is
// ended before the program, the caller, or whoever holds the lock next,
// ends what the program started. For the latter, `note` names a file in
// the folder `heldWhileRunning` (an open folder then) that notes the run
// while it runs (EndOrphanedRun).
//
// The keeper is the subreaper of what the program starts: a process whose
// parent ends (a double fork, a session of its own) comes to the keeper,
// not to the system's first process, whatever it does with its environment
// (an exec with none loses the mark); when the program fails, or `as` says
// so, the keeper ends all of them too before it tells the caller.
//
// `as` may end what the program leaves running even when it succeeds, may
// start it as StartAs says (with the rights of another user, for a caller
// that is root; from the file the caller checked; in a folder and with an
// environment of its own), and may hand it one of the caller's
// descriptors. Run as another user without an environment of its own, it
// has the caller's without TMPDIR: the caller's may be a folder only the
// caller may write, and the program takes the system's.
struct BoundedRunAs : StartAs {
  bool endLeftovers = false;  // whatever it started is ended once it has ended
};
BoundedRun RunProgramBounded(const std::string& program, const std::vector<std::string>& args,
                             std::chrono::milliseconds timeout, std::size_t outputLimit, int heldWhileRunning = -1,
                             const char* note = nullptr, const BoundedRunAs& as = {});

}  // namespace platform
