#pragma once
// Locks over a file that several processes of a counter share (and several
// threads, each with a lock object of its own).
//
// FolderLock locks a folder that only its writers may read: nothing can
// take it from under its holder. LockFile keeps its locks on a lock file
// beside the shared one, whose content is never written (a lock on the
// shared file itself would go with it when the file is replaced or
// removed); a lock file can itself be removed or replaced, so a holder that
// must be sure checks StillNamed() once it holds the lock. A lock file that
// anyone may read, anyone may lock: writers_lock.h makes and checks them.
//
// Every lock is held by this object's own open of its file or folder and is
// released when its holder goes or when the process ends, however it ends.
//
// Processes of an earlier release may share these files with this
// release's: where they locked otherwise (an flock of the folder itself),
// this release's writers also take that lock, waiting for it at most
// kEarlierReleaseWait and going on without it after that, so that a reader
// who holds it (anyone who may read the folder may) costs each change a
// moment, never the change.
#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "platform/regular_file.h"

namespace platform {

// How long a lock that an earlier release's processes take is waited for.
inline constexpr std::chrono::milliseconds kEarlierReleaseWait(500);

// What is left of a wait until `deadline`: none once it has passed.
inline std::chrono::milliseconds LeftUntil(std::chrono::steady_clock::time_point deadline) {
  return std::max(std::chrono::milliseconds(0), std::chrono::duration_cast<std::chrono::milliseconds>(
                                                    deadline - std::chrono::steady_clock::now()));
}

// Whether `named`, the state of what a name leads to now (a link itself,
// not followed), is the very file or folder open in `held`: the same
// device and inode, of the same type, still linked. A lock held on anything
// else was removed or replaced while it was waited for or held, and
// excludes nobody who opens the name now: every holder of a lock beside
// what it guards checks this once it holds the lock, and again before each
// step that counts on it.
bool IsHeldAtName(const struct stat& named, int held);

class LockFile {
 public:
  // A lock held; released when it goes. It must not outlive its LockFile.
  class Hold {
   public:
    Hold() = default;
    ~Hold() { Release(); }
    Hold(Hold&& other) noexcept : fd_(other.fd_), slot_(other.slot_), beside_(std::move(other.beside_)) {
      other.fd_ = -1;
    }
    Hold& operator=(Hold&& other) noexcept;
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

    explicit operator bool() const { return fd_ >= 0; }
    void Release();
    // Keeps, with this lock, the exclusive lock (flock) held through
    // `locked` (an earlier release's), released with it.
    void KeepWith(FileDescriptor locked) { beside_ = std::move(locked); }
    // Whether it keeps such a lock.
    bool keepsBeside() const { return static_cast<bool>(beside_); }

   private:
    friend class LockFile;
    Hold(int fd, off_t slot) : fd_(fd), slot_(slot) {}
    int fd_ = -1;
    off_t slot_ = 0;
    FileDescriptor beside_;
  };

  // Opens the regular file at `path` for locking, made when missing.
  explicit LockFile(const std::string& path);
  // Takes `file`, which the caller opened from `path` for reading and
  // writing (as a lock file in a shared folder is opened).
  LockFile(const std::string& path, OpenedFile file);

  // Whether it could be opened; when not, opened() tells why.
  explicit operator bool() const { return static_cast<bool>(file_.fd); }
  const OpenedFile& opened() const { return file_; }

  // Takes lock number `slot` (0, 1, ...), waiting at most `wait` while
  // another holds it (zero: tries once). An empty Hold when not taken:
  // errno is EWOULDBLOCK when another held it all the while, otherwise why
  // the lock could not be used.
  Hold Take(off_t slot, std::chrono::milliseconds wait);

  // Whether its path still names the very file this object opened, as a
  // regular file and not through a link. When it does not (the lock file
  // was removed or replaced), its locks exclude nobody who opens the path
  // now.
  bool StillNamed() const;

 private:
  std::string path_;
  OpenedFile file_;
};

// Takes an exclusive lock (flock) on the open file or folder `fd`, held by
// that open of it, waiting at most `wait` while another open holds it
// (zero: tries once). False when not taken: errno is EWOULDBLOCK when
// another held it all the while, otherwise why it cannot be locked.
// `waited`, when given, tells whether another held it when this one came.
bool LockExclusively(int fd, std::chrono::milliseconds wait, bool* waited = nullptr);

// An exclusive lock (flock) on a folder itself. A folder that holds files
// cannot be removed, and no name in it can stand in for it, so the lock
// holds for as long as its holder keeps it. Anyone who may read the folder
// may hold it too: only a folder that no one but its writers may read (a
// lock folder, writers_lock.h; a folder of a process's own) is locked so.
class FolderLock {
 public:
  // Takes the lock of the folder at `path`, waiting at most `wait` while
  // another holds it (zero: tries once).
  FolderLock(const std::string& path, std::chrono::milliseconds wait);
  // Takes the lock of the folder open (for reading) in `folder`.
  FolderLock(FileDescriptor folder, std::chrono::milliseconds wait);

  // Whether it is held; when not, error() tells why: EWOULDBLOCK when
  // another held it all the while, otherwise why the folder could not be
  // opened or locked.
  explicit operator bool() const { return static_cast<bool>(fd_); }
  int error() const { return error_; }
  // Whether another held it when this one came.
  bool waited() const { return waited_; }
  // The open folder that carries the lock: a process that is given it
  // keeps the lock while it lives, until the lock is released.
  int fd() const { return fd_.get(); }

  ~FolderLock() { Release(); }
  FolderLock(FolderLock&&) = default;
  FolderLock& operator=(FolderLock&&) = delete;
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  // Released for every holder, a process that was given the folder too.
  void Release();

 private:
  FileDescriptor fd_;
  int error_ = 0;
  bool waited_ = false;
};

}  // namespace platform
