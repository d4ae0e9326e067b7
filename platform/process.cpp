#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <grp.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string_view>

#include "platform/fd_write.h"
#include "platform/regular_file.h"
#include "platform/run_leftovers.h"

extern char** environ;

namespace platform {

namespace {

// argv for posix_spawn: the program's path, then the arguments.
struct Argv {
  Argv(const std::string& program, const std::vector<std::string>& args) {
    store.push_back(program);
    store.insert(store.end(), args.begin(), args.end());
    for (auto& a : store) pointers.push_back(a.data());
    pointers.push_back(nullptr);
  }
  std::vector<std::string> store;
  std::vector<char*> pointers;
};

int WaitFor(pid_t pid, int options) {
  int status = 0;
  pid_t w;
  do {
    w = waitpid(pid, &status, options);
  } while (w < 0 && errno == EINTR);
  return w == pid ? status : -1;
}

// What the child of a start needs to enter its folder and run the program,
// made before the fork: the child allocates nothing.
struct ChildStart {
  const char* program;
  char* const* argv;
  char* const* envp;
  const StartAs* as;
  int file = -1;        // the program's file as the child holds it, or -1
  bool script = false;  // it begins with "#!": started by its path
  dev_t device = 0;     // the file's
  ino_t inode = 0;
};

// Before the fork, the program's file looked at: whether it is a script,
// and which file it is. 0, or the errno of what failed.
int LookAtProgramFile(int fd, ChildStart& child) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return errno;
  if (!S_ISREG(st.st_mode)) return EACCES;
  char start[2] = {};
  const ssize_t n = ::pread(fd, start, sizeof start, 0);
  if (n < 0) return errno;
  child.script = n == 2 && start[0] == '#' && start[1] == '!';
  child.device = st.st_dev;
  child.inode = st.st_ino;
  return 0;
}

// In the child: the rights of the user it runs as, for good. 0, or the
// errno of what failed.
int TakeRights(const StartAs& as) {
  if (!as.user) return 0;
  const uid_t uid = as.user->first;
  const gid_t gid = as.user->second;
  if (::setgroups(0, nullptr) != 0 || ::setresgid(gid, gid, gid) != 0 || ::setresuid(uid, uid, uid) != 0) return errno;
  return 0;
}

// In the child, with its rights taken: its folder, then the program, from
// its file where it has one. Returns only when it could not be started,
// with the errno of what failed.
int EnterAndRun(const ChildStart& c) {
  if (!c.as->folder.empty() && ::chdir(c.as->folder.c_str()) != 0 && ::chdir("/") != 0) return errno;
  if (c.file < 0) {
    ::execve(c.program, c.argv, c.envp);
    return errno;
  }
  if (c.script) {
    // Its interpreter opens it by this path: it must be the file checked.
    struct stat st {};
    if (::stat(c.program, &st) != 0) return errno;
    if (st.st_dev != c.device || st.st_ino != c.inode) return ESTALE;
    ::execve(c.program, c.argv, c.envp);
    return errno;
  }
  ::syscall(SYS_execveat, c.file, "", c.argv, c.envp, AT_EMPTY_PATH);
  return errno;
}

// The caller's handlers are its own code, not to be run in a child of its;
// what it ignores stays ignored, for the program too.
void HandlersToDefault() {
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  for (int s = 1; s < NSIG; ++s) {
    struct sigaction now {};
    if (s == SIGKILL || s == SIGSTOP || ::sigaction(s, nullptr, &now) != 0) continue;
    if (now.sa_handler != SIG_IGN && now.sa_handler != SIG_DFL) ::sigaction(s, &byDefault, nullptr);
  }
}

// The environment of a program: `as`'s own, or the caller's (without TMPDIR
// for one run as another user), each without any mark of a run.
std::vector<char*> EnvironmentOf(const StartAs& as) {
  static constexpr char kTemporaryFolder[] = "TMPDIR=";
  std::vector<char*> environment;
  if (as.environment) {
    for (const std::string& entry : *as.environment)
      if (entry.compare(0, sizeof RunMark::kName - 1, RunMark::kName) != 0)
        environment.push_back(const_cast<char*>(entry.c_str()));
    return environment;
  }
  for (char** entry = environ; entry && *entry; ++entry)
    if (std::strncmp(*entry, RunMark::kName, sizeof RunMark::kName - 1) != 0 &&
        !(as.user && std::strncmp(*entry, kTemporaryFolder, sizeof kTemporaryFolder - 1) == 0))
      environment.push_back(*entry);
  return environment;
}

// A program run with a bound is started and waited for by a keeper: a
// process of the caller's (forked from it) that holds the descriptor the
// caller gives it for as long as the program runs, reads the program's
// output from a pipe keeping only its last bytes, ends the program (with
// what it started in its group) when it overstays, and tells the caller
// how it ended. It outlives a caller that is ended while the program runs,
// so the program runs to its end as it would have, and what the caller held
// (a lock) is held until then, but no longer: what the program leaves
// running holds nothing of the caller's. What the program starts carries
// the run's mark (run_leftovers.h), by which the keeper ends it when the
// program fails, and by which what it left is found again when the keeper
// itself was ended.

// What the keeper writes to the caller: a Started once the program has
// started (or could not be), then, once it has ended, an Ended followed by
// `length` bytes of its output.
struct Started {
  int error;  // errno when it could not be started
  int pid;
};
struct Ended {
  int exited;  // it exited normally with `status`; otherwise `status` is the signal that ended it
  int status;
  int timedOut;
  unsigned length;
};

// How much of the output one turn of the keeper reads before it looks at
// the clock and the program again: a program that writes without pause
// neither starves its bound nor grows what is kept.
constexpr std::size_t kReadChunk = 64 * 1024;
constexpr int kChunksATurn = 16;
// What the keeper still reads once the program has ended: what it wrote
// last is in the pipe, and what it left running may go on writing.
constexpr std::size_t kReadAfterTheEnd = 1 << 20;
// Without a pidfd (an old kernel), how often the keeper looks whether the
// program has ended.
constexpr int kLookEveryMs = 20;

// Everything the keeper uses, made before the fork. The caller may run other
// threads, whose locks (the allocator's among them) a fork copies as they
// are: the keeper makes only calls that are safe in a signal handler, and
// allocates nothing.
struct Keeper {
  ChildStart child;  // its file is kChildProgram
  int report;  // the write end of the pipe to the caller
  int held;    // the caller's descriptor to hold while the program runs, or -1
  const char* note;      // the run's note in the folder `held`, or null
  const RunMark* mark;   // in `envp` too
  long long deadlineMs;  // RunClockMs
  sigset_t mask;  // the caller's signal mask, for the program
  char* tail;     // the last `limit` bytes of the output, a ring
  std::size_t limit;
  char* chunk;  // kReadChunk bytes
  int openMax;  // the highest descriptor number + 1, should close_range be missing
  const BoundedRunAs* as;
};

constexpr const char* kKeeperName = "program-keeper";
// Where the keeper has the caller's held descriptor, and the one the program
// is given; the keeper's own start above them.
constexpr int kKeeperHeld = 4;
constexpr int kKeeperPassed = 5;
constexpr int kKeeperProgram = 6;
constexpr int kKeeperFree = 7;
// Where the program's child has the program's file until it runs.
constexpr int kChildProgram = 5;

void CloseFrom(int first, int openMax) {
  if (::close_range(static_cast<unsigned>(first), ~0U, 0) == 0) return;
  for (int fd = first; fd < openMax; ++fd) ::close(fd);
}

// The output kept: `total` bytes read so far, the last `limit` of them in
// the ring.
struct Tail {
  char* ring;
  std::size_t limit;
  unsigned long long total = 0;

