#pragma once
// Test helper: runs a call in a child process that has no display (X or
// Wayland), no controlling terminal and no dialog script, as a HIS started
// from a desktop session without its display would; the call's int result
// comes back.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>

namespace platform::testing {

inline std::optional<int> WithoutDialogForms(const std::function<int()>& call) {
  int fds[2];
  if (pipe(fds) != 0) return std::nullopt;
  std::fflush(nullptr);  // or the child would print what the parent buffered
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    setsid();  // no controlling terminal
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("TUVAK_DIALOG_SCRIPT");
    const int result = call();
    const ssize_t w = write(fds[1], &result, sizeof result);
    _exit(w == sizeof result ? 0 : 1);
  }
  close(fds[1]);
  int result = 0;
  const bool got = pid > 0 && read(fds[0], &result, sizeof result) == sizeof result;
  close(fds[0]);
  if (pid > 0) waitpid(pid, nullptr, 0);
  if (!got) return std::nullopt;
  return result;
}

}  // namespace platform::testing
