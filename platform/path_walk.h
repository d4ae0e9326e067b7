#pragma once
// Following a path where other users may lay symbolic links (a data folder
// moved to a HIS user's disk, a store or an install root a site laid out):
// one name at a time from the root, the working folder or a folder held
// open, each folder reached held open in its turn. A link on the way, the
// last name's too, is followed (a relative one from its own folder) only
// where root or this process's user laid it: a link another user laid in a
// folder that user may write would otherwise lead a process run as root
// wherever that user chose, through however many links of root's before it.
// Whether a name is a link, whose, and where it leads are read from the one
// thing looked at (platform/looked_name.h), so a link put at a name
// meanwhile is never followed. A ".." leads back to the folder the walk
// came down from (held open on the way), never to the parent another user
// may have moved a folder under since.
#include <fcntl.h>
#include <sys/types.h>

#include <functional>
#include <string>

#include "platform/looked_name.h"
#include "platform/regular_file.h"

namespace platform {

struct PathWalk {
  // The folder a relative path is walked from; AT_FDCWD: the working folder.
  int from = AT_FDCWD;
  // Whose links are followed besides root's and this process's user's
  // (-1: nobody else's).
  uid_t alsoFollowed = static_cast<uid_t>(-1);
  // Makes the missing folder `name` in the folder open in `folder`: 0, or
  // errno (EEXIST when another made it meanwhile). A missing folder on the
  // way is made with it and looked at again; without it, the walk ends
  // there (ENOENT). The last name is never made.
  std::function<int(int folder, const std::string& name)> make;
  // Runs at each link that is followed, before its text is read.
  std::function<void(int folder, const std::string& name)> linkLooked;
  // The path names a folder, reached itself: its last name is a folder on
  // the way too (made where `make` makes them), and `last` is that folder,
  // as the name "." in it.
  bool itself = false;
};

struct WalkedPath {
  // The folder that holds the path's last name (O_PATH), when reached.
  FileDescriptor folder;
  // The last name in it, which is no link: nothing (last.error ENOENT), or
  // what `last` holds.
  std::string name;
  LookedName last;
  // The path as it was found, with no link on it, for messages.
  std::string shown;
  // When the folder was not reached: why, and its errno (ELOOP for a link
  // of another user's or a loop of links).
  std::string problem;
  int error = 0;
  // The walk ended at a link of another user's.
  bool othersLink = false;
};

// Walks `path` as `how` says.
WalkedPath WalkPath(const std::string& path, const PathWalk& how = PathWalk());

// How messages name the user `uid`: "root", or "user" and its number.
std::string UserOf(uid_t uid);

}  // namespace platform
