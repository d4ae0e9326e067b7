#include "update/install_lock.h"

#include <cerrno>
#include <cstring>

#include "platform/run_leftovers.h"
#include "update/installation.h"
#include "update/path_helpers.h"
#include "update/update_errors.h"

namespace update {

namespace {

platform::FolderLock LockOf(const std::string& installRoot, std::chrono::milliseconds wait) {
  const std::string path = SimplifyPath(installRoot);
  platform::FolderLock lock(path, wait);
  if (!lock) {
    if (lock.error() == EWOULDBLOCK) Fail(Ansi(texts::kOtherUpdateRunning) + installRoot);
    Fail(Ansi(texts::kCannotLock) + path + " : " + std::strerror(lock.error()));
  }
  return lock;
}

}  // namespace

InstallLock::InstallLock(const std::string& installRoot, std::chrono::milliseconds wait)
    : lock_(LockOf(installRoot, wait)) {
  if (!platform::EndOrphanedRun(lock_.fd(), kRunningProgramNote, kProgramTimeout))
    Fail(Ansi(texts::kOtherUpdateRunning) + installRoot);
}

}  // namespace update
