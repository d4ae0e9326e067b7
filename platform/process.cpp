#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "platform/regular_file.h"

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

// What a program wrote before the last `keep` bytes is dropped from its
// output file once it grows past this: a program that writes without end
// holds little memory.
constexpr off_t kDropAtLeast = 1 << 20;
// How often the wait looks at the output file while the program runs.
constexpr std::chrono::milliseconds kLookEvery{250};

off_t SizeOf(int fd) {
  struct stat st {};
  return fstat(fd, &st) == 0 ? st.st_size : 0;
}

// Frees what lies before the last `keep` bytes of the output (it reads as
// zeros afterwards); `dropped` is how far that has been done.
void DropAllBut(int fd, std::size_t keep, off_t& dropped) {
  const off_t upTo = SizeOf(fd) - static_cast<off_t>(keep);
  if (upTo - dropped < kDropAtLeast) return;
  if (fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, dropped, upTo - dropped) == 0) dropped = upTo;
}

// The last `limit` bytes of the output. Read by position: the program's
// descriptors share the file's offset.
std::string Tail(int fd, std::size_t limit) {
  const off_t size = SizeOf(fd);
  std::string tail(std::min<std::size_t>(limit, static_cast<std::size_t>(size)), '\0');
  if (!ReadAt(fd, tail.data(), tail.size(), size - static_cast<off_t>(tail.size()))) tail.clear();
  return tail;
}

}  // namespace

SpawnResult StartProgram(const std::string& program, const std::vector<std::string>& args, bool wait,
                         Session session) {
  SpawnResult r;
  Argv argv(program, args);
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
  r.started = true;
  r.pid = pid;
  if (wait) {
    const int status = WaitFor(pid, 0);
    if (status >= 0 && WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
  }
  return r;
}

BoundedRun RunProgramBounded(const std::string& program, const std::vector<std::string>& args,
                             std::chrono::milliseconds timeout, std::size_t outputLimit, int keepOpen) {
  BoundedRun r;
  const FileDescriptor out(memfd_create("program output", MFD_CLOEXEC));
  if (!out) {
    r.error = errno;
    return r;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out.get(), 1);
  posix_spawn_file_actions_adddup2(&actions, out.get(), 2);
  // Duplicated onto itself, it stays open in the program.
  if (keepOpen >= 0) posix_spawn_file_actions_adddup2(&actions, keepOpen, keepOpen);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // A group of its own, so that what it starts can be ended with it; a
  // broken pipe ends it as it would a program started from a shell.
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);
  Argv argv(program, args);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.pointers.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    r.error = rc;
    return r;
  }
  r.started = true;
  // Readable once the program has ended; without it (an old kernel) the
  // wait looks again every few milliseconds.
  const FileDescriptor ends(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  off_t dropped = 0;
  bool ended = false;
  for (;;) {
    DropAllBut(out.get(), outputLimit, dropped);
    // Seen, not yet reaped: its group stays its own until it is.
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid) {
      ended = true;
      break;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    if (ends) {
      pollfd watch{ends.get(), POLLIN, 0};
      poll(&watch, 1, static_cast<int>(std::min(left, kLookEvery).count()));
    } else {
      std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(20)));
    }
  }
  r.timedOut = !ended;
  if (!ended) kill(-pid, SIGKILL);
  siginfo_t info{};
  int seen;
  do {
    seen = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
  } while (seen < 0 && errno == EINTR);
  if (seen == 0 && info.si_code == CLD_EXITED) r.exitCode = info.si_status;
  else if (seen == 0) r.signal = info.si_status;
  if (!r.Succeeded()) kill(-pid, SIGKILL);
  WaitFor(pid, 0);
  r.output = Tail(out.get(), outputLimit);
  return r;
}

}  // namespace platform
