#pragma once
// The window program as a child process, talked to over one socket that is
// its standard input and output. Nothing here holds the caller longer than
// the caller allows: the program is started, and reaped once it has ended,
// by a thread of its own (its keeper), so that a start that takes long (a
// loaded machine, a slow disk) happens beside the caller's wait, never in
// it. Writes never raise SIGPIPE in the caller (the
// HIS's process) nor wait on a child that stopped reading, a child that dies
// counts as gone even while something else still holds its socket, and the
// child is ended when this object goes: told to close when its window came
// (and killed if it does not end soon, or by the caller's own end: EndBy),
// killed at once when it never came. This object goes only once the child
// has ended and been reaped (a killed child ends at once; kKilledEndBound).
#include <sys/types.h>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace platform::dialog::detail {

class DialogChild {
 public:
  // Starts `program` and sends `opening`; nothing when that cannot even be
  // begun. The start goes on while the caller waits for the window: a
  // program that cannot be run shows as one that ended without a word.
  static std::unique_ptr<DialogChild> Start(const std::string& program, const std::vector<std::string>& opening);
  ~DialogChild();
  DialogChild(const DialogChild&) = delete;
  DialogChild& operator=(const DialogChild&) = delete;

  bool Send(const std::vector<std::string>& fields);
  // The next message within `timeout` (negative: no limit). Nothing on
  // time-out; an empty list once the child has ended its output or died.
  std::optional<std::vector<std::string>> Next(std::chrono::milliseconds timeout);
  // Waits for "shown" at most `timeout`, and only while `whileComing`
  // (called every few milliseconds, when given) answers true. Any other
  // message that comes before it is kept for Next, in its order: a key or a
  // click is never lost to the wait.
  bool WaitShown(std::chrono::milliseconds timeout, const std::function<bool()>& whileComing);
  // The caller's own end (an entry's deadline): the end of the window is
  // not waited for past it.
  void EndBy(std::chrono::steady_clock::time_point until) { until_ = until; }

  // A window told to close takes itself off the screen in one round trip to
  // its display, some tens of milliseconds on a loaded machine; a program
  // not ended this long after "close" is held (its display does not answer)
  // and is killed, its window then taken off by the display itself.
  static constexpr std::chrono::milliseconds kEndGrace{500};
  // A killed program ends at once; this only keeps one that the system
  // holds (in a wait it cannot leave, or still being started) from holding
  // the caller: one not reaped by then is left to its keeper.
  static constexpr std::chrono::milliseconds kKilledEndBound{1000};

  // What the child's keeper and the caller share.
  struct Process;

 private:
  DialogChild(int fd, std::shared_ptr<Process> process, std::thread keeper);
  std::optional<std::vector<std::string>> TakeLine();
  // Next, leaving aside the lines kept while the window came.
  std::optional<std::vector<std::string>> NextFromChild(std::chrono::milliseconds timeout);
  // Reads what has arrived; false once the child has closed its end.
  bool Receive(int flags);
  // True once the child has ended (or never started).
  bool Exited();
  bool EndsBy(std::chrono::steady_clock::time_point limit);
  // Kills the child, or keeps it from starting.
  void Kill();
  int fd_;
  std::shared_ptr<Process> process_;
  std::thread keeper_;
  std::optional<std::chrono::steady_clock::time_point> until_;
  bool shown_ = false;
  bool ended_ = false;
  std::string pending_;
  std::deque<std::vector<std::string>> early_;  // came before "shown"
};

}  // namespace platform::dialog::detail
