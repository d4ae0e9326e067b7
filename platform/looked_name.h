#pragma once
// A name in an open folder looked at once, without following a link there:
// what the name holds, its owner and, for a symbolic link, where the link
// leads are all read from the one object opened, whatever is put at the
// name meanwhile. A walk that follows a link only when its owner may have
// laid it so follows the very link it judged.
#include <sys/stat.h>

#include <string>

#include "platform/regular_file.h"

namespace platform {

struct LookedName {
  FileDescriptor fd;  // open (O_PATH) when the name holds something
  struct stat st {};  // what it holds: its kind, its owner
  int error = 0;      // errno when not open (ENOENT: nothing has the name)
};

// `name` in the folder open in `folder`, opened only to be looked at
// (O_PATH | O_NOFOLLOW): it never blocks and never acts on a FIFO or a
// device. An open folder here may serve as the folder of the next name.
LookedName LookAtName(int folder, const std::string& name);

// Where the symbolic link that `looked` holds leads: its text. False (errno
// set) when it holds no link or its text cannot be read whole.
bool ReadLinkText(const LookedName& looked, std::string& text);

}  // namespace platform
