#include "support/call_log_handover.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "support/call_log.h"

namespace {

// LogInfo's TradeFileLog gate, open: an outcome is written whatever it says.
constexpr char kWrittenAlways[] = "1";
constexpr char kInfo = 'I';
constexpr char kError = 'E';
constexpr char kWritten = 'W';
// How long a line may take the writer (a slow disk).
constexpr int kWrittenWithinMs = 10000;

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
    // A writer that is gone is a failed send, not the end of the program.
    const ssize_t sent = ::send(socket, at, size, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    at += sent;
    size -= static_cast<std::size_t>(sent);
  }
  return true;
}

}  // namespace

void WriteCallLogLine(const std::string& line, bool error) {
  InitLog();
  if (error) {
    LogError(line);
  } else {
    LogInfo(line, kWrittenAlways);
  }
}

bool HandCallLogLine(int socket, const std::string& line, bool error) {
  if (socket < 0 || line.size() > kHandedLineLimit) return false;
  const char level = error ? kError : kInfo;
  const auto size = static_cast<std::uint32_t>(line.size());
  if (!Send(socket, &level, 1) || !Send(socket, &size, sizeof size) || !Send(socket, line.data(), line.size()))
    return false;
  pollfd answer{socket, POLLIN, 0};
  char written = 0;
  if (::poll(&answer, 1, kWrittenWithinMs) == 1) Receive(socket, &written, 1);
  return true;
}

void WriteHandedCallLogLines(int socket) {
  for (;;) {
    char level = 0;
    std::uint32_t size = 0;
    if (!Receive(socket, &level, 1) || (level != kInfo && level != kError) || !Receive(socket, &size, sizeof size) ||
        size > kHandedLineLimit)
      return;
    std::string line(size, '\0');
    if (!Receive(socket, line.data(), line.size())) return;
    WriteCallLogLine(line, level == kError);
    // A hander that is gone takes no answer; what it handed before it went
    // is still written.
    Send(socket, &kWritten, 1);
  }
}

CallLogLinesServed::CallLogLinesServed() {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return;
  ours_ = ends[0];
  theirs_ = ends[1];
  writer_ = std::thread([socket = ours_] { WriteHandedCallLogLines(socket); });
}

CallLogLinesServed::~CallLogLinesServed() {
  if (theirs_ >= 0) ::close(theirs_);
  // The program has ended: what it handed over is still read to its end
  // before the thread stops, whoever else may hold the program's end.
  if (ours_ >= 0) ::shutdown(ours_, SHUT_RD);
  if (writer_.joinable()) writer_.join();
  if (ours_ >= 0) ::close(ours_);
}
