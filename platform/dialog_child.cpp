#include "platform/dialog_child.h"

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
#include <thread>

#include "platform/dialog_protocol.h"

extern char** environ;

namespace platform::dialog::detail {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The child is given this long to end after "close" before it is killed.
constexpr milliseconds kEndGrace(2000);

// How often a child is looked at while its socket stays quiet.
constexpr milliseconds kLivenessPoll(100);

// How often the caller's own work is done while the window comes.
constexpr milliseconds kWhileComingTurn(20);

}  // namespace

std::unique_ptr<DialogChild> DialogChild::Start(const std::string& program,
                                                const std::vector<std::string>& opening) {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return nullptr;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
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
  std::string path = program;
  char* argv[] = {path.data(), nullptr};
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, &attr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    return nullptr;
  }
  std::unique_ptr<DialogChild> child(new DialogChild(fds[0], pid));
  if (!child->Send(opening)) return nullptr;
  return child;
}

DialogChild::~DialogChild() {
  // A child whose window never came has nothing on the screen to take down,
  // and may not be listening at all (held in a display that does not
  // answer): it ends at once, so that the caller's wait stays within the
  // bound it gave the window.
  if (shown_) {
    Send({"close"});
    shutdown(fd_, SHUT_WR);
  }
  if (!shown_ || !EndsWithin(kEndGrace)) {
    kill(pid_, SIGKILL);
    EndsWithin(kEndGrace);
  }
  close(fd_);
  if (!pending_.empty()) explicit_bzero(&pending_[0], pending_.size());
  // A kept line may carry a digit of a PIN.
  for (auto& line : early_)
    for (auto& field : line)
      if (!field.empty()) explicit_bzero(&field[0], field.size());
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
  if (reaped_) return true;
  int status = 0;
  const pid_t w = waitpid(pid_, &status, WNOHANG);
  // ECHILD: reaped elsewhere (a SIGCHLD handler of the HIS, SIGCHLD ignored).
  if (w == pid_ || (w < 0 && errno == ECHILD)) reaped_ = true;
  return reaped_;
}

bool DialogChild::EndsWithin(milliseconds limit) {
  for (const auto end = Clock::now() + limit; !Exited(); std::this_thread::sleep_for(milliseconds(10)))
    if (Clock::now() >= end) return false;
  return true;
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
      const auto left = std::chrono::duration_cast<milliseconds>(end - Clock::now());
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
    auto left = std::chrono::duration_cast<milliseconds>(end - Clock::now());
    if (left.count() <= 0) return false;
    auto line = NextFromChild(whileComing ? std::min(left, kWhileComingTurn) : left);
    if (!line) continue;
    if (line->empty()) return false;
    if ((*line)[0] == "shown") return shown_ = true;
    early_.push_back(std::move(*line));
  }
}

}  // namespace platform::dialog::detail
