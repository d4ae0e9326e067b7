#include "update/upgrader/call_log_keeper.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/process.h"
#include "support/call_log_handover.h"

namespace upgrader {

namespace {

// How long the keeper may take to end once told.
constexpr auto kEndedWithin = std::chrono::seconds(5);
// The keeper's one descriptor but its standard ones.
constexpr int kKeeperSocket = 3;

struct Keeper {
  int socket = -1;
  pid_t pid = -1;  // the keeper of its own; -1 for the socket it was started with
};

Keeper& TheKeeper() {
  static Keeper keeper;
  return keeper;
}

// The keeper: holds nothing of the program's but its socket (no pipe of
// the caller's stays open because of it), writes each line it is handed
// (escaped, and no more than a run may hand: the program has taken a
// user's rights by then) and says so, and ends when the program's end of
// the socket closes.
[[noreturn]] void KeepTheCallLog(int socket) {
  if (socket != kKeeperSocket && (::dup2(socket, kKeeperSocket) < 0 || ::close(socket) != 0)) ::_exit(1);
  ::close_range(kKeeperSocket + 1, ~0U, 0);
  const int nothing = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  for (int standard = 0; standard <= 2 && nothing >= 0; ++standard) ::dup2(nothing, standard);
  if (nothing > 2) ::close(nothing);
  WriteHandedCallLogLines(kKeeperSocket);
  // Nothing of the program's is ended or written at this end.
  ::_exit(0);
}

// The socket a HIS of root's that started this program with a user's
// rights handed it for its lines: the passed descriptor, where the
// environment names it and it is a stream socket. Taken once: the
// variable goes, and what this program starts gets neither.
int HandedSocket() {
  const char* named = std::getenv(kCallLogSocketVariable);
  if (!named) return -1;
  const bool passed = std::string(named) == std::to_string(platform::kPassedDescriptor);
  ::unsetenv(kCallLogSocketVariable);
  struct stat st {};
  int type = 0;
  socklen_t size = sizeof type;
  if (!passed || ::fstat(platform::kPassedDescriptor, &st) != 0 || !S_ISSOCK(st.st_mode) ||
      ::getsockopt(platform::kPassedDescriptor, SOL_SOCKET, SO_TYPE, &type, &size) != 0 || type != SOCK_STREAM)
    return -1;
  ::fcntl(platform::kPassedDescriptor, F_SETFD, FD_CLOEXEC);
  return platform::kPassedDescriptor;
}

}  // namespace

void StartCallLogKeeper() {
  Keeper& keeper = TheKeeper();
  if (keeper.socket >= 0) return;
  if (const int handed = HandedSocket(); handed >= 0) {
    keeper = {handed, -1};
    return;
  }
  if (::geteuid() != 0) return;
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(ends[0]);
    KeepTheCallLog(ends[1]);
  }
  ::close(ends[1]);
  if (pid < 0) {
    ::close(ends[0]);
    return;
  }
  keeper = {ends[0], pid};
}

void EndCallLogKeeper() {
  Keeper& keeper = TheKeeper();
  if (keeper.socket < 0) return;
  ::close(keeper.socket);
  // The keeper ends at once when its socket closes; one held up (a slow
  // disk) is left to end by itself, and reaped by whoever inherits it.
  const auto until = std::chrono::steady_clock::now() + kEndedWithin;
  while (keeper.pid > 0 && ::waitpid(keeper.pid, nullptr, WNOHANG) == 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  keeper = Keeper();
}

void WriteOutcomeLine(const std::string& line, bool error) {
  const Keeper& keeper = TheKeeper();
  if (keeper.socket >= 0 && HandCallLogLine(keeper.socket, line, error)) return;
  WriteCallLogLine(line, error);
}

}  // namespace upgrader
