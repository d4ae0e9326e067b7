#pragma once
// The files a program writes where the person running it names them (a
// stand-in's record and ports file): reached one name at a time
// (platform/path_walk.h), a symbolic link on the way or at the name
// followed only where root or this process's user laid it, and the name
// itself never followed once reached. Only a plain file of this process's
// user's with no other name is ever written or replaced: a program run as
// root so never makes, appends to or replaces a file that another user's
// link chose, a file of another user's, a file with another name besides
// (a hard link someone laid to a file of root's), a device, a FIFO or a
// socket.
#include <sys/types.h>

#include <functional>
#include <string>

#include "platform/regular_file.h"

namespace platform {

// A file put whole at its name, over the file it held or where nothing
// had the name. Its content is written into a fresh file beside the name
// and placed so that nothing laid at the name meanwhile is replaced: a link
// of its own onto the name while the name is free, or an exchange of names
// with the very file looked at (anything else found exchanged out goes
// back, and the file is not placed). On a file system that cannot exchange
// names (a FUSE mount), it is renamed over the name when that holds the
// file looked at still. The fresh file has no name until it is placed,
// where the file system allows; where it does not, it is made and named
// only while it is put, so that a run ended before then leaves none. While
// this object lives, the file it placed stays locked, and no other
// OutputFile replaces it meanwhile.
class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Looks at what `path` names and makes the fresh file beside it (access
  // bits `mode`, read and write only), or where the file system makes no
  // nameless file, asks whether it may be made: false, `problem` saying
  // why, when the name is not to be written (see above), a running program
  // holds the file there, or the fresh file cannot be made.
  bool Prepare(const std::string& path, mode_t mode, std::string& problem);
  // Writes `content` into the fresh file, flushed to the disk, and places it
  // at the name: false, `problem` saying why, when it could not (what the
  // name holds is then as it was, and nothing is left beside it). Once for
  // each Prepare.
  bool Put(const std::string& content, std::string& problem);
  // Whether Prepare succeeded.
  bool prepared() const { return prepared_; }

 private:
  // The fresh file goes: its name beside the name, when it has one, and
  // its descriptor (and so its lock).
  void Discard();

  FileDescriptor folder_;     // the folder holding the name (O_PATH)
  std::string name_;          // the name in it
  std::string held_;          // the name through the folder held
  FileDescriptor fresh_;      // the new file, locked
  std::string temporary_;     // its name beside `name_`, when it has one
  bool prepared_ = false;    // Prepare succeeded
  bool replacing_ = false;    // a file was looked at at the name
  bool put_ = false;          // placed
  dev_t device_ = 0;          // which one
  ino_t inode_ = 0;
  mode_t mode_ = 0;
};

// The file at `path` opened with `flags` (O_WRONLY or O_RDWR, O_APPEND,
// O_CREAT with `mode`), a plain file of this process's user's with no other
// name; not open, with `problem` saying why, otherwise.
FileDescriptor OpenOutputFile(const std::string& path, int flags, mode_t mode, std::string& problem);

// A build with the tests: `action` runs in OpenOutputFile between its look
// at the name and its open of it (nullptr: nothing). Set while no other
// thread opens such a file.
void SetBeforeOutputFileOpenForTesting(std::function<void()> action);
// A build with the tests: OutputFile answers as on a file system that makes
// no nameless file (EOPNOTSUPP) and exchanges no names (EINVAL), a FUSE
// mount's. Set while no other thread puts such a file.
void SetWithoutExchangeNorNamelessFilesForTesting(bool without);

}  // namespace platform
