#include "platform/dialog_child.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <system_error>

#include "platform/dialog_protocol.h"
#include "platform/paths.h"

extern char** environ;

namespace platform::dialog::detail {

struct DialogChild::Process {
  std::mutex mutex;
  std::condition_variable changed;
  pid_t pid = -1;         // once started
  bool starting = true;   // its keeper has not started it yet
  bool givenUp = false;   // the layer let go of it: not started, or killed once started
  bool ended = false;     // it ended or never started, and is reaped
};

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How often a child is looked at while its socket stays quiet.
constexpr milliseconds kLivenessPoll(100);

// How often the caller's own work is done while the window comes.
constexpr milliseconds kWhileComingTurn(20);

// What the keeper starts the program with; the environment as it was when
// the dialog was asked for (the caller's thread may change it meanwhile).
struct Launch {
  std::string program;
  std::vector<std::string> environment;
  int childEnd = -1;      // the child's end of the socket
  std::string heldWhile;  // a build with the tests: see HeldWhile
};

// A build with the tests holds the start of the program while the file that
// TUVAK_DIALOG_START_HELD_WHILE names exists, as a start that takes long on
// a loaded machine; a build without them has no such setting.
std::string HeldWhile() {
#ifdef TUVAK_DIALOG_START_HOLD_SETTING
  if (const char* file = std::getenv("TUVAK_DIALOG_START_HELD_WHILE")) return file;
#endif
  return std::string();
}

bool GivenUp(DialogChild::Process& process) {
  std::lock_guard<std::mutex> lock(process.mutex);
  return process.givenUp;
}

bool Spawn(Launch& launch, pid_t* pid) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, launch.childEnd, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, launch.childEnd, STDOUT_FILENO);
  // None of the HIS's other descriptors goes to the child.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  // The child starts with default signal handling whatever the HIS set.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  char* argv[] = {launch.program.data(), nullptr};
  std::vector<char*> envp;
  for (auto& entry : launch.environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  const int rc = posix_spawn(pid, launch.program.c_str(), &actions, &attr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  return rc == 0;
}

// The keeper: starts the program unless the layer let go of it first (a
// test build may hold it before), and reaps it once it has ended.
void Keep(std::shared_ptr<DialogChild::Process> process, Launch launch) {
  if (!launch.heldWhile.empty())
    while (!GivenUp(*process) && access(launch.heldWhile.c_str(), F_OK) == 0)
      std::this_thread::sleep_for(milliseconds(10));
  pid_t pid = -1;
  const bool started = !GivenUp(*process) && Spawn(launch, &pid);
  close(launch.childEnd);
  {
    std::lock_guard<std::mutex> lock(process->mutex);
    process->starting = false;
    if (!started) {
      process->ended = true;
      process->changed.notify_all();
      return;
    }
    process->pid = pid;
    if (process->givenUp) kill(pid, SIGKILL);
  }
  // Its end is awaited without reaping it: until it is marked as ended its
  // pid stays its own, and a kill cannot reach a process that took it over.
  // ECHILD: reaped elsewhere (a SIGCHLD handler of the HIS, SIGCHLD ignored).
  siginfo_t info;
  while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
  std::lock_guard<std::mutex> lock(process->mutex);
  waitpid(pid, nullptr, WNOHANG);
  process->ended = true;
  process->changed.notify_all();
}

// A keeper that outlives its dialog (its program still starting, or killed
// and not yet reaped) runs code of the library that holds this layer: the
// library stays loaded from then on, should the HIS unload it meanwhile.
void KeepThisLibraryLoaded() {
  static std::once_flag once;
  std::call_once(once, [] {
    static const int anchor = 0;
    const std::string self = ModulePath(&anchor);
    if (self.empty()) return;
    if (void* handle = dlopen(self.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE)) dlclose(handle);
  });
}

}  // namespace

DialogChild::DialogChild(int fd, std::shared_ptr<Process> process, std::thread keeper)
    : fd_(fd), process_(std::move(process)), keeper_(std::move(keeper)) {}

std::unique_ptr<DialogChild> DialogChild::Start(const std::string& program,
                                                const std::vector<std::string>& opening) {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return nullptr;
  Launch launch;
  launch.program = program;
  for (char** entry = environ; entry && *entry; ++entry) launch.environment.emplace_back(*entry);
  launch.childEnd = fds[1];
  launch.heldWhile = HeldWhile();
  auto process = std::make_shared<Process>();
  std::thread keeper;
  try {
    keeper = std::thread(Keep, process, std::move(launch));
  } catch (const std::system_error&) {
    close(fds[0]);
    close(fds[1]);
    return nullptr;
  }
  std::unique_ptr<DialogChild> child(new DialogChild(fds[0], std::move(process), std::move(keeper)));
  // The line waits in the socket until the program reads it.
  if (!child->Send(opening)) return nullptr;
  return child;
}