  void Add(const char* bytes, std::size_t count) {
    if (limit == 0) return;
    if (count > limit) {
      bytes += count - limit;
      total += count - limit;
      count = limit;
    }
    while (count > 0) {
      const std::size_t at = static_cast<std::size_t>(total % limit);
      const std::size_t n = std::min(count, limit - at);
      std::memcpy(ring + at, bytes, n);
      bytes += n;
      count -= n;
      total += n;
    }
  }
  std::size_t Size() const { return static_cast<std::size_t>(std::min<unsigned long long>(total, limit)); }
  // The kept bytes in order, written to `fd`.
  bool WriteTo(int fd) const {
    const std::size_t size = Size();
    if (size == 0) return true;
    const std::size_t first = static_cast<std::size_t>((total - size) % limit);
    const std::size_t run = std::min(size, limit - first);
    return WriteAll(fd, ring + first, run) && WriteAll(fd, ring, size - run);
  }
};

// Reads what the pipe holds, at most `most` bytes: false once every writer
// has closed it.
bool ReadOutput(int fd, const Keeper& k, Tail& tail, std::size_t most) {
  for (std::size_t taken = 0; taken < most;) {
    const ssize_t n = ::read(fd, k.chunk, kReadChunk);
    if (n > 0) {
      tail.Add(k.chunk, static_cast<std::size_t>(n));
      taken += static_cast<std::size_t>(n);
    } else if (n == 0) {
      return false;
    } else if (errno != EINTR) {
      return errno == EAGAIN;
    }
  }
  return true;
}

// The program, in the child of the keeper: in a process group of its own,
// ended with its keeper, with nothing open but its standard input (`input`),
// output and error (`output`).
[[noreturn]] void ExecProgram(const Keeper& k, pid_t keeper, int input, int output, int failed) {
  // A session of its own, and so a group of its own, without a terminal:
  // nothing of it can push input into, or read from, its starter's.
  if (::setsid() < 0) {
    const int error = errno;
    WriteAll(failed, &error, sizeof error);
    ::_exit(127);
  }
  // With that user's rights alone, before anything of the program runs
  // (a change of user clears the signal of the keeper's end: set after it).
  if (const int error = TakeRights(*k.as)) {
    WriteAll(failed, &error, sizeof error);
    ::_exit(127);
  }
  // Ended with its keeper (which holds the lock it runs under) should that
  // be ended; the test after it covers a keeper ended before it was set.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != keeper) ::_exit(127);
  // A broken pipe ends it as it would a program started from a shell.
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  ::sigaction(SIGPIPE, &byDefault, nullptr);
  if (::dup2(input, 0) < 0 || ::dup2(output, 1) < 0 || ::dup2(output, 2) < 0 || ::dup3(failed, 3, O_CLOEXEC) < 0)
    ::_exit(127);
  const bool passes = k.as->passed >= 0;
  const bool fromFile = k.as->file >= 0;
  if (passes && ::dup2(kKeeperPassed, kPassedDescriptor) < 0) ::_exit(127);
  if (fromFile && ::dup3(kKeeperProgram, kChildProgram, O_CLOEXEC) < 0) ::_exit(127);
  if (!passes) ::close(kPassedDescriptor);
  if (!fromFile) ::close(kChildProgram);
  CloseFrom(kChildProgram + 1, k.openMax);
  const int error = EnterAndRun(k.child);
  WriteAll(3, &error, sizeof error);
  ::_exit(127);
}

// The keeper, in the child of the caller; all its signals blocked.
[[noreturn]] void Keep(const Keeper& k) {
  // A caller that is gone breaks the pipe of the report, which is no
  // reason to end.
  HandlersToDefault();
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  struct sigaction ignored {};
  ignored.sa_handler = SIG_IGN;
  sigemptyset(&ignored.sa_mask);
  ::sigaction(SIGPIPE, &ignored, nullptr);
  // It waits for its child: a caller that ignores SIGCHLD (whose children
  // are reaped unseen) would leave it without the program's end.
  ::sigaction(SIGCHLD, &byDefault, nullptr);
  ::sigprocmask(SIG_SETMASK, &k.mask, nullptr);
  ::prctl(PR_SET_NAME, kKeeperName);

  // Of the caller's descriptors it keeps the report's (3), the held one
  // (kKeeperHeld), the one for the program (kKeeperPassed) and the
  // program's file (kKeeperProgram); its own standard ones lead nowhere, so
  // that it holds none of the caller's pipes open.
  const int report = ::fcntl(k.report, F_DUPFD_CLOEXEC, kKeeperFree);
  const int held = k.held >= 0 ? ::fcntl(k.held, F_DUPFD_CLOEXEC, kKeeperFree) : -1;
  const int passed = k.as->passed >= 0 ? ::fcntl(k.as->passed, F_DUPFD_CLOEXEC, kKeeperFree) : -1;
  const int file = k.as->file >= 0 ? ::fcntl(k.as->file, F_DUPFD_CLOEXEC, kKeeperFree) : -1;
  if (report < 0 || (k.held >= 0 && held < 0) || (k.as->passed >= 0 && passed < 0) || (k.as->file >= 0 && file < 0) ||
      ::dup3(report, 3, O_CLOEXEC) < 0 || (held >= 0 && ::dup3(held, kKeeperHeld, O_CLOEXEC) < 0) ||
      (passed >= 0 && ::dup3(passed, kKeeperPassed, O_CLOEXEC) < 0) ||
      (file >= 0 && ::dup3(file, kKeeperProgram, O_CLOEXEC) < 0))
    ::_exit(1);
  if (held < 0) ::close(kKeeperHeld);
  if (passed < 0) ::close(kKeeperPassed);
  if (file < 0) ::close(kKeeperProgram);
  CloseFrom(kKeeperFree, k.openMax);
  // What the program leaves behind as its parents go comes here, not to the
  // system's first process: found again by its parent, whatever it did with
  // its environment.
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  const int nothing = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  int output[2], failed[2];
  if (nothing < 0 || ::dup2(nothing, 0) < 0 || ::dup2(nothing, 1) < 0 || ::dup2(nothing, 2) < 0 ||
      ::pipe2(output, O_CLOEXEC) != 0 || ::pipe2(failed, O_CLOEXEC) != 0) {
    const Started notStarted{errno, -1};
    WriteAll(3, &notStarted, sizeof notStarted);
    ::_exit(1);
  }

  const pid_t keeper = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) ExecProgram(k, keeper, nothing, output[1], failed[1]);
  Started started{pid < 0 ? errno : 0, pid};
  ::close(output[1]);
  ::close(failed[1]);
  if (pid > 0) {
    // Its session (and group) is its own once it has run or failed: both
    // close the pipe only after setsid.
    ssize_t n;
    do {
      n = ::read(failed[0], &started.error, sizeof started.error);
    } while (n < 0 && errno == EINTR);
    if (n == static_cast<ssize_t>(sizeof started.error)) {
      WaitFor(pid, 0);
    } else {
      started.error = 0;
    }
  }
  WriteAll(3, &started, sizeof started);
  if (started.error != 0) ::_exit(1);

