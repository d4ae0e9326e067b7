#pragma once
// One update at a time on an installation: an exclusive lock (flock) on a
// lock folder in the install root (kInstallLockFolder), which only the
// install root's writers may open (platform/writers_lock.h): a user who
// may only read the installation cannot hold it. It is held from the start
// of a run until it has ended, a failed run's undoing included, and, while
// a release's program runs, by the process that waits for it
// (platform::RunProgramBounded): a program that outlives a run that was cut
// off keeps the next start from putting the installation back under it
// until it ends, within its bound; what it leaves running holds nothing. A
// second run waits for it, a bounded time.
//
// A program whose keeper was ended before it (killed, with the upgrader or
// alone) went with its keeper, but what it started may still run and
// change the installation: the run of the program is noted in the lock
// folder while it runs (kRunningProgramNote), and whoever takes the lock
// next ends what the program started before it looks at the installation
// (platform::EndOrphanedRun); a note an earlier release left in the
// install root itself is heeded too. An earlier release's update locked the
// install root itself (an flock): that lock is taken too, within its bound
// (platform/lock_file.h), so that the two releases' updates exclude each
// other while the earlier one's lock is not held past that by a reader.
#include <chrono>
#include <string>

#include "platform/lock_file.h"
#include "platform/shared_folder.h"

namespace update {

// The note of a release's program that runs, in the lock folder.
inline constexpr char kRunningProgramNote[] = "update-program.running";
// The lock folder in the install root.
inline constexpr char kInstallLockFolder[] = "update.lock";

// Longer than a run takes: the downloads, each remote call bounded, and the
// release's programs, each bounded by kProgramTimeout (installation.h).
inline constexpr std::chrono::seconds kInstallLockWait{900};

class InstallLock {
 public:
  // Takes the lock of the install root (its lock folder, made when
  // missing; one found that others may read is narrowed to the writers
  // where this process may, otherwise refused), waiting at most `wait` for
  // a run that holds it, then ends what the program of a run whose keeper was
  // ended left running. Fails with the update flow's texts when the lock
  // file cannot be opened or the wait ends, also the wait for what the
  // program left to go (within the program's bound).
  InstallLock(const std::string& installRoot, std::chrono::milliseconds wait);

  // Whether another run held the lock when this one came.
  bool waited() const { return lock_.waited(); }
  // The open lock folder that carries the lock, for the wait for a
  // program to hold it too (and to note its run in).
  int fd() const { return lock_.fd(); }

 private:
  platform::SharedFolder root_;  // before lock_: set while it is taken
  platform::FolderLock lock_;
  // An earlier release's lock of the install root, where it was had.
  platform::FolderLock earlier_;
};

}  // namespace update
