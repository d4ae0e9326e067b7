#include "support/call_log_handover.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/codepage.h"
#include "support/call_log.h"
#include "support/escaped_text.h"

namespace {

// LogInfo's TradeFileLog gate, open: an outcome is written whatever it says.
constexpr char kWrittenAlways[] = "1";
constexpr char kInfo = 'I';
constexpr char kError = 'E';
constexpr char kWritten = 'W';
// How long a line may take the writer (a slow disk).
constexpr int kWrittenWithinMs = 10000;

// Reads `size` bytes; false when the other end closed or failed.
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
  int ready = 0;
  while ((ready = ::poll(&answer, 1, kWrittenWithinMs)) < 0 && errno == EINTR) {
  }
  // A writer that ends without saying it wrote the line may have been
  // ended before it did: the line is written here too, rather than lost.
  char written = 0;
  return ready != 1 || (Receive(socket, &written, 1) && written == kWritten);
}

void WriteHandedCallLogLines(int socket) {
  // As WriteCallLogLine: the data folder of now.
  InitLog();
  std::size_t lines = 0;
  std::size_t bytes = 0;
  bool answering = true;
  for (;;) {
    char level = 0;
    std::uint32_t size = 0;
    if (!Receive(socket, &level, 1)) return;
    const bool aLine = (level == kInfo || level == kError) && Receive(socket, &size, sizeof size);
    std::string line;
    if (aLine && size <= kHandedLineLimit) {
      line.assign(size, '\0');
      if (!Receive(socket, line.data(), line.size())) return;
    }
    // Counted as it is written: escaped, in UTF-8.
    const std::string shown = EscapedText(platform::AnsiToUtf8(line));
    if (!aLine || size > kHandedLineLimit || lines == kHandedLinesPerRun || shown.size() > kHandedBytesPerRun - bytes) {
      // Said once: nothing more is read from this run.
      WriteHandedLine(std::string(u8"所启动的程序交来的调用日志行超出本次运行的上限（每行") +
                          std::to_string(kHandedLineLimit) + u8"字节，共" + std::to_string(kHandedLinesPerRun) +
                          u8"行、写入" + std::to_string(kHandedBytesPerRun) + u8"字节），已写入" +
                          std::to_string(lines) + u8"行，其余未写入。",
                      true);
      ::shutdown(socket, SHUT_RDWR);
      return;
    }
    ++lines;
    bytes += shown.size();
    WriteHandedLine(shown, level == kError);
    // The answer never waits: a hander that is gone, or that does not read
    // its answers, takes none from here on; what it handed is still written.
    if (answering && ::send(socket, &kWritten, 1, MSG_NOSIGNAL | MSG_DONTWAIT) != 1) answering = false;
  }
}

CallLogLinesServed::CallLogLinesServed() {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return;
  ours_ = ends[0];
  theirs_ = ends[1];
  writer_ = std::thread([this] { WriteHandedCallLogLines(ours_); });
}

CallLogLinesServed::~CallLogLinesServed() {
  if (theirs_ >= 0) ::close(theirs_);
  // The program has ended: what it handed over is still read to its end
  // before the thread stops, whoever else may hold the program's end.
  if (ours_ >= 0) ::shutdown(ours_, SHUT_RD);
  if (writer_.joinable()) writer_.join();
  if (ours_ >= 0) ::close(ours_);
}
