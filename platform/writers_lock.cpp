#include "platform/writers_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

namespace platform {

namespace {

// Tries of a lock whose file was replaced under it, when it may not wait.
constexpr int kReplacedTries = 3;

std::string ModeText(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

}  // namespace

mode_t WritersMode(const struct stat& shared, bool folder) {
  const mode_t each = folder ? 07 : 06;
  mode_t mode = each << 6;
  if (shared.st_mode & S_IWGRP) mode |= each << 3;
  if (shared.st_mode & S_IWOTH) mode |= each;
  return mode;
}

bool NarrowToWriters(int fd, const struct stat& shared, std::string& why) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    why = std::strerror(errno);
    return false;
  }
  mode_t allowed = WritersMode(shared, S_ISDIR(st.st_mode));
  // Its group's bits let in the folder's writers only when it is the
  // folder's group.
  if (st.st_gid != shared.st_gid) allowed &= ~static_cast<mode_t>(0070);
  const mode_t beyond = st.st_mode & 0777 & ~allowed;
  if (beyond == 0) return true;
  const uid_t self = ::geteuid();
  if ((st.st_uid == self || self == 0) && ::fchmod(fd, (st.st_mode & 07777) & ~beyond) == 0) return true;
  why = "users who may not write here may open it (mode " + ModeText(st.st_mode) +
        "), and it is not this user's to narrow";
  errno = EPERM;
  return false;
}

void MakeWritersLockFile(int folder, const std::string& name, uid_t owner, gid_t group, mode_t mode) {
  // 0600 under any umask is at most its maker's.
  const FileDescriptor fd(
      ::openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) return;
  // Only a process that may give files away (root) can give it another owner.
  static_cast<void>(::fchown(fd.get(), owner, group));
  static_cast<void>(::fchmod(fd.get(), mode & 0666));
}

WritersLock::WritersLock(SharedFolder folder, const std::string& name, Earlier earlier)
    : folder_(std::move(folder)), name_(name), path_(folder_.PathOf(name)), earlier_(earlier) {
  OpenFile();
}

void WritersLock::OpenFile() {
  lock_.reset();
  error_ = 0;
  problem_.clear();
  OpenedFile file = folder_.Open(name_, O_RDWR | O_CREAT, Owners::FolderOrSelf, 0600);
  struct stat shared {};
  std::string why;
  if (!file.fd) {
    error_ = file.error;
    why = file.notRegular                                    ? "it is not a plain file"
          : file.foreign == OpenedFile::Foreign::Linked      ? "another name leads to it too"
          : file.foreign == OpenedFile::Foreign::OthersOwn   ? "it is another user's"
          : !folder_ && !folder_.problem().empty()           ? folder_.problem()
                                                             : std::strerror(error_);
  } else if (::fstat(folder_.fd(), &shared) != 0) {
    error_ = errno;
    why = std::strerror(error_);
  } else if (!NarrowToWriters(file.fd.get(), shared, why)) {
    error_ = errno;
  } else {
    lock_.emplace(path_, std::move(file));
    return;
  }
  problem_ = "cannot lock " + path_ + ": " + why;
}

LockFile::Hold WritersLock::Take(off_t slot, std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (int tries = 1;; ++tries) {
    if (!*this) {
      errno = error_;
      return {};
    }
    LockFile::Hold hold = lock_->Take(slot, LeftUntil(deadline));
    if (!hold) {
      const int error = errno;
      // Held by another on a file since removed or replaced: the one at
      // the name now is tried.
      if (error == EWOULDBLOCK && tries < kReplacedTries && !StillNamed()) {
        OpenFile();
        continue;
      }
      if (error != EWOULDBLOCK) problem_ = "cannot lock " + path_ + ": " + std::strerror(error);
      errno = error;
      return {};
    }
    if (StillNamed()) {
      if (slot == 0 && earlier_ == Earlier::FolderLock) {
        // Not had within its bound (held by a reader, or by an earlier
        // release's writer past it): this release's writers still exclude
        // each other.
        FileDescriptor folder(::openat(folder_.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (folder && LockExclusively(folder.get(), kEarlierReleaseWait)) hold.KeepWith(std::move(folder));
      }
      return hold;
    }
    // Removed or replaced while it was waited for: its lock excludes
    // nobody who opens the name now.
    hold.Release();
    if (tries >= kReplacedTries && std::chrono::steady_clock::now() >= deadline) {
      problem_ = "cannot lock " + path_ + ": it is removed or replaced all the while";
      errno = EWOULDBLOCK;
      return {};
    }
    OpenFile();
  }
}

bool WritersLock::StillNamed() const {
  struct stat named {};
  return lock_ && *lock_ && folder_.StateOf(name_, named) && S_ISREG(named.st_mode) &&
         IsHeldAtName(named, lock_->opened().fd.get());
}

}  // namespace platform
