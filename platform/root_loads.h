#pragma once
// What a process run as root (euid 0) loads or runs by a path: only a file
// nobody but root may change, nor any folder on the way to it (every step
// from "/", each link followed one by one), nor a file beside it (a library
// and a program load their neighbours). Another user who may rename an
// entry of a folder may lay a copy of their own at its name long before
// root comes: the owner of that folder's code is that user, whatever the
// file itself says. The rule of who may write a step is path_writers.h;
// the file is opened by it step by step, and what is loaded is the very
// file counted, through the folder held open (its entry in /proc/self/fd),
// whatever the path leads to by then. A process not run as root loads as
// it did: it runs its user's code anyway.
#include <string>

#include "platform/regular_file.h"

namespace platform {

// A file checked for root: its folder held open, and the path by which
// that very file is reached through it.
struct CheckedFile {
  FileDescriptor folder;  // O_PATH
  std::string name;       // in `folder`
  std::string refusal;    // "" when root may load or run it, else why not
  std::string path;       // as asked for
  // The path that reaches the file counted: `folder`'s entry in
  // /proc/self/fd and the name, valid while `folder` is open; `path` where
  // nothing was reached (not there, or no file) and nobody but root may
  // make it so.
  std::string Reached() const;
  // The loader's `text` about the file, naming it by `path` as asked for.
  std::string AsAsked(std::string text) const;
};

// Opens the file at `path` (absolute, or from the working folder) for a
// process run as root and counts who but root may change it. Refused (its
// text in `refusal`, with no descriptor kept) where another user may.
CheckedFile CheckForRoot(const std::string& path);

// For a program at its start: "" where it may run as it is (not run as
// root, or nobody but root may change it, the folders on the way to it and
// the files beside it, and it is still the file at its path), else the text
// that refuses it.
std::string WhyRootMayNotRunThisProgram();

}  // namespace platform
