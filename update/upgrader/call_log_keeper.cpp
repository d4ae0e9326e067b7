#include "update/upgrader/call_log_keeper.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>

#include "support/call_log.h"

namespace upgrader {

namespace {

// LogInfo's TradeFileLog gate, open.
constexpr char kWrittenAlways[] = "1";
constexpr char kInfo = 'I';
constexpr char kError = 'E';
constexpr char kWritten = 'W';
// Far beyond an outcome (the update client's message of 1024 bytes and its
// head): a longer one is not taken.
constexpr std::uint32_t kLineLimit = 1u << 20;
// How long a line may take the keeper to write (a slow disk), and how long
// the keeper may take to end once told.
constexpr int kWrittenWithinMs = 10000;
constexpr auto kEndedWithin = std::chrono::seconds(5);
// The keeper's one descriptor but its standard ones.
constexpr int kKeeperSocket = 3;

struct Keeper {
  int socket = -1;
  pid_t pid = -1;
};

Keeper& TheKeeper() {
  static Keeper keeper;
  return keeper;
}

void WriteHere(const std::string& line, bool error) {
  InitLog();
  if (error) {
    LogError(line);
  } else {
    LogInfo(line, kWrittenAlways);
  }
}

bool Receive(int socket, void* into, std::size_t size) {
  auto* at = static_cast<char*>(into);
  while (size > 0) {
    const ssize_t got = ::recv(socket, at, size, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    at += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

bool Send(int socket, const void* from, std::size_t size) {
  const auto* at = static_cast<const char*>(from);
  while (size > 0) {
    // A keeper that is gone is a failed send, not the end of the program.
    const ssize_t sent = ::send(socket, at, size, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    at += sent;
    size -= static_cast<std::size_t>(sent);
  }
  return true;
}

// The keeper: holds nothing of the program's but its socket (no pipe of
// the caller's stays open because of it), writes each line it is handed
// and says so, and ends when the program's end of the socket closes.
[[noreturn]] void KeepTheCallLog(int socket) {
  if (socket != kKeeperSocket && (::dup2(socket, kKeeperSocket) < 0 || ::close(socket) != 0)) ::_exit(1);
  ::close_range(kKeeperSocket + 1, ~0U, 0);
  const int nothing = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  for (int standard = 0; standard <= 2 && nothing >= 0; ++standard) ::dup2(nothing, standard);
  if (nothing > 2) ::close(nothing);
  for (;;) {
    char level = 0;
    std::uint32_t size = 0;
    if (!Receive(kKeeperSocket, &level, 1) || (level != kInfo && level != kError) ||
        !Receive(kKeeperSocket, &size, sizeof size) || size > kLineLimit)
      break;
    std::string line(size, '\0');
    if (!Receive(kKeeperSocket, line.data(), line.size())) break;
    WriteHere(line, level == kError);
    if (!Send(kKeeperSocket, &kWritten, 1)) break;
  }
  // Nothing of the program's is ended or written at this end.
  ::_exit(0);
}

// Whether the keeper took the line: it said it wrote it, or it took the
// whole line and has not said so yet (it is not written a second time).
bool HandToKeeper(const Keeper& keeper, const std::string& line, bool error) {
  const char level = error ? kError : kInfo;
  const auto size = static_cast<std::uint32_t>(line.size());
  if (!Send(keeper.socket, &level, 1) || !Send(keeper.socket, &size, sizeof size) ||
      !Send(keeper.socket, line.data(), line.size()))
    return false;
  pollfd answer{keeper.socket, POLLIN, 0};
  char written = 0;
  if (::poll(&answer, 1, kWrittenWithinMs) == 1) Receive(keeper.socket, &written, 1);
  return true;
}

}  // namespace

void StartCallLogKeeper() {
  if (::geteuid() != 0 || TheKeeper().pid > 0) return;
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
  TheKeeper() = {ends[0], pid};
}

void EndCallLogKeeper() {
  Keeper& keeper = TheKeeper();
  if (keeper.pid <= 0) return;
  ::close(keeper.socket);
  // The keeper ends at once when its socket closes; one held up (a slow
  // disk) is left to end by itself, and reaped by whoever inherits it.
  const auto until = std::chrono::steady_clock::now() + kEndedWithin;
  while (::waitpid(keeper.pid, nullptr, WNOHANG) == 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  keeper = Keeper();
}

void WriteOutcomeLine(const std::string& line, bool error) {
  const Keeper& keeper = TheKeeper();
  if (keeper.pid > 0 && line.size() <= kLineLimit && HandToKeeper(keeper, line, error)) return;
  WriteHere(line, error);
}

}  // namespace upgrader
