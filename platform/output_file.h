#pragma once
// The files a program writes where the person running it names them (a
// stand-in's record and ports file): reached one name at a time
// (platform/path_walk.h), a symbolic link on the way or at the name
// followed only where root or this process's user laid it, and the name
// itself never followed once reached. A program run as root so never
// makes, appends to or replaces a file that another user's link chose, nor
// a file of another user's, nor a file with another name besides (a hard
// link someone laid to a file of root's).
#include <sys/types.h>

#include <string>

#include "platform/regular_file.h"

namespace platform {

// The place a file is written: the folder that holds its name, held open,
// so that every later step acts on that folder whatever its path leads to
// by then.
struct OutputPlace {
  FileDescriptor folder;  // the folder holding the name (O_PATH)
  std::string name;       // the file's name in it, no link
  std::string shown;      // the path as found, for messages
  // The name reached through the folder held (/proc/self/fd/N/name), for
  // the functions that take a path.
  std::string held;
  // When the place is not to be written: why (naming the spot on the way
  // where it is there).
  std::string problem;
  explicit operator bool() const { return static_cast<bool>(folder); }
};

// The place of `path`, for a file put whole at the name over whatever it
// holds: refused (problem set) when the way is not to be walked, or the
// name holds a folder or something of another user's (which a folder that
// others may write, sticky, keeps from being replaced; and root replaces
// no file of another user's).
OutputPlace FindOutputPlace(const std::string& path);

// The file at `path` opened with `flags` (O_WRONLY or O_RDWR, O_APPEND,
// O_CREAT with `mode`), a plain file of this process's user's with no other
// name; not open, with `problem` saying why, otherwise.
FileDescriptor OpenOutputFile(const std::string& path, int flags, mode_t mode, std::string& problem);

}  // namespace platform