  // Readable once the program has ended, whatever it does with its
  // outputs; without it (an old kernel) the keeper looks again every few
  // milliseconds.
  const int ends = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  ::fcntl(output[0], F_SETFL, O_NONBLOCK);
  Tail tail{k.tail, k.limit};
  bool outputOpen = true, ended = false;
  for (;;) {
    // Seen, not yet reaped: its group stays its own until it is.
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid) {
      ended = true;
      break;
    }
    const long long left = k.deadlineMs - RunClockMs();
    if (left <= 0) break;
    pollfd watch[2];
    nfds_t count = 0;
    if (outputOpen) watch[count++] = pollfd{output[0], POLLIN, 0};
    if (ends >= 0) watch[count++] = pollfd{ends, POLLIN, 0};
    const long long wait = ends >= 0 ? left : std::min<long long>(left, kLookEveryMs);
    ::poll(watch, count, static_cast<int>(std::min<long long>(wait, 1 << 30)));
    if (outputOpen && watch[0].revents != 0) outputOpen = ReadOutput(output[0], k, tail, kChunksATurn * kReadChunk);
  }
  Ended end{};
  end.timedOut = !ended;
  if (!ended) ::kill(-pid, SIGKILL);
  siginfo_t info{};
  int seen;
  do {
    seen = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
  } while (seen < 0 && errno == EINTR);
  end.exited = seen == 0 && info.si_code == CLD_EXITED;
  end.status = seen == 0 ? info.si_status : SIGKILL;
  // One that failed takes what it started with it: its group, what left
  // the group (a session of its own, a double fork) by its mark, and, by
  // their parent, what came to the keeper (one that cleared its
  // environment too).
  bool nothingLeft = true;
  const bool endAll = k.as->endLeftovers || !end.exited || end.status != 0 || end.timedOut;
  if (endAll) {
    ::kill(-pid, SIGKILL);
    nothingLeft = EndMarkedProcesses(*k.mark, k.deadlineMs);
  }
  WaitFor(pid, 0);
  if (endAll) nothingLeft = EndChildren(k.deadlineMs) && nothingLeft;
  // Seen to its end: whoever holds the lock next has nothing of it to end.
  // The note goes before the caller hears of the end, and may note its
  // next run under the same name.
  if (k.note && nothingLeft) RemoveRunNote(kKeeperHeld, k.note);
  if (outputOpen) ReadOutput(output[0], k, tail, kReadAfterTheEnd);
  end.length = static_cast<unsigned>(tail.Size());
  if (WriteAll(3, &end, sizeof end)) tail.WriteTo(3);
  // Its end releases what it held.
  ::_exit(0);
}

}  // namespace

