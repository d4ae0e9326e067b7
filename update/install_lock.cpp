#include "update/install_lock.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/run_leftovers.h"
#include "platform/shared_folder.h"
#include "platform/writers_lock.h"
#include "update/installation.h"
#include "update/path_helpers.h"
#include "update/update_errors.h"

namespace update {

namespace {

// The lock folder of the install root, made when missing with the install
// root's writers' mode, opened for reading (a folder read only through a
// descriptor that names it cannot be locked).
platform::FileDescriptor LockFolderOf(const platform::SharedFolder& root, const std::string& path) {
  const platform::SharedFolder folder = root.Folder(kInstallLockFolder, true, 0700);
  const std::string lockPath = path + "/" + kInstallLockFolder;
  if (!folder)
    Fail(Ansi(texts::kCannotLock) + lockPath + " : " +
         (folder.problem().empty() ? std::string(std::strerror(folder.error())) : folder.problem()));
  platform::FileDescriptor fd(::openat(folder.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  struct stat shared {};
  std::string why;
  if (!fd)
    why = std::strerror(errno);
  else if (::fstat(root.fd(), &shared) != 0)
    why = std::strerror(errno);
  else
    platform::NarrowToWriters(fd.get(), shared, why);
  if (!why.empty()) Fail(Ansi(texts::kCannotLock) + lockPath + " : " + why);
  return fd;
}

platform::FolderLock LockOf(const std::string& installRoot, std::chrono::milliseconds wait,
                            platform::SharedFolder& root) {
  const std::string path = SimplifyPath(installRoot);
  root = platform::SharedFolder::Open(path, false);
  if (!root)
    Fail(Ansi(texts::kCannotLock) + path + " : " +
         (root.problem().empty() ? std::string(std::strerror(root.error())) : root.problem()));
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (int tries = 1;; ++tries) {
    platform::FolderLock lock(LockFolderOf(root, path), platform::LeftUntil(deadline));
    if (!lock) {
      if (lock.error() == EWOULDBLOCK) Fail(Ansi(texts::kOtherUpdateRunning) + installRoot);
      Fail(Ansi(texts::kCannotLock) + path + "/" + kInstallLockFolder + " : " + std::strerror(lock.error()));
    }
    // A lock folder removed or replaced while it was waited for excludes
    // nobody who opens the one at its name now.
    struct stat named {};
    if (root.StateOf(kInstallLockFolder, named) && platform::IsHeldAtName(named, lock.fd())) return lock;
    if (tries >= 3 && std::chrono::steady_clock::now() >= deadline)
      Fail(Ansi(texts::kCannotLock) + path + "/" + kInstallLockFolder + " : " + std::strerror(ESTALE));
  }
}

// The lock an earlier release's updates held, an flock of the install root
// itself, waited for within its bound (platform/lock_file.h) and gone on
// without after that: anyone who may read the installation may hold it.
platform::FolderLock EarlierLockOf(const platform::SharedFolder& root) {
  return platform::FolderLock(platform::FileDescriptor(::openat(root.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)),
                              platform::kEarlierReleaseWait);
}

}  // namespace

InstallLock::InstallLock(const std::string& installRoot, std::chrono::milliseconds wait)
    : lock_(LockOf(installRoot, wait, root_)), earlier_(EarlierLockOf(root_)) {
  // A run noted by an earlier release, in the install root, and one noted
  // in the lock folder.
  if (!platform::EndOrphanedRun(root_.fd(), kRunningProgramNote, kProgramTimeout) ||
      !platform::EndOrphanedRun(lock_.fd(), kRunningProgramNote, kProgramTimeout))
    Fail(Ansi(texts::kOtherUpdateRunning) + installRoot);
}

}  // namespace update
