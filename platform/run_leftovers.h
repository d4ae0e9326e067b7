#pragma once
// What a program run with a bound (process.h) started, found again and
// ended when its keeper is not there to end it.
//
// The program is given a mark in its environment, an entry that no other
// run is given (32 random hex digits), which every process it starts
// inherits through fork and exec: in its process group, in a session of its
// own (setsid), after a double fork; only a process that clears its
// environment loses it (while the program's keeper runs, such a one is
// still its descendant: EndChildren). While the program runs under the lock of a folder,
// a note in that folder names the mark; the keeper removes the note once
// it has seen the program end (and, when the program failed, ended what it
// started). A keeper that is ended before that (killed) leaves the note,
// and whoever takes the lock next ends what still carries the mark before
// it looks at what the program changed.
//
// The note lies in a folder others may write, so it is outside input: it
// names a mark, never a process, and a process is ended only when its own
// environment, as the kernel shows it (/proc/<pid>/environ), holds that very
// entry, and only while it is the process whose environment was read.
#include <chrono>

namespace platform {

// The environment entry of one run: kName and 32 hex digits.
struct RunMark {
  static constexpr char kName[] = "TUVAK_RUN_MARK=";
  static constexpr int kDigits = 32;
  char entry[sizeof kName - 1 + kDigits + 1];
};

// A new mark, from the kernel's random source; false when it gives none.
bool MakeRunMark(RunMark& mark);

// The clock (ms) of a run's deadline: it goes on while the machine
// sleeps, and reads the same in every process.
long long RunClockMs();

// Ends (SIGKILL) every process but this one whose environment holds the
// mark, again and again until none is left (what one starts before it is
// ended goes too), waiting until `deadlineMs` (RunClockMs), or a few
// seconds when that has passed, for those ended to go. True when none is
// left. Each look costs one read of each process's environment. It
// allocates nothing, so the forked child of a process with threads may
// call it.
bool EndMarkedProcesses(const RunMark& mark, long long deadlineMs);

// Ends (SIGKILL) every child of this process and reaps it, again and again
// until it has none: as the subreaper of what it started
// (PR_SET_CHILD_SUBREAPER), what those leave behind as they go comes to it,
// a process that cleared its environment too. Waits until `deadlineMs`
// (RunClockMs), or a few seconds when that has passed. True when none is
// left. It allocates nothing.
bool EndChildren(long long deadlineMs);

// Notes a run in `folder` as `name`: its mark and its deadline. The note is
// made anew (a file of that name goes first), readable by this user alone.
// False (errno set) when it cannot be written.
bool WriteRunNote(int folder, const char* name, const RunMark& mark, long long deadlineMs);
// Removes it (safe in a forked child).
void RemoveRunNote(int folder, const char* name);

// Ends what a run noted in `folder` as `name` left running, then removes
// the note. The wait for it to go lasts at most to the run's deadline, and
// never longer than `bound` from now. True when nothing is left of it: no
// note, a note that names no mark (another file, another form: removed),
// or every process that carried the mark ended.
bool EndOrphanedRun(int folder, const char* name, std::chrono::milliseconds bound);

}  // namespace platform
