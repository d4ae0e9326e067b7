#pragma once
// Test helper: what reaches a terminal's shell. `body` runs in a child whose
// controlling terminal and standard input, output and error are a
// pseudo-terminal, as a command run from an interactive shell; `typed` was
// typed into the terminal before it starts (and is waiting to be read).
// Once `body` has returned, the child reads the terminal's input a line at
// a time, as the shell would, up to the line "end" typed then: the lines it
// read before that are what reached the shell (what `body` left of the
// typed text, and whatever was pushed into the terminal meanwhile).
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>

namespace platform::testing {

struct TerminalSession {
  bool ran = false;     // the session went to its end
  int bodyStatus = -1;  // what `body` returned
  std::string lines;    // what the shell read, each line ending in "\n"
  std::string shown;    // what the terminal showed
};

// Failure bounds only: a run that goes well ends far sooner.
inline constexpr int kTerminalBodySeconds = 600;
inline constexpr int kTerminalReadSeconds = 60;

inline TerminalSession RunInTerminal(const std::function<int()>& body, const std::string& typed = "typed\n") {
  TerminalSession session;
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return session;
  int master = -1;
  const pid_t child = ::forkpty(&master, nullptr, nullptr, nullptr);
  if (child < 0) return session;
  if (child == 0) {
    ::close(report[0]);
    // What was typed is there before the command starts.
    if (!typed.empty()) {
      pollfd in{0, POLLIN, 0};
      if (::poll(&in, 1, kTerminalReadSeconds * 1000) != 1) ::_exit(3);
    }
    const int status = body();
    if (::write(report[1], &status, sizeof status) != static_cast<ssize_t>(sizeof status)) ::_exit(4);
    ::alarm(kTerminalReadSeconds);
    char line[4096];
    for (;;) {
      const ssize_t n = ::read(0, line, sizeof line);
      if (n <= 0) ::_exit(5);
      if (std::string(line, static_cast<std::size_t>(n)) == "end\n") ::_exit(0);
      if (::write(report[1], line, static_cast<std::size_t>(n)) != n) ::_exit(6);
    }
  }
  ::close(report[1]);
  if (!typed.empty() && ::write(master, typed.data(), typed.size()) != static_cast<ssize_t>(typed.size())) {
    ::kill(child, SIGKILL);
  }
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(kTerminalBodySeconds);
  std::string said;
  bool reportOpen = true, masterOpen = true, ended = false;
  while (reportOpen && std::chrono::steady_clock::now() < until) {
    pollfd watch[2] = {{report[0], POLLIN, 0}, {master, POLLIN, 0}};
    if (::poll(watch, masterOpen ? 2 : 1, 1000) < 0) continue;
    char buffer[4096];
    if (masterOpen && watch[1].revents != 0) {
      const ssize_t n = ::read(master, buffer, sizeof buffer);
      if (n > 0)
        session.shown.append(buffer, static_cast<std::size_t>(n));
      else
        masterOpen = false;
    }
    if (watch[0].revents != 0) {
      const ssize_t n = ::read(report[0], buffer, sizeof buffer);
      if (n <= 0) {
        reportOpen = false;
      } else {
        said.append(buffer, static_cast<std::size_t>(n));
        if (!ended && said.size() >= sizeof session.bodyStatus) {
          ended = true;
          std::memcpy(&session.bodyStatus, said.data(), sizeof session.bodyStatus);
          // The shell's turn: what it reads before this line reached it.
          if (::write(master, "end\n", 4) != 4) break;
        }
      }
    }
  }
  if (reportOpen) ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(report[0]);
  ::close(master);
  session.ran = ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (ended) session.lines = said.substr(sizeof session.bodyStatus);
  return session;
}

}  // namespace platform::testing
