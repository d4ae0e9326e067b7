#pragma once
// Test helper: a private virtual X server with its own session bus (for the
// accessibility interface), and the programs tests drive windows with:
// xdotool and a window probe. Header only; the tests that use it fail, never
// skip, when Xvfb or the bus cannot be started.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/testing/scoped_env.h"

extern char** environ;

namespace platform::testing {

// Starts argv[0] (a path) with its standard output on `outFd` (if >= 0);
// -1 when it cannot be started.
inline pid_t SpawnWithOutput(const std::vector<std::string>& argv, int outFd = -1) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (outFd >= 0) posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO);
  pid_t pid = -1;
  if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Waits up to `limit` for the process; its exit code, or nothing.
inline std::optional<int> WaitExit(pid_t pid, std::chrono::milliseconds limit) {
  for (auto end = std::chrono::steady_clock::now() + limit;;) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (std::chrono::steady_clock::now() >= end) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

inline void Stop(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  if (!WaitExit(pid, std::chrono::seconds(5))) {
    kill(pid, SIGKILL);
    WaitExit(pid, std::chrono::seconds(5));
  }
}

// Runs a program to its end (at most 30 s) and returns what it printed.
inline std::string OutputOf(std::vector<std::string> argv) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return "";
  argv.insert(argv.begin(), {"/usr/bin/timeout", "30"});
  pid_t pid = SpawnWithOutput(argv, fds[1]);
  close(fds[1]);
  std::string out;
  char buffer[512];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<size_t>(n));
  close(fds[0]);
  if (pid > 0) waitpid(pid, nullptr, 0);
  return out;
}

// How long a test's own server (Xvfb, its bus, a window manager) may take
// to start: far longer than a start takes on a loaded machine. One that
// fails ends sooner, and with it the pipe it would have written to.
inline constexpr std::chrono::seconds kServerStartBound(180);

// Reads one line that a starting program writes to a pipe (at most
// kServerStartBound).
inline std::string LineFrom(int fd) {
  const auto end = std::chrono::steady_clock::now() + kServerStartBound;
  pollfd p{fd, POLLIN, 0};
  std::string line;
  for (char c;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    if (read(fd, &c, 1) != 1 || c == '\n') break;
    line += c;
  }
  return line;
}

class XvfbDisplay {
 public:
  XvfbDisplay() {
    // The accessibility bus keeps its socket under the runtime folder, named
    // by the display number alone: test runs in other namespaces that got the
    // same number would take each other's bus.
    char runtime[] = "/tmp/tuvak-xvfb-XXXXXX";
    if (!mkdtemp(runtime)) return;
    runtimeDir_ = runtime;
    runtime_ = std::make_unique<ScopedEnv>("XDG_RUNTIME_DIR", runtimeDir_);
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    // The server tells its display number through the pipe.
    const std::string fd = std::to_string(fds[1]);
    fcntl(fds[1], F_SETFD, 0);
    // -noreset: by default the server starts over whenever its last client
    // has gone, and refuses the connections that come meanwhile; between two
    // windows of a test there is often no client at all.
    xvfb_ = SpawnWithOutput(
        {"/usr/bin/Xvfb", "-displayfd", fd, "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-noreset"});
    close(fds[1]);
    const std::string number = LineFrom(fds[0]);
    close(fds[0]);
    if (xvfb_ <= 0 || number.empty()) return;
    display_ = std::make_unique<ScopedEnv>("DISPLAY", ":" + number);

    if (pipe2(fds, O_CLOEXEC) != 0) return;
    fcntl(fds[1], F_SETFD, 0);
    bus_ = SpawnWithOutput({"/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile",
                            "--print-address=" + std::to_string(fds[1])});
    close(fds[1]);
    const std::string address = LineFrom(fds[0]);
    close(fds[0]);
    if (bus_ <= 0 || address.empty()) return;
    busAddress_ = std::make_unique<ScopedEnv>("DBUS_SESSION_BUS_ADDRESS", address);
    unsetenv("NO_AT_BRIDGE");
    ready_ = true;
  }
  ~XvfbDisplay() {
    display_.reset();
    busAddress_.reset();
    Answer();  // a stopped server would not end before it is killed
    Stop(bus_);
    Stop(xvfb_);
    runtime_.reset();
    if (!runtimeDir_.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(runtimeDir_, ec);
    }
  }
  XvfbDisplay(const XvfbDisplay&) = delete;
  XvfbDisplay& operator=(const XvfbDisplay&) = delete;

