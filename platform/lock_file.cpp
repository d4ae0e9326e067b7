#include "platform/lock_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <thread>
#include <utility>

#include "platform/regular_file.h"

namespace platform {

namespace {

// An open-file-description lock: two opens of the file in one process
// exclude each other as two processes do, and closing any other descriptor
// of the file never drops it (as a process-wide lock would).
bool SetLock(int fd, off_t slot, short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = slot;
  lock.l_len = 1;
  for (;;) {
    if (::fcntl(fd, F_OFD_SETLK, &lock) == 0) return true;
    if (errno != EINTR) return false;
  }
}

// Tries `take` until it succeeds or `wait` has passed: true when taken;
// otherwise false with errno EWOULDBLOCK when the lock stayed busy, or why
// it cannot be taken. `take` sets errno to EWOULDBLOCK (or EAGAIN or
// EACCES) while another holds the lock.
template <class Take>
bool TakeWithin(std::chrono::milliseconds wait, const Take& take) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (std::chrono::milliseconds pause(1);; pause = std::min(pause * 2, std::chrono::milliseconds(50))) {
    if (take()) return true;
    if (errno != EWOULDBLOCK && errno != EAGAIN && errno != EACCES) return false;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      errno = EWOULDBLOCK;
      return false;
    }
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
  }
}

}  // namespace

bool IsHeldAtName(const struct stat& named, int held) {
  struct stat st {};
  return held >= 0 && ::fstat(held, &st) == 0 && st.st_nlink > 0 && named.st_dev == st.st_dev &&
         named.st_ino == st.st_ino && (named.st_mode & S_IFMT) == (st.st_mode & S_IFMT);
}

LockFile::Hold& LockFile::Hold::operator=(Hold&& other) noexcept {
  if (this != &other) {
    Release();
    fd_ = other.fd_;
    slot_ = other.slot_;
    beside_ = std::move(other.beside_);
    other.fd_ = -1;
  }
  return *this;
}

void LockFile::Hold::Release() {
  const int saved = errno;
  if (beside_) {
    ::flock(beside_.get(), LOCK_UN);
    beside_.Close();
  }
  if (fd_ >= 0) SetLock(fd_, slot_, F_UNLCK);
  errno = saved;
  fd_ = -1;
}

LockFile::LockFile(const std::string& path) : LockFile(path, OpenRegularFile(path, O_RDWR | O_CREAT)) {}

LockFile::LockFile(const std::string& path, OpenedFile file) : path_(path), file_(std::move(file)) {}

LockFile::Hold LockFile::Take(off_t slot, std::chrono::milliseconds wait) {
  if (!file_.fd) {
    errno = file_.error;
    return {};
  }
  const int fd = file_.fd.get();
  if (!TakeWithin(wait, [&] { return SetLock(fd, slot, F_WRLCK); })) return {};
  return Hold(fd, slot);
}

bool LockFile::StillNamed() const {
  struct stat named {};
  return file_.fd && ::lstat(path_.c_str(), &named) == 0 && S_ISREG(named.st_mode) &&
         IsHeldAtName(named, file_.fd.get());
}

bool LockExclusively(int fd, std::chrono::milliseconds wait, bool* waited) {
  if (waited) *waited = false;
  return TakeWithin(wait, [&] {
    for (;;) {
      if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
      if (errno != EINTR) break;
    }
    if (errno == EWOULDBLOCK && waited) *waited = true;
    return false;
  });
}

FolderLock::FolderLock(const std::string& path, std::chrono::milliseconds wait) {
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) {
    error_ = errno;
    return;
  }
  if (LockExclusively(fd.get(), wait, &waited_))
    fd_ = std::move(fd);
  else
    error_ = errno;
}

FolderLock::FolderLock(FileDescriptor folder, std::chrono::milliseconds wait) {
  if (!folder) {
    error_ = EBADF;
    return;
  }
  if (LockExclusively(folder.get(), wait, &waited_))
    fd_ = std::move(folder);
  else
    error_ = errno;
}

void FolderLock::Release() {
  if (!fd_) return;
  // Unlocked before it is closed: a process that was given the folder
  // holds the same open of it, and would keep the lock after the close.
  ::flock(fd_.get(), LOCK_UN);
  fd_.Close();
}

}  // namespace platform
