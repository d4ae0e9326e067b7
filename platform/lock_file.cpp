#include "platform/lock_file.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <thread>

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

}  // namespace

LockFile::Hold& LockFile::Hold::operator=(Hold&& other) noexcept {
  if (this != &other) {
    Release();
    fd_ = other.fd_;
    slot_ = other.slot_;
    other.fd_ = -1;
  }
  return *this;
}

void LockFile::Hold::Release() {
  if (fd_ < 0) return;
  const int saved = errno;
  SetLock(fd_, slot_, F_UNLCK);
  errno = saved;
  fd_ = -1;
}

LockFile::LockFile(const std::string& path) : file_(OpenRegularFile(path, O_RDWR | O_CREAT)) {}

LockFile::Hold LockFile::Take(off_t slot, std::chrono::milliseconds wait) {
  if (!file_.fd) {
    errno = file_.error;
    return {};
  }
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (std::chrono::milliseconds pause(1);; pause = std::min(pause * 2, std::chrono::milliseconds(50))) {
    if (SetLock(file_.fd.get(), slot, F_WRLCK)) return Hold(file_.fd.get(), slot);
    if (errno != EAGAIN && errno != EACCES) return {};
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      errno = EWOULDBLOCK;
      return {};
    }
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
  }
}

}  // namespace platform