  // False when the X server or the bus did not start.
  bool ready() const { return ready_; }
  // Stops the X server, as a display that hangs: it takes the requests of
  // its programs and answers none until Answer.
  void Hang() {
    if (xvfb_ > 0) kill(xvfb_, SIGSTOP);
  }
  void Answer() {
    if (xvfb_ > 0) kill(xvfb_, SIGCONT);
  }
  // Ends the X server at once, as a crash or the end of the session does:
  // every program on it loses its display.
  void KillServer() {
    if (xvfb_ <= 0) return;
    kill(xvfb_, SIGKILL);
    WaitExit(xvfb_, std::chrono::seconds(5));
    xvfb_ = -1;
  }

 private:
  pid_t xvfb_ = -1;
  pid_t bus_ = -1;
  bool ready_ = false;
  std::string runtimeDir_;
  std::unique_ptr<ScopedEnv> runtime_;
  std::unique_ptr<ScopedEnv> display_;
  std::unique_ptr<ScopedEnv> busAddress_;
};

// A display that takes the connection and never answers, as a stopped X
// server does: the system accepts the connections, and the server's
// greeting never comes. DISPLAY names it for the life of this object. It is
// the abstract socket of a free display number, which X clients try first.
class SilentDisplay {
 public:
  SilentDisplay() {
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return;
    for (int number = 3000 + getpid() % 1000; number < 6000; ++number) {
      const std::string name = "/tmp/.X11-unix/X" + std::to_string(number);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::memcpy(address.sun_path + 1, name.data(), name.size());
      const socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
      if (bind(fd_, reinterpret_cast<sockaddr*>(&address), length) == 0) {
        if (listen(fd_, 64) != 0) return;
        display_ = std::make_unique<ScopedEnv>("DISPLAY", ":" + std::to_string(number));
        return;
      }
      if (errno != EADDRINUSE) return;
    }
  }
  ~SilentDisplay() {
    display_.reset();
    if (fd_ >= 0) close(fd_);
  }
  SilentDisplay(const SilentDisplay&) = delete;
  SilentDisplay& operator=(const SilentDisplay&) = delete;
  bool ready() const { return display_ != nullptr; }

 private:
  int fd_ = -1;
  std::unique_ptr<ScopedEnv> display_;
};

// The bound a window of the system's programs has to come onto the screen
// (platform/window_show_bound.h), set for the life of this object in the
// programs and libraries of a build with the tests.
class WindowShowBoundSet : public ScopedEnv {
 public:
  explicit WindowShowBoundSet(std::chrono::milliseconds bound)
      : ScopedEnv("TUVAK_WINDOW_SHOW_BOUND_MS", std::to_string(bound.count())) {}
};

// The bound for tests of what a window shows and answers, which are not
// about the bound: a loaded machine may take longer than 15 s to start a
// sanitised GTK program and put its window up.
inline constexpr std::chrono::seconds kLoadedMachineWindowBound(90);

// How soon a call answers once its window has ended (closed from its
// frame, its program killed): at once, as the end is seen and the program
// reaped, which a loaded machine may stretch past a second (a sanitised GTK
// program's exit, the scheduler); far below anything else that would end
// the call (a pad read that no key ends, a time-out of the call's own).
inline constexpr std::chrono::seconds kAnswerAfterWindowEndBound(5);

