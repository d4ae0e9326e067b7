#pragma once
// How far a resend got through a file of client error records, kept in the
// small file beside it (kSentSuffix): the file (by its device and inode),
// the offset of a line end up to which everything in it was dealt with, and
// a fingerprint of the bytes just before that offset. A resend cut short at
// any moment is taken up there; a progress of another file, or one that no
// longer matches the bytes (the file was rewritten), tells nothing.
#include <sys/types.h>

#include <string>

#include "platform/regular_file.h"

namespace local_error_file {

class Progress {
 public:
  // `path`: the progress file's own path.
  explicit Progress(std::string path);

  // How far the open file `fd` was dealt with: 0 when the progress file
  // tells nothing of it.
  off_t Of(int fd) const;

  // Records that the open file `fd` was dealt with up to `offset`, a line's
  // end: false (errno set) when it could not be recorded.
  bool Record(int fd, off_t offset);

  // Flushes what was recorded to the disk.
  void Flush();

  // Removes the progress file: nothing waits where it points any more.
  void Remove();

 private:
  std::string path_;
  platform::FileDescriptor file_;
};

}  // namespace local_error_file