std::vector<std::string> EnvironmentForUser(const std::string& home, const std::string& name) {
  static constexpr std::string_view kKept[] = {"PATH=", "LANG=", "LANGUAGE=", "TZ=", "LC_", "TUVAK_",
                                               "ASAN_OPTIONS=", "UBSAN_OPTIONS=", "LSAN_OPTIONS="};
  // The settings that name a file or a folder: the program starts in
  // another folder than the caller's, so a relative one is made whole.
  static constexpr std::string_view kPaths[] = {"TUVAK_REGISTRY=", "TUVAK_ROOT="};
  char here[PATH_MAX];
  const bool hereKnown = ::getcwd(here, sizeof here) != nullptr;
  std::vector<std::string> environment;
  bool path = false;
  for (char** entry = environ; entry && *entry; ++entry) {
    const std::string_view text(*entry);
    if (text.find('=') == std::string_view::npos) continue;
    for (const std::string_view kept : kKept)
      if (text.substr(0, kept.size()) == kept) {
        environment.emplace_back(text);
        path = path || kept == "PATH=";
        for (const std::string_view named : kPaths)
          if (hereKnown && text.size() > named.size() && text.substr(0, named.size()) == named &&
              text[named.size()] != '/')
            environment.back() = std::string(named) + here + "/" + std::string(text.substr(named.size()));
        break;
      }
  }
  if (!path) environment.emplace_back("PATH=/usr/local/bin:/usr/bin:/bin");
  environment.push_back("HOME=" + home);
  if (!name.empty()) {
    environment.push_back("USER=" + name);
    environment.push_back("LOGNAME=" + name);
  }
  return environment;
}

