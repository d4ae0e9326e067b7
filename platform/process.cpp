#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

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

// Appends what the pipe holds now, keeping the last `limit` bytes.
void Drain(int fd, std::string& kept, std::size_t limit) {
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    kept.append(buffer, static_cast<std::size_t>(n));
    if (kept.size() > limit) kept.erase(0, kept.size() - limit);
  }
}

}  // namespace

SpawnResult StartProgram(const std::string& program, const std::vector<std::string>& args, bool wait) {
  SpawnResult r;
  Argv argv(program, args);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.pointers.data(), environ);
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
                             std::chrono::milliseconds timeout, std::size_t outputLimit) {
  BoundedRun r;
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) {
    r.error = errno;
    return r;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, out[1], 2);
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
  close(out[1]);
  if (rc != 0) {
    close(out[0]);
    r.error = rc;
    return r;
  }
  r.started = true;
  fcntl(out[0], F_SETFL, fcntl(out[0], F_GETFL) | O_NONBLOCK);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  bool ended = false;
  for (;;) {
    Drain(out[0], r.output, outputLimit);
    // Seen, not yet reaped: its group stays its own until it is.
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid) {
      ended = true;
      break;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    // What it left running may hold the pipe open after it ended: the pipe
    // is watched for a short while at a time, the program between.
    pollfd watch{out[0], POLLIN, 0};
    poll(&watch, 1, static_cast<int>(std::min<long long>(left.count(), 50)));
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
  Drain(out[0], r.output, outputLimit);
  close(out[0]);
  return r;
}

}  // namespace platform
