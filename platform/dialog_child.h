#pragma once
// The window program as a child process, talked to over one socket that is
// its standard input and output. Writes never raise SIGPIPE in the caller
// (the HIS's process) nor wait on a child that stopped reading, a child that
// dies counts as gone even while something else still holds its socket, and
// the child is ended when this object goes: told to close when its window
// came (and killed if it does not end soon), killed at once when it never
// came.
#include <sys/types.h>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::dialog::detail {

class DialogChild {
 public:
  // Starts `program` and sends `opening`; nothing when it cannot be started.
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

 private:
  DialogChild(int fd, pid_t pid) : fd_(fd), pid_(pid) {}
  std::optional<std::vector<std::string>> TakeLine();
  // Next, leaving aside the lines kept while the window came.
  std::optional<std::vector<std::string>> NextFromChild(std::chrono::milliseconds timeout);
  // Reads what has arrived; false once the child has closed its end.
  bool Receive(int flags);
  // True once the child has ended (it is reaped then).
  bool Exited();
  bool EndsWithin(std::chrono::milliseconds limit);
  int fd_;
  pid_t pid_;
  bool shown_ = false;
  bool ended_ = false;
  bool reaped_ = false;
  std::string pending_;
  std::deque<std::vector<std::string>> early_;  // came before "shown"
};

}  // namespace platform::dialog::detail
