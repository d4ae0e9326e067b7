#include "update/install_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "update/path_helpers.h"
#include "update/update_errors.h"

namespace update {

InstallLock::InstallLock(const std::string& installRoot, std::chrono::milliseconds wait) {
  const std::string path = SimplifyPath(installRoot);
  fd_ = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) Fail(Ansi(texts::kCannotLock) + path + " : " + std::strerror(errno));
  const auto until = std::chrono::steady_clock::now() + wait;
  while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    if (error == EINTR) continue;
    if (error != EWOULDBLOCK) {
      ::close(fd_);
      Fail(Ansi(texts::kCannotLock) + path + " : " + std::strerror(error));
    }
    waited_ = true;
    if (std::chrono::steady_clock::now() >= until) {
      ::close(fd_);
      Fail(Ansi(texts::kOtherUpdateRunning) + installRoot);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

InstallLock::~InstallLock() {
  if (fd_ < 0) return;
  // Released for every holder: what a program of the run left running
  // still has the folder open.
  ::flock(fd_, LOCK_UN);
  ::close(fd_);
}

}  // namespace update
