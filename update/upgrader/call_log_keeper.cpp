#include "update/upgrader/call_log_keeper.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/process.h"
#include "support/call_log_handover.h"

namespace upgrader {

namespace {

// The socket this program hands its lines to; -1: none.
int& TheKeeper() {
  static int socket = -1;
  return socket;
}

// The socket root's upgrader that started this program with a user's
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
  if (TheKeeper() < 0) TheKeeper() = HandedSocket();
}

void EndCallLogKeeper() {
  if (TheKeeper() < 0) return;
  ::close(TheKeeper());
  TheKeeper() = -1;
}

void WriteOutcomeLine(const std::string& line, bool error) {
  if (TheKeeper() >= 0 && HandCallLogLine(TheKeeper(), line, error)) return;
  WriteCallLogLine(line, error);
}

}  // namespace upgrader