// A window manager on the display for the life of this object (window_probe
// manage), running once it has taken the display's windows.
class TestWindowManager {
 public:
  ~TestWindowManager() { Stop(pid_); }
  TestWindowManager(const TestWindowManager&) = delete;
  TestWindowManager& operator=(const TestWindowManager&) = delete;
  bool running() const { return running_; }

 protected:
  explicit TestWindowManager(const std::string& mode) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    pid_ = SpawnWithOutput({std::string(TUVAK_BINARY_DIR) + "/bin/window_probe", "manage", mode}, fds[1]);
    close(fds[1]);
    running_ = pid_ > 0 && LineFrom(fds[0]) == "managing";
    close(fds[0]);
  }

 private:
  pid_t pid_ = -1;
  bool running_ = false;
};

// One that carries out what programs ask of their windows only `delay`
// after they ask.
class SlowWindowManager : public TestWindowManager {
 public:
  explicit SlowWindowManager(std::chrono::milliseconds delay) : TestWindowManager(std::to_string(delay.count())) {}
};

// One that never maps a window, as a frozen or broken manager: every new
// window stays off the screen, whatever its program was told.
class NeverMappingWindowManager : public TestWindowManager {
 public:
  NeverMappingWindowManager() : TestWindowManager("never") {}
};

inline std::string XDo(std::vector<std::string> args) {
  args.insert(args.begin(), "/usr/bin/xdotool");
  return OutputOf(args);
}

