#pragma once
// Lines of the call log handed over a socket by a process that may not
// write the call log itself to one that may: a program that runs with a
// user's rights (the part of root's upgrader run as the installation's
// user) while the data folder is root's alone. Each line is written once,
// by the one that holds it: the hander writes a line itself only where the
// socket did not take it. What is handed is that user's words: it is
// written escaped, apart from the call log's own lines (WriteHandedLine,
// call_log.h), within bounds of its own.
#include <cstddef>
#include <string>
#include <thread>

// The environment variable that tells a started program the descriptor of
// its socket (the descriptor a program is passed, platform::kPassedDescriptor).
inline constexpr char kCallLogSocketVariable[] = "TUVAK_CALL_LOG_SOCKET";

// One line (code page 936) into this process's call log: at ERROR, or at
// INFO whatever TradeFileLog says.
void WriteCallLogLine(const std::string& line, bool error);

// One line (code page 936) through `socket`: at ERROR, or at INFO whatever
// TradeFileLog says. True when the other end took it whole (it said it
// wrote it, or has not yet said so within its bound: it is not written a
// second time); false when it took none of it, or ended without saying it
// wrote it (the caller writes it itself: twice rather than lost).
bool HandCallLogLine(int socket, const std::string& line, bool error);

// What one run may hand over: the program that hands it may be another
// user's. The longest line is well beyond an outcome (the update client's
// message of 1024 bytes and its head); a run's lines and bytes (as
// written: escaped) are well beyond a run's outcomes.
inline constexpr std::size_t kHandedLineLimit = 4096;
inline constexpr std::size_t kHandedLinesPerRun = 256;
inline constexpr std::size_t kHandedBytesPerRun = 128 * 1024;

// Writes each line handed through `socket` (WriteHandedLine: escaped as
// EscapedText shows it, escaped_text.h), and says so with an answer that
// never waits (one the other end does not read is dropped), until the
// other end closes or `socket` is shut down. Past a run's bounds (or at
// what is no line), it says once among the handed lines that the rest was
// not written and shuts `socket` down.
void WriteHandedCallLogLines(int socket);

// A socket whose lines this process writes on a thread of its own, while a
// program it starts runs: that program gets `end()` as its passed
// descriptor. The thread ends, once every line taken is written, when this
// goes.
class CallLogLinesServed {
 public:
  CallLogLinesServed();
  ~CallLogLinesServed();
  CallLogLinesServed(const CallLogLinesServed&) = delete;
  CallLogLinesServed& operator=(const CallLogLinesServed&) = delete;
  // The program's end of the socket (-1 where none could be made).
  int end() const { return theirs_; }

 private:
  int ours_ = -1;
  int theirs_ = -1;
  std::thread writer_;
};