DialogChild::~DialogChild() {
  // A child whose window came is told to close and given a moment to take
  // its window off the screen, never past the caller's own end; one whose
  // window never came has nothing on the screen to take down for the
  // caller, and may not be listening at all (held in a display that does
  // not answer): it is killed at once. A killed child is waited for until it
  // has ended and been reaped, which takes a moment of its own: neither it
  // nor a window it put up is there when the caller goes on.
  bool ended = false;
  if (shown_) {
    Send({"close"});
    shutdown(fd_, SHUT_WR);
    auto moment = Clock::now() + kEndGrace;
    if (until_) moment = std::min(moment, *until_);
    ended = EndsBy(moment);
  }
  if (!ended) {
    Kill();
    EndsBy(Clock::now() + kKilledEndBound);
  }
  close(fd_);
  if (!pending_.empty()) explicit_bzero(&pending_[0], pending_.size());
  // A kept line may carry a digit of a PIN.
  for (auto& line : early_)
    for (auto& field : line)
      if (!field.empty()) explicit_bzero(&field[0], field.size());
  // One not ended yet (still starting, or not yet reaped) is its keeper's.
  if (Exited()) {
    keeper_.join();
  } else {
    KeepThisLibraryLoaded();
    keeper_.detach();
  }
}

bool DialogChild::Send(const std::vector<std::string>& fields) {
  const std::string line = protocol::Line(fields);
  size_t off = 0;
  while (off < line.size()) {
    // A child that has stopped reading gets no more: the caller never waits on it.
    ssize_t w = send(fd_, line.data() + off, line.size() - off, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    off += static_cast<size_t>(w);
  }
  return true;
}

std::optional<std::vector<std::string>> DialogChild::TakeLine() {
  const size_t nl = pending_.find('\n');
  if (nl == std::string::npos) return std::nullopt;
  std::string raw = pending_.substr(0, nl);
  auto fields = protocol::Fields(raw);
  // The line may have carried a digit of a PIN.
  if (!raw.empty()) explicit_bzero(&raw[0], raw.size());
  explicit_bzero(&pending_[0], nl + 1);
  pending_.erase(0, nl + 1);
  return fields;
}

bool DialogChild::Exited() {
  std::lock_guard<std::mutex> lock(process_->mutex);
  return process_->ended;
}

bool DialogChild::EndsBy(Clock::time_point limit) {
  std::unique_lock<std::mutex> lock(process_->mutex);
  return process_->changed.wait_until(lock, limit, [this] { return process_->ended; });
}

void DialogChild::Kill() {
  std::lock_guard<std::mutex> lock(process_->mutex);
  process_->givenUp = true;
  if (!process_->starting && !process_->ended) kill(process_->pid, SIGKILL);
}

bool DialogChild::Receive(int flags) {
  for (;;) {
    char buffer[256];
    const ssize_t n = recv(fd_, buffer, sizeof buffer, flags);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    if (n <= 0) return false;
    pending_.append(buffer, static_cast<size_t>(n));
    explicit_bzero(buffer, sizeof buffer);
    if (!(flags & MSG_DONTWAIT)) return true;
  }
}

std::optional<std::vector<std::string>> DialogChild::Next(milliseconds timeout) {
  if (early_.empty()) return NextFromChild(timeout);
  auto line = std::move(early_.front());
  early_.pop_front();
  return line;
}

std::optional<std::vector<std::string>> DialogChild::NextFromChild(milliseconds timeout) {
  const auto end = Clock::now() + timeout;
  for (;;) {
    if (auto line = TakeLine()) return line;
    if (ended_) return std::vector<std::string>();
    // The socket is watched in short turns with a look at the child between
    // them: one that died while another process still holds its socket
    // would otherwise never show as gone.
    milliseconds turn = kLivenessPoll;
    const bool bounded = timeout.count() >= 0;
    if (bounded) {
      const auto left = std::chrono::ceil<milliseconds>(end - Clock::now());
      turn = std::clamp(left, milliseconds(0), turn);
    }
    pollfd p{fd_, POLLIN, 0};
    const int r = poll(&p, 1, static_cast<int>(turn.count()));
    if (r < 0 && errno == EINTR) continue;
    if (r > 0) {
      if (!Receive(0)) ended_ = true;
      continue;
    }
    if (r < 0) {
      ended_ = true;
      continue;
    }
    if (Exited()) {
      // What it wrote before it ended still counts.
      Receive(MSG_DONTWAIT);
      ended_ = true;
      continue;
    }
    if (bounded && Clock::now() >= end) return std::nullopt;
  }
}

bool DialogChild::WaitShown(milliseconds timeout, const std::function<bool()>& whileComing) {
  const auto end = Clock::now() + timeout;
  for (;;) {
    if (whileComing && !whileComing()) return false;
    const auto now = Clock::now();
    if (now >= end) return false;
    // Rounded up: the window is not given up before its bound.
    const auto left = std::chrono::ceil<milliseconds>(end - now);
    auto line = NextFromChild(whileComing ? std::min(left, kWhileComingTurn) : left);
    if (!line) continue;
    if (line->empty()) return false;
    if ((*line)[0] == "shown") return shown_ = true;
    early_.push_back(std::move(*line));
  }
}

}  // namespace platform::dialog::detail