namespace {

// The highest descriptor number + 1, should close_range be missing.
int OpenMax() {
  rlimit files{};
  return ::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY
             ? static_cast<int>(std::min<rlim_t>(files.rlim_cur, 1 << 20))
             : 1 << 16;
}

// A program that started, waited for to its end where `wait` says so.
SpawnResult ProgramStarted(pid_t pid, bool wait) {
  SpawnResult r;
  r.started = true;
  r.pid = pid;
  if (wait) {
    const int status = WaitFor(pid, 0);
    if (status >= 0 && WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
  }
  return r;
}

}  // namespace

SpawnResult StartProgram(const std::string& program, const std::vector<std::string>& args, bool wait,
                         Session session, int file) {
  SpawnResult r;
  Argv argv(program, args);
  if (file >= 0) {
    // Forked: posix_spawn cannot run a program from its file.
    StartAs as;
    as.file = file;
    std::vector<char*> environment = EnvironmentOf(as);
    environment.push_back(nullptr);
    ChildStart child{program.c_str(), argv.pointers.data(), environment.data(), &as, file};
    if (const int error = LookAtProgramFile(file, child)) {
      r.error = error;
      return r;
    }
    int failed[2];
    if (::pipe2(failed, O_CLOEXEC) != 0) {
      r.error = errno;
      return r;
    }
    // The child runs none of this process's handlers: every signal stays
    // blocked until they are put back to their default.
    sigset_t all, mask;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &mask);
    const pid_t pid = ::fork();
    if (pid == 0) {
      HandlersToDefault();
      ::sigprocmask(SIG_SETMASK, &mask, nullptr);
      int error = session == Session::Own && ::setsid() < 0 ? errno : 0;
      if (error == 0) error = EnterAndRun(child);
      WriteAll(failed[1], &error, sizeof error);
      ::_exit(127);
    }
    const int forkError = errno;
    ::pthread_sigmask(SIG_SETMASK, &mask, nullptr);
    ::close(failed[1]);
    if (pid < 0) {
      ::close(failed[0]);
      r.error = forkError;
      return r;
    }
    int error = 0;
    ssize_t n;
    do {
      n = ::read(failed[0], &error, sizeof error);
    } while (n < 0 && errno == EINTR);
    ::close(failed[0]);
    if (n == static_cast<ssize_t>(sizeof error)) {
      WaitFor(pid, 0);
      r.error = error;
      return r;
    }
    return ProgramStarted(pid, wait);
  }
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  if (session == Session::Own) posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, program.c_str(), nullptr, &attributes, argv.pointers.data(), environ);
  posix_spawnattr_destroy(&attributes);
  if (rc != 0) {
    r.error = rc;
    return r;
  }
  return ProgramStarted(pid, wait);
}

