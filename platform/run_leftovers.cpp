#include "platform/run_leftovers.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/fd_write.h"
#include "platform/hex_text.h"
#include "platform/regular_file.h"

namespace platform {

namespace {

constexpr std::size_t kEntryLength = sizeof RunMark::kName - 1 + RunMark::kDigits;
// How long processes ended with SIGKILL may take to go once the run's
// deadline has passed.
constexpr long long kEndingTakesMs = 5000;
// How soon the processes are looked at again while some still carry the
// mark.
constexpr long kLookAgainNs = 10 * 1000 * 1000;
// A note: the entry, a blank, the deadline in decimal digits, a line end.
constexpr int kMostDeadlineDigits = 18;
constexpr std::size_t kMostNote = kEntryLength + 1 + kMostDeadlineDigits + 1;

// Whether the NUL-ended entries read from `fd` hold `entry` (`length`
// bytes) as one of them, read a piece at a time.
bool HoldsEntry(int fd, const char* entry, std::size_t length) {
  char piece[4096];
  std::size_t matched = 0;
  bool differs = false;
  for (;;) {
    const ssize_t n = ::read(fd, piece, sizeof piece);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return !differs && matched == length;
    for (ssize_t i = 0; i < n; ++i) {
      const char c = piece[i];
      if (c == '\0') {
        if (!differs && matched == length) return true;
        matched = 0;
        differs = false;
      } else if (!differs && matched < length && entry[matched] == c) {
        ++matched;
      } else {
        differs = true;
      }
    }
  }
}

// Ends the process `pid` (its folder in /proc is `name`) when its
// environment holds the mark: true when it held it. The process is taken
// hold of (a pidfd) before its environment is read, and ended only when it
// still runs afterwards: the number then named it all the while, not
// another process that was given it since.
bool EndWhenMarked(int proc, const char* name, pid_t pid, const RunMark& mark) {
  const int process = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  // Without pidfds (an old kernel) it is ended by its number.
  if (process < 0 && errno != ENOSYS) return false;
  char path[64];
  const std::size_t nameLength = std::strlen(name);
  static constexpr char kEnviron[] = "/environ";
  bool marked = false;
  if (nameLength + sizeof kEnviron <= sizeof path) {
    std::memcpy(path, name, nameLength);
    std::memcpy(path + nameLength, kEnviron, sizeof kEnviron);
    const int environment = ::openat(proc, path, O_RDONLY | O_CLOEXEC);
    if (environment >= 0) {
      marked = HoldsEntry(environment, mark.entry, kEntryLength);
      ::close(environment);
    }
  }
  if (marked) {
    if (process < 0) {
      ::kill(pid, SIGKILL);
    } else {
      pollfd ended{process, POLLIN, 0};
      if (::poll(&ended, 1, 0) == 0) ::syscall(SYS_pidfd_send_signal, process, SIGKILL, nullptr, 0);
    }
  }
  if (process >= 0) ::close(process);
  return marked;
}

// One look at every process but this one: `each(proc, name, pid)` for each
// (`proc` the open /proc, `name` the process's folder in it), which answers
// whether it counts. The number that counted; -1 when the processes cannot
// be looked at. It allocates nothing.
template <typename Each>
int EachProcessOnce(Each each) {
  const int proc = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (proc < 0) return -1;
  const pid_t self = ::getpid();
  int found = 0;
  alignas(8) char entries[8192];
  for (;;) {
    const long n = ::syscall(SYS_getdents64, proc, entries, sizeof entries);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (long at = 0; at < n;) {
      const auto* entry = reinterpret_cast<const dirent64*>(entries + at);
      at += entry->d_reclen;
      long long pid = 0;
      const char* c = entry->d_name;
      for (; *c >= '0' && *c <= '9' && pid < (1LL << 32); ++c) pid = pid * 10 + (*c - '0');
      if (*c != '\0' || c == entry->d_name || pid <= 0 || pid >= (1LL << 32) || pid == self) continue;
      if (each(proc, entry->d_name, static_cast<pid_t>(pid))) ++found;
    }
  }
  ::close(proc);
  return found;
}

// One look at every process: those that carry the mark are ended. The
// number that carried it; -1 when the processes cannot be looked at.
int EndMarkedOnce(const RunMark& mark) {
  return EachProcessOnce(
      [&](int proc, const char* name, pid_t pid) { return EndWhenMarked(proc, name, pid, mark); });
}

// The parent's process id of the process whose folder in /proc is `name`;
// -1 when it cannot be read. Its stat line names it after the program's
// name in parentheses (which may hold any character) and the state.
long long ParentOf(int proc, const char* name) {
  char path[64];
  static constexpr char kStat[] = "/stat";
  const std::size_t nameLength = std::strlen(name);
  if (nameLength + sizeof kStat > sizeof path) return -1;
  std::memcpy(path, name, nameLength);
  std::memcpy(path + nameLength, kStat, sizeof kStat);
  const int stat = ::openat(proc, path, O_RDONLY | O_CLOEXEC);
  if (stat < 0) return -1;
  char line[1024];
  ssize_t n;
  do {
    n = ::read(stat, line, sizeof line - 1);
  } while (n < 0 && errno == EINTR);
  ::close(stat);
  if (n <= 0) return -1;
  line[n] = '\0';
  const char* close = std::strrchr(line, ')');
  // ") S <ppid> "
  if (!close || close[1] != ' ' || close[2] == '\0' || close[3] != ' ') return -1;
  long long parent = 0;
  const char* c = close + 4;
  for (; *c >= '0' && *c <= '9' && parent < (1LL << 32); ++c) parent = parent * 10 + (*c - '0');
  return *c == ' ' && c != close + 4 ? parent : -1;
}

// One look at every process: the children of this one are ended (they
// cannot be another process meanwhile: a child keeps its number until its
// parent reaps it). The number ended; -1 when the processes cannot be
// looked at.
int EndChildrenOnce() {
  const pid_t self = ::getpid();
  return EachProcessOnce([self](int proc, const char* name, pid_t pid) {
    if (ParentOf(proc, name) != self) return false;
    ::kill(pid, SIGKILL);
    return true;
  });
}

}  // namespace

bool MakeRunMark(RunMark& mark) {
  unsigned char random[RunMark::kDigits / 2];
  for (std::size_t got = 0; got < sizeof random;) {
    const ssize_t n = ::getrandom(random + got, sizeof random - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  std::memcpy(mark.entry, RunMark::kName, sizeof RunMark::kName - 1);
  const std::string digits = HexLower(random, sizeof random);
  std::memcpy(mark.entry + sizeof RunMark::kName - 1, digits.data(), digits.size());
  mark.entry[kEntryLength] = '\0';
  return true;
}

long long RunClockMs() {
  timespec now{};
  ::clock_gettime(CLOCK_BOOTTIME, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

bool EndMarkedProcesses(const RunMark& mark, long long deadlineMs) {
  const long long until = std::max(deadlineMs, RunClockMs() + kEndingTakesMs);
  for (;;) {
    const int found = EndMarkedOnce(mark);
    if (found == 0) return true;
    if (RunClockMs() >= until) return false;
    timespec pause{0, kLookAgainNs};
    ::nanosleep(&pause, nullptr);
  }
}

bool EndChildren(long long deadlineMs) {
  const long long until = std::max(deadlineMs, RunClockMs() + kEndingTakesMs);
  for (;;) {
    pid_t reaped;
    do {
      reaped = ::waitpid(-1, nullptr, WNOHANG);
    } while (reaped > 0 || (reaped < 0 && errno == EINTR));
    if (reaped < 0 && errno == ECHILD) return true;
    EndChildrenOnce();
    if (RunClockMs() >= until) return false;
    timespec pause{0, kLookAgainNs};
    ::nanosleep(&pause, nullptr);
  }
}

bool WriteRunNote(int folder, const char* name, const RunMark& mark, long long deadlineMs) {
  const std::string text = std::string(mark.entry) + " " + std::to_string(deadlineMs) + "\n";
  ::unlinkat(folder, name, 0);
  FileDescriptor note(::openat(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  return note && WriteAll(note.get(), text.data(), text.size()) && note.Close();
}

void RemoveRunNote(int folder, const char* name) { ::unlinkat(folder, name, 0); }

bool EndOrphanedRun(int folder, const char* name, std::chrono::milliseconds bound) {
  // Not following a link, not waiting on a FIFO, only a regular file's
  // first bytes: as a run writes it, or it names nothing.
  FileDescriptor note(::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!note && errno == ENOENT) return true;
  char text[kMostNote + 1];
  ssize_t length = -1;
  struct stat st {};
  if (note && ::fstat(note.get(), &st) == 0 && S_ISREG(st.st_mode)) {
    do {
      length = ::read(note.get(), text, sizeof text);
    } while (length < 0 && errno == EINTR);
  }
  note.Close();
  // "<entry> <deadline>\n"
  RunMark mark{};
  long long deadline = 0;
  bool named = length > static_cast<ssize_t>(kEntryLength + 2) && length <= static_cast<ssize_t>(kMostNote) &&
               std::memcmp(text, RunMark::kName, sizeof RunMark::kName - 1) == 0 && text[kEntryLength] == ' ' &&
               text[length - 1] == '\n';
  for (std::size_t i = sizeof RunMark::kName - 1; named && i < kEntryLength; ++i)
    named = (text[i] >= '0' && text[i] <= '9') || (text[i] >= 'a' && text[i] <= 'f');
  for (ssize_t i = kEntryLength + 1; named && i < length - 1; ++i) {
    named = text[i] >= '0' && text[i] <= '9';
    deadline = deadline * 10 + (text[i] - '0');
  }
  if (named) {
    std::memcpy(mark.entry, text, kEntryLength);
    mark.entry[kEntryLength] = '\0';
    const long long now = RunClockMs();
    if (!EndMarkedProcesses(mark, std::min(deadline, now + static_cast<long long>(bound.count())))) return false;
  }
  RemoveRunNote(folder, name);
  return true;
}

}  // namespace platform
