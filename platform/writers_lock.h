#pragma once
// Locks that only those who may write what they guard can take.
//
// A lock taken through an open that needs only read access (an flock of a
// folder, or of a file anyone may read) can be held for good by a user who
// may write nothing: every writer then waits on it. These locks are held
// on a lock file, or a lock folder, whose mode lets only the writers of the
// shared folder it is in open it at all: its owner, its group where the
// group may write in the folder, everyone where everyone may (writers'
// mode). A file lock is an open-file-description write lock, which only a
// write-open can take; a folder lock is an flock of a folder no one else
// may read.
//
// What is found at the name (made by an earlier release, with a mode that
// lets others read it) is outside input: its state is read from the
// descriptor used; a wider mode is narrowed where this process may (its
// own, or root), otherwise it is not used and why is said.
#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>

#include "platform/lock_file.h"
#include "platform/regular_file.h"
#include "platform/shared_folder.h"

namespace platform {

// The mode a lock file (`folder`: a lock folder) in a folder of state
// `shared` is given: read and write (and search) for the writers of that
// folder, nothing for anyone else.
mode_t WritersMode(const struct stat& shared, bool folder);

// Narrows the file or folder open in `fd` to the writers' mode of a folder
// of state `shared`, where it lets anyone else open it: true when it is
// (or now is) within it; otherwise false, `why` telling why it is not used.
bool NarrowToWriters(int fd, const struct stat& shared, std::string& why);

// Makes the lock file `name` in the folder open in `folder` where nothing
// has that name, with `mode` and, where this process may give it, the
// owner `owner` and group `group`: it is made with no access but its
// maker's, given away, and only then widened to `mode`, so that at no
// instant can anyone outside its writers open it (a lock file narrowed
// after it was made may be held open by anyone who came first). A lock
// file that is found there is left as it is.
void MakeWritersLockFile(int folder, const std::string& name, uid_t owner, gid_t group, mode_t mode);

// A lock file in a shared folder, made there when missing with the
// folder's writers' mode.
class WritersLock {
 public:
  // Whether lock 0, the change lock, also takes the lock an earlier
  // release's writers changed the folder's files under: an flock of the
  // folder itself, waited for at most kEarlierReleaseWait (lock_file.h).
  enum class Earlier { None, FolderLock };

  WritersLock() = default;
  // The lock file `name` in `folder`, opened for reading and writing and
  // checked; opening it makes nothing and waits for nothing else.
  WritersLock(SharedFolder folder, const std::string& name, Earlier earlier = Earlier::None);

  explicit operator bool() const { return lock_ && *lock_; }
  // Why it cannot be used: errno, and a text for the call log.
  int error() const { return error_; }
  const std::string& problem() const { return problem_; }
  const std::string& path() const { return path_; }
  const SharedFolder& folder() const { return folder_; }

  // Takes lock number `slot`, waiting at most `wait` (zero: tries once).
  // A lock file removed or replaced while it was waited for is let go and
  // the one at the name now is taken. Lock 0 also takes the earlier
  // release's lock where the object was made so, within its own bound. An
  // empty Hold when not taken: errno EWOULDBLOCK when another held it all
  // the while, otherwise why not (problem() says).
  LockFile::Hold Take(off_t slot, std::chrono::milliseconds wait);

  // Whether the name still leads to the lock file this object holds.
  bool StillNamed() const;

 private:
  void OpenFile();

  SharedFolder folder_;
  std::string name_, path_;
  std::optional<LockFile> lock_;
  Earlier earlier_ = Earlier::None;
  int error_ = 0;
  std::string problem_;
};

}  // namespace platform