BoundedRun RunProgramBounded(const std::string& program, const std::vector<std::string>& args,
                             std::chrono::milliseconds timeout, std::size_t outputLimit, int heldWhileRunning,
                             const char* note, const BoundedRunAs& as) {
  BoundedRun r;
  const long long deadline = RunClockMs() + static_cast<long long>(timeout.count());
  RunMark mark{};
  if (!MakeRunMark(mark)) {
    r.error = errno;
    return r;
  }
  if (heldWhileRunning < 0) note = nullptr;
  if (note && !WriteRunNote(heldWhileRunning, note, mark, deadline)) {
    r.error = errno;
    return r;
  }
  int pipeEnds[2];
  if (::pipe2(pipeEnds, O_CLOEXEC) != 0) {
    r.error = errno;
    if (note) RemoveRunNote(heldWhileRunning, note);
    return r;
  }
  const FileDescriptor fromKeeper(pipeEnds[0]);
  FileDescriptor toCaller(pipeEnds[1]);
  Argv argv(program, args);
  // The run's mark in place of any other.
  std::vector<char*> environment = EnvironmentOf(as);
  environment.push_back(mark.entry);
  environment.push_back(nullptr);
  ChildStart child{program.c_str(), argv.pointers.data(), environment.data(), &as,
                   as.file >= 0 ? kChildProgram : -1};
  if (as.file >= 0)
    if (const int error = LookAtProgramFile(as.file, child)) {
      r.error = error;
      if (note) RemoveRunNote(heldWhileRunning, note);
      return r;
    }
  std::string tail(outputLimit, '\0');
  std::string chunk(kReadChunk, '\0');
  const int openMax = OpenMax();
  Keeper keeper{child, toCaller.get(), heldWhileRunning, note, &mark, deadline, {}, tail.data(), outputLimit,
                chunk.data(), openMax, &as};
  // The keeper starts with every signal blocked until it has put back the
  // default handling of those this process handles.
  sigset_t all;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &keeper.mask);
  const pid_t pid = ::fork();
  if (pid == 0) Keep(keeper);
  const int forkError = errno;
  ::pthread_sigmask(SIG_SETMASK, &keeper.mask, nullptr);
  toCaller.Close();
  if (pid < 0) {
    r.error = forkError;
    if (note) RemoveRunNote(heldWhileRunning, note);
    return r;
  }
  // Until the keeper has ended: the program's bound bounds it.
  std::string report;
  ReadAll(fromKeeper.get(), report);
  WaitFor(pid, 0);
  Started started{ECHILD, -1};
  if (report.size() >= sizeof started) std::memcpy(&started, report.data(), sizeof started);
  Ended end{};
  const std::size_t at = sizeof started;
  if (report.size() >= at + sizeof end) std::memcpy(&end, report.data() + at, sizeof end);
  if (report.size() < at + sizeof end || end.length > outputLimit || report.size() != at + sizeof end + end.length) {
    // The keeper did not see the program to its end (it was ended before
    // the program, or the program never started): the program went with
    // it, and what it started goes now, its group and what carries its
    // mark.
    if (started.error == 0 && started.pid > 0) ::kill(-started.pid, SIGKILL);
    if (EndMarkedProcesses(mark, deadline) && note) RemoveRunNote(heldWhileRunning, note);
    if (started.error != 0) {
      r.error = started.error;
      return r;
    }
    r.started = true;
    r.signal = SIGKILL;
    return r;
  }
  r.started = true;
  if (end.exited)
    r.exitCode = end.status;
  else
    r.signal = end.status;
  r.timedOut = end.timedOut != 0;
  r.output = report.substr(at + sizeof end);
  return r;
}


}  // namespace platform
