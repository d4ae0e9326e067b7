#pragma once
// Lines of the call log handed over a socket by a process that may not
// write the call log itself to one that may: a program that runs with a
// user's rights (root's upgrader once it took them, or one a HIS of root's
// started as that user) while the data folder is root's alone. Each line is
// written once, by the one that holds it: the hander writes a line itself
// only where the socket did not take it. What is handed is that user's
// words: it is written escaped, apart from the call log's own lines
// (WriteHandedLine, call_log.h), within bounds of its own. The hander
// also says, now and then, that it is still at work (a heartbeat), so
// that its starter need not wait the whole of a long bound for one that
// was stopped.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <optional>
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

// Says through `socket` that the hander is still at work; never waits (a
// reader that is behind misses one). Safe beside HandCallLogLine on
// another thread. False once the other end is gone.
bool HandHeartbeat(int socket);

// How often a hander says it is at work, and how long a reader that
// watches for it waits without a word (a line or a heartbeat) before it
// counts the hander as stopped: many heartbeats, so that a busy machine
// does not make a working hander look stopped.
inline constexpr std::chrono::seconds kHeartbeatEvery{1};
inline constexpr std::chrono::seconds kSilenceBound{30};

// What one run may hand over: the program that hands it may be another
// user's. The longest line is well beyond an outcome (the update client's
// message of 1024 bytes and its head); a run's lines and bytes (as
// written: escaped) are well beyond a run's outcomes.
inline constexpr std::size_t kHandedLineLimit = 4096;
inline constexpr std::size_t kHandedLinesPerRun = 256;
inline constexpr std::size_t kHandedBytesPerRun = 128 * 1024;

// How the reading of a run's lines ended.
enum class HandedEnd {
  Closed,  // the other end closed, or the socket was shut down
  Excess,  // past the run's bounds, or what is no line: the rest is not read
  Silent,  // no word within the silence bound given
};

// Writes each line handed through `socket` (WriteHandedLine: escaped as
// EscapedText shows it, escaped_text.h), and says so with an answer that
// never waits (one the other end does not read is dropped), until the
// other end closes or `socket` is shut down. Past a run's bounds (or at
// what is no line), it says once among the handed lines that the rest was
// not written and shuts `socket` down. With `silence`, it stops reading
// when no word came within it.
HandedEnd WriteHandedCallLogLines(int socket, std::optional<std::chrono::milliseconds> silence = std::nullopt);

// A socket whose lines this process writes on a thread of its own, while a
// program it starts runs: that program gets `end()` as its passed
// descriptor. The thread ends, once every line taken is written, when this
// goes. With `silence`, `silent()` tells when the program said no word
// within it (it is then no longer read).
class CallLogLinesServed {
 public:
  explicit CallLogLinesServed(std::optional<std::chrono::milliseconds> silence = std::nullopt);
  ~CallLogLinesServed();
  CallLogLinesServed(const CallLogLinesServed&) = delete;
  CallLogLinesServed& operator=(const CallLogLinesServed&) = delete;
  // The program's end of the socket (-1 where none could be made).
  int end() const { return theirs_; }
  bool silent() const { return silent_.load(); }

 private:
  int ours_ = -1;
  int theirs_ = -1;
  std::atomic<bool> silent_{false};
  std::thread writer_;
};
