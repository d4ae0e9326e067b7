#pragma once
// Locks over a file that several processes of a counter share (and several
// threads, each with a LockFile of its own). The locks live on a lock file
// beside the shared one, whose content is never written: a lock on the
// shared file itself would go with it when the file is replaced or removed.
// Each lock is one byte of the lock file, held by this open of it, and is
// released when its Hold goes, when the LockFile goes, or when the process
// ends, however it ends.
#include <sys/types.h>

#include <chrono>
#include <string>

#include "platform/regular_file.h"

namespace platform {

class LockFile {
 public:
  // A lock held; released when it goes. It must not outlive its LockFile.
  class Hold {
   public:
    Hold() = default;
    ~Hold() { Release(); }
    Hold(Hold&& other) noexcept : fd_(other.fd_), slot_(other.slot_) { other.fd_ = -1; }
    Hold& operator=(Hold&& other) noexcept;
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

    explicit operator bool() const { return fd_ >= 0; }
    void Release();

   private:
    friend class LockFile;
    Hold(int fd, off_t slot) : fd_(fd), slot_(slot) {}
    int fd_ = -1;
    off_t slot_ = 0;
  };

  // Opens the regular file at `path` for locking, made when missing.
  explicit LockFile(const std::string& path);

  // Whether it could be opened; when not, opened() tells why.
  explicit operator bool() const { return static_cast<bool>(file_.fd); }
  const OpenedFile& opened() const { return file_; }

  // Takes lock number `slot` (0, 1, ...), waiting at most `wait` while
  // another holds it (zero: tries once). An empty Hold when not taken:
  // errno is EWOULDBLOCK when another held it all the while, otherwise why
  // the lock could not be used.
  Hold Take(off_t slot, std::chrono::milliseconds wait);

 private:
  OpenedFile file_;
};

}  // namespace platform
