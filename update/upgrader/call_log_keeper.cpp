#include "update/upgrader/call_log_keeper.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "platform/process.h"
#include "support/call_log_handover.h"

namespace upgrader {

namespace {

// The socket this program hands its lines to; -1: none.
int& TheKeeper() {
  static int socket = -1;
  return socket;
}

// The thread that tells the keeper, now and then, that this program is
// still at work: a program stopped (or frozen whole) says nothing, and its
// starter need not wait out its long bound. It lives as long as the
// program, or until the socket is closed; never destroyed, so that a
// program that ends without closing the socket ends whatever it does.
struct Heartbeat {
  std::mutex mutex;
  std::condition_variable stop;
  bool stopping = false;
  std::thread beating;
};
Heartbeat& TheHeartbeat() {
  static auto* heartbeat = new Heartbeat;
  return *heartbeat;
}

void StartHeartbeat(int socket) {
  Heartbeat& heartbeat = TheHeartbeat();
  heartbeat.beating = std::thread([&heartbeat, socket] {
    std::unique_lock<std::mutex> lock(heartbeat.mutex);
    while (!heartbeat.stopping && HandHeartbeat(socket))
      heartbeat.stop.wait_for(lock, kHeartbeatEvery, [&] { return heartbeat.stopping; });
  });
}

void StopHeartbeat() {
  Heartbeat& heartbeat = TheHeartbeat();
  {
    std::lock_guard<std::mutex> lock(heartbeat.mutex);
    heartbeat.stopping = true;
  }
  heartbeat.stop.notify_all();
  if (heartbeat.beating.joinable()) heartbeat.beating.join();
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
  if (TheKeeper() >= 0) return;
  TheKeeper() = HandedSocket();
  if (TheKeeper() >= 0) StartHeartbeat(TheKeeper());
}

void EndCallLogKeeper() {
  if (TheKeeper() < 0) return;
  StopHeartbeat();
  ::close(TheKeeper());
  TheKeeper() = -1;
}

void WriteOutcomeLine(const std::string& line, bool error) {
  if (TheKeeper() >= 0 && HandCallLogLine(TheKeeper(), line, error)) return;
  WriteCallLogLine(line, error);
}

}  // namespace upgrader
