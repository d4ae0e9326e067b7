#pragma once
// How far a resend got through a file of client error records, kept in the
// small file beside it (kSentSuffix): the file (by its device and inode),
// the offset up to which everything in it was dealt with, whether that
// offset lies within a piece that cannot be a record (a long line set
// aside a step at a time), a fingerprint of the bytes just before it, and
// where pieces after it were being set aside.
// A resend cut short at any moment is taken up there; a progress of another
// file, or one that no longer matches the bytes (the file was rewritten),
// tells nothing. The progress file is the resends' own bookkeeping: one
// that is not a regular file of its own name alone, or that is another
// user's (shared_folder.h), is neither read nor written; it is removed,
// where this process may remove it (a folder that holds anything is moved
// aside), when a progress is to be recorded.
#include <sys/types.h>

#include <string>

#include "platform/regular_file.h"

namespace local_error_file {

class Progress {
 public:
  struct Point {
    off_t offset = 0;
    bool inPiece = false;  // within a piece that cannot be a record
    // Where in the file of pieces set aside (kDamagedSuffix) the pieces
    // after `offset` were being set aside, recorded before they were
    // written: a resend ended before it recorded them as dealt with left
    // them there, and the next does not set them aside again. -1: none.
    off_t asideAt = -1;
  };

  // `path`: the progress file's own path.
  explicit Progress(std::string path);

  const std::string& path() const { return path_; }

  // How far the open file `fd` was dealt with: the start when the progress
  // file tells nothing of it.
  Point Of(int fd) const;

  // Records that the open file `fd` was dealt with up to `point`: false
  // when it could not be recorded (failure() tells why). A progress file
  // this call made and could not write is removed again.
  bool Record(int fd, Point point);
  const std::string& failure() const { return failure_; }

  // Flushes what was recorded to the disk.
  void Flush();

  // Removes the progress file, when it is one a resend may use: nothing
  // waits where it points any more.
  void Remove();

 private:
  std::string path_;
  platform::FileDescriptor file_;
  std::string failure_;
};

}  // namespace local_error_file
