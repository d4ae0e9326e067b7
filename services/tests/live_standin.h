#pragma once
// A stand-in program running beside a test: its standard output read
// through a pipe up to its "ready", sent signals, waited for with a bound,
// and ended (KILL) and reaped when the test is done with it.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace standin_testing {

// The stand-in programs land beside the test programs.
inline std::string ProgramBesideTests(const std::string& name) {
  return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / name).string();
}

class LiveStandin {
 public:
  // Starts `argv` (argv[0] a path), its standard error to the file
  // `errors` (made anew; none: /dev/null). With `outputHeld`, the pipe of
  // its standard output is full when it starts, so that its first write
  // waits until the test reads.
  explicit LiveStandin(std::vector<std::string> argv, bool outputHeld = false, const std::string& errors = "") {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    out_ = fds[0];
    if (outputHeld) {
      ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
      const std::string filler(4096, 'x');
      while (::write(fds[1], filler.data(), filler.size()) > 0) held_ += filler.size();
      // A write smaller than a page waits for a page's room.
      while (::write(fds[1], "x", 1) == 1) ++held_;
      ::fcntl(fds[1], F_SETFL, 0);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    if (errors.empty())
      posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    else
      posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
  }
  ~LiveStandin() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
  }
  LiveStandin(const LiveStandin&) = delete;
  LiveStandin& operator=(const LiveStandin&) = delete;

  pid_t pid() const { return pid_; }

  // What it wrote up to and with its "ready" line (the filler of a held
  // output left out); empty when it ended or `bound` passed first.
  std::string ReadUntilReady(std::chrono::milliseconds bound = std::chrono::seconds(60)) {
    const auto end = std::chrono::steady_clock::now() + bound;
    std::string text;
    char buffer[8192];
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return "";
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      const ssize_t n = ::read(out_, buffer, sizeof buffer);
      if (n <= 0) return "";
      text.append(buffer, static_cast<std::size_t>(n));
      const std::size_t skip = std::min(held_, text.size());
      if (text.size() >= held_ + 6 && text.compare(text.size() - 6, 6, "ready\n") == 0) return text.substr(skip);
    }
  }

  // Whether its main thread waits in a write to its standard output.
  bool WaitsInItsFirstWrite() const {
    std::ifstream syscall("/proc/" + std::to_string(pid_) + "/syscall");
    std::string number, fd;
    syscall >> number >> fd;
    return number == "1" && fd == "0x1";
  }

  void Signal(int signal) const { ::kill(pid_, signal); }

  // Whether `signal`, sent to the process, waits for a thread of it to
  // take it.
  bool SignalPending(int signal) const { return InSignalSet("ShdPnd:", signal); }

  // Whether its main thread holds `signal` blocked.
  bool Holds(int signal) const { return InSignalSet("SigBlk:", signal); }

  // Whether it has the file `st` describes open.
  bool HasOpen(const struct stat& st) const {
    std::error_code error;
    for (const auto& entry :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid_) + "/fd", error)) {
      struct stat open {};
      if (::stat(entry.path().c_str(), &open) == 0 && open.st_dev == st.st_dev && open.st_ino == st.st_ino)
        return true;
    }
    return false;
  }

  // Its exit status once it ended (a signal that ended it: 128 + the
  // signal), or nothing when `bound` passed first.
  std::optional<int> WaitForEnd(std::chrono::milliseconds bound) {
    const int ended = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    if (ended < 0) return std::nullopt;
    pollfd p{ended, POLLIN, 0};
    const bool came = ::poll(&p, 1, static_cast<int>(bound.count())) == 1;
    ::close(ended);
    int status = 0;
    if (!came || ::waitpid(pid_, &status, 0) != pid_) return std::nullopt;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  // Whether `signal` is in the set its status gives on the line `field`.
  bool InSignalSet(const std::string& field, int signal) const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(status, line))
      if (line.rfind(field, 0) == 0)
        return (std::stoull(line.substr(field.size()), nullptr, 16) >> (signal - 1)) & 1;
    return false;
  }

  pid_t pid_ = -1;
  int out_ = -1;
  std::size_t held_ = 0;
};

}  // namespace standin_testing