// The first visible window of that name (waiting up to `limit`), or "".
inline std::string WindowNamed(const std::string& name,
                               std::chrono::milliseconds limit = kLoadedMachineWindowBound) {
  for (auto end = std::chrono::steady_clock::now() + limit;;) {
    std::string out = XDo({"search", "--onlyvisible", "--name", "^" + name + "$"});
    if (!out.empty()) return out.substr(0, out.find('\n'));
    if (std::chrono::steady_clock::now() >= end) return "";
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// True once no visible window has that name (waiting up to `limit`).
inline bool NoWindowNamed(const std::string& name, std::chrono::milliseconds limit = std::chrono::seconds(2)) {
  for (auto end = std::chrono::steady_clock::now() + limit;;) {
    if (WindowNamed(name, std::chrono::milliseconds(0)).empty()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// One object of a window as the accessibility interface shows it.
struct Accessible {
  std::string role, name, text;
  int x = 0, y = 0, width = 0, height = 0;  // on the screen
};

// Where window `xid` lies on the screen, as the X server has it (role and
// names left empty; all zero when the window is not there).
inline Accessible PlaceOf(const std::string& xid) {
  Accessible place;
  const std::string out = XDo({"getwindowgeometry", "--shell", xid});
  const auto number = [&](const std::string& key) {
    const size_t at = out.find(key + "=");
    return at == std::string::npos ? 0 : std::atoi(out.c_str() + at + key.size() + 1);
  };
  place.x = number("X");
  place.y = number("Y");
  place.width = number("WIDTH");
  place.height = number("HEIGHT");
  return place;
}

// Every accessible object of the program that owns window `xid`, read with
// the window probe (built beside the tests).
inline std::vector<Accessible> AccessiblesOf(const std::string& xid) {
  std::string pid = XDo({"getwindowpid", xid});
  pid = pid.substr(0, pid.find('\n'));
  std::vector<Accessible> all;
  if (pid.empty()) return all;
  const std::string out = OutputOf({std::string(TUVAK_BINARY_DIR) + "/bin/window_probe", "texts", pid});
  size_t pos = 0;
  while (pos < out.size()) {
    size_t end = out.find('\n', pos);
    if (end == std::string::npos) end = out.size();
    std::vector<std::string> f;
    size_t a = pos;
    for (;;) {
      size_t tab = out.find('\t', a);
      if (tab == std::string::npos || tab > end) {
        f.push_back(out.substr(a, end - a));
        break;
      }
      f.push_back(out.substr(a, tab - a));
      a = tab + 1;
    }
    if (f.size() == 7)
      all.push_back({f[0], f[1], f[2], std::atoi(f[3].c_str()), std::atoi(f[4].c_str()), std::atoi(f[5].c_str()),
                     std::atoi(f[6].c_str())});
    pos = end + 1;
  }
  return all;
}

// The first object of that role and name, or nothing.
inline std::optional<Accessible> FindAccessible(const std::vector<Accessible>& all, const std::string& role,
                                                const std::string& name) {
  for (const auto& a : all)
    if (a.role == role && a.name == name) return a;
  return std::nullopt;
}

// Waits until `holds` is true of the objects that the accessibility
// interface shows of window `xid` (as long as a window may take to come: a
// loaded machine takes a while to register a sanitised program on the
// accessibility bus, and to lay a window out); the window's objects at the
// last look.
template <class Holds>
std::vector<Accessible> WaitForAccessibles(const std::string& xid, Holds holds) {
  std::vector<Accessible> all;
  for (const auto end = std::chrono::steady_clock::now() + kLoadedMachineWindowBound;;) {
    all = AccessiblesOf(xid);
    if (holds(all) || std::chrono::steady_clock::now() >= end) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return all;
}

// Waits until the window shows an object of that role and name.
inline std::vector<Accessible> WaitForAccessible(const std::string& xid, const std::string& role,
                                                 const std::string& name) {
  return WaitForAccessibles(xid, [&](const std::vector<Accessible>& all) {
    return FindAccessible(all, role, name).has_value();
  });
}

// A mouse click in the middle of the object, as an operator would.
inline void ClickOn(const Accessible& a) {
  XDo({"mousemove", "--sync", std::to_string(a.x + a.width / 2), std::to_string(a.y + a.height / 2)});
  XDo({"click", "1"});
}

// Keys typed into the window (focused first).
inline void KeysTo(const std::string& xid, const std::vector<std::string>& keys) {
  XDo({"windowfocus", "--sync", xid});
  std::vector<std::string> args = {"key", "--delay", "30"};
  args.insert(args.end(), keys.begin(), keys.end());
  XDo(args);
}

// How a window can go without one of its own buttons.
enum class WindowEnd {
  CloseFromFrame,  // its close box or Alt+F4: the window manager's WM_DELETE_WINDOW
  KillProgram,     // its program killed at once, as a crash ends it
};

inline const char* NameOf(WindowEnd end) {
  switch (end) {
    case WindowEnd::CloseFromFrame: return "closed from its frame";
    case WindowEnd::KillProgram: return "its program killed";
  }
  return "";
}

// Ends window `xid` that way; false when it could not be done.
inline bool EndWindow(const std::string& xid, WindowEnd end) {
  switch (end) {
    case WindowEnd::CloseFromFrame:
      OutputOf({std::string(TUVAK_BINARY_DIR) + "/bin/window_probe", "close", xid});
      return true;
    case WindowEnd::KillProgram: {
      std::string pid = XDo({"getwindowpid", xid});
      const int id = std::atoi(pid.substr(0, pid.find('\n')).c_str());
      return id > 0 && kill(id, SIGKILL) == 0;
    }
  }
  return false;
}

// Where the pictures of the windows are kept after the tests.
inline std::string ArtefactDir() {
  const std::string dir = std::string(TUVAK_BINARY_DIR) + "/test-artefacts/dialogs";
  OutputOf({"/bin/mkdir", "-p", dir});
  return dir;
}

// Saves a picture of window `xid` ("root": the whole screen) as
// <artefacts>/<name>.png; its path, or "".
inline std::string Screenshot(const std::string& xid, const std::string& name) {
  const std::string file = ArtefactDir() + "/" + name + ".png";
  OutputOf({std::string(TUVAK_BINARY_DIR) + "/bin/window_probe", "screenshot", xid, file});
  return access(file.c_str(), R_OK) == 0 ? file : std::string();
}

}  // namespace platform::testing
