#pragma once
// Test helpers that act as other users (the test runs as root): a function
// run in a child process as a given user, and a user outside the counter's
// group holding every lock it can take of some folders and files until the
// test lets it go.
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace platform::testing {

namespace other_users_detail {

// Becomes `uid`, whose own group is `uid` too, a member of `groups` besides.
inline bool Become(uid_t uid, const std::vector<gid_t>& groups) {
  return ::setgroups(groups.size(), groups.data()) == 0 && ::setresgid(uid, uid, uid) == 0 &&
         ::setresuid(uid, uid, uid) == 0;
}

inline std::vector<gid_t> GroupsOf(uid_t uid, const std::vector<gid_t>& besides) {
  std::vector<gid_t> groups{static_cast<gid_t>(uid)};
  groups.insert(groups.end(), besides.begin(), besides.end());
  return groups;
}

}  // namespace other_users_detail

// Runs `run` in a child process as the user `uid` (its own group `uid`), a
// member of `groups` besides: the child's exit status (0 when `run` said
// yes), or -1.
inline int RunAs(uid_t uid, const std::vector<gid_t>& groups, const std::function<bool()>& run) {
  const std::vector<gid_t> all = other_users_detail::GroupsOf(uid, groups);
  const pid_t child = ::fork();
  if (child == 0) ::_exit(other_users_detail::Become(uid, all) && run() ? 0 : 1);
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// What the outsider holds of one of its paths.
struct OutsiderHold {
  bool opened = false;       // it could open it at all
  bool writable = false;     // opened for writing (its byte locks are write locks)
  bool flocked = false;      // an exclusive flock
  bool slotsLocked = false;  // byte locks of bytes 0 and 1 (files)
  bool wholeLocked = false;  // a byte lock of the whole file (files)
};

// A user outside the counter's group (`uid`, its own group `uid`, no other)
// that holds every lock it can take of `paths`: of each folder, an
// exclusive flock; of each file, opened for reading and writing where it
// may, else for reading only, an exclusive flock and open-file-description
// byte locks (write locks where writable, read locks where only readable)
// of bytes 0 and 1 and of the whole file. Paths it cannot open, or locks it
// cannot take, are passed over. Constructed, it holds them (holding()), or
// the test has failed; it keeps them until Release() or its end.
class OutsiderHoldingLocks {
 public:
  OutsiderHoldingLocks(uid_t uid, std::vector<std::filesystem::path> paths,
                       std::chrono::milliseconds bound = std::chrono::seconds(30))
      : holds_(paths.size()) {
    // Made before the fork: the child of a process with threads allocates nothing.
    std::vector<std::string> names;
    for (const auto& path : paths) names.push_back(path.string());
    const std::vector<gid_t> groups = other_users_detail::GroupsOf(uid, {});
    // A first byte, then what it holds of each path.
    std::string said(names.size() + 1, 'h');
    int ready[2], go[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) {
      ADD_FAILURE() << "no pipe for the outsider";
      return;
    }
    if (::pipe2(go, O_CLOEXEC) != 0) {
      ADD_FAILURE() << "no pipe for the outsider";
      ::close(ready[0]);
      ::close(ready[1]);
      return;
    }
    child_ = ::fork();
    if (child_ == 0) {
      ::close(ready[0]);
      ::close(go[1]);
      if (!other_users_detail::Become(uid, groups)) ::_exit(1);
      for (std::size_t i = 0; i < names.size(); ++i) said[i + 1] = Hold(names[i].c_str());
      if (::write(ready[1], said.data(), said.size()) != static_cast<ssize_t>(said.size())) ::_exit(1);
      char byte = 0;
      // Let go when told, or when the test has ended.
      static_cast<void>(::read(go[0], &byte, 1));
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(go[0]);
    release_ = go[1];
    if (child_ < 0) {
      ADD_FAILURE() << "the outsider was not started";
      ::close(ready[0]);
      return;
    }
    holding_ = ReadAll(ready[0], said, bound);
    ::close(ready[0]);
    if (!holding_) {
      ADD_FAILURE() << "the outsider (user " << uid << ") did not say it holds its locks";
      ::kill(child_, SIGKILL);
      Release();
      return;
    }
    for (std::size_t i = 0; i < holds_.size(); ++i) {
      const unsigned bits = static_cast<unsigned char>(said[i + 1]);
      holds_[i] = OutsiderHold{(bits & kOpened) != 0, (bits & kWritable) != 0, (bits & kFlocked) != 0,
                               (bits & kSlotsLocked) != 0, (bits & kWholeLocked) != 0};
    }
  }
  ~OutsiderHoldingLocks() { Release(); }
  OutsiderHoldingLocks(const OutsiderHoldingLocks&) = delete;
  OutsiderHoldingLocks& operator=(const OutsiderHoldingLocks&) = delete;

  // It holds the locks it could take and waits to be let go.
  bool holding() const { return holding_; }
  // What it holds of the i-th path.
  const OutsiderHold& held(std::size_t i) const { return holds_.at(i); }

  // Tells it to let go and waits for its end: true when it ended well.
  bool Release() {
    if (release_ >= 0) ::close(release_);
    release_ = -1;
    if (child_ <= 0) return false;
    int status = 0;
    pid_t ended = 0;
    do ended = ::waitpid(child_, &status, 0);
    while (ended < 0 && errno == EINTR);
    const bool well = ended == child_ && holding_ && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    child_ = -1;
    holding_ = false;
    return well;
  }

 private:
  static constexpr unsigned kOpened = 1, kWritable = 2, kFlocked = 4, kSlotsLocked = 8, kWholeLocked = 16;

  // In the child: takes every lock it can of `name`; what it holds.
  static char Hold(const char* name) {
    unsigned bits = 0;
    const int folder = ::open(name, O_RDONLY | O_DIRECTORY);
    if (folder >= 0) {
      bits = kOpened | (::flock(folder, LOCK_EX) == 0 ? kFlocked : 0u);
      return static_cast<char>(bits);
    }
    for (const int how : {O_RDWR, O_RDONLY}) {
      const int fd = ::open(name, how);
      if (fd < 0) continue;
      bits = kOpened | (how == O_RDWR ? kWritable : 0u);
      if (::flock(fd, LOCK_EX | LOCK_NB) == 0) bits |= kFlocked;
      const auto lock = [&](off_t start, off_t length) {
        struct flock range {};
        range.l_type = how == O_RDWR ? F_WRLCK : F_RDLCK;
        range.l_whence = SEEK_SET;
        range.l_start = start;
        range.l_len = length;
        return ::fcntl(fd, F_OFD_SETLK, &range) == 0;
      };
      const bool first = lock(0, 1);
      const bool second = lock(1, 1);
      if (first && second) bits |= kSlotsLocked;
      // Last: one lock of the whole file that cannot be had leaves the bytes held.
      if (lock(0, 0)) bits |= kWholeLocked;
      break;
    }
    return static_cast<char>(bits);
  }

  // Reads all of `into` from `fd` within `bound`.
  static bool ReadAll(int fd, std::string& into, std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    std::size_t got = 0;
    while (got < into.size()) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      struct pollfd wait {fd, POLLIN, 0};
      const int ready = ::poll(&wait, 1, static_cast<int>(left.count()));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) return false;
      const ssize_t n = ::read(fd, &into[got], into.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      got += static_cast<std::size_t>(n);
    }
    return true;
  }

  std::vector<OutsiderHold> holds_;
  pid_t child_ = -1;
  int release_ = -1;
  bool holding_ = false;
};

}  // namespace platform::testing
