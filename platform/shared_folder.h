#pragma once
// Files and folders the libraries keep in a folder that the processes of
// the counter's users share, the data folder above all (DataFolder()).
//
// What a process makes there is given to the folder's owner, where the
// process may (run as root): an administrator who tries the counter as
// root leaves nothing there that the owner's own processes cannot open,
// lock, write or replace. A process that may not give files away keeps
// what it makes as its own.
//
// A file found there is used only when its name is its only link: a write
// through a hard link would change a file somewhere else. The files of the
// libraries' own bookkeeping (lock files, how far a resend got, pieces set
// aside) are used only when they are the folder owner's or this process's
// user's: another user's is not written, whatever this process may.
#include <sys/types.h>

#include <string>

#include "platform/regular_file.h"

namespace platform {

// Whose file found in a shared folder is used.
enum class Owners {
  Any,           // a file the processes of every user who may write in the folder share
  FolderOrSelf,  // bookkeeping: the folder owner's or this process's user's only
};

// OpenRegularFile (never through a symbolic link) of a file in a shared
// folder. A regular file found there that has another link, or whose owner
// `owners` does not take, is not kept open (nor emptied by O_TRUNC):
// `foreign` tells why. A file of this process's own, made by this open
// (O_CREAT; `made`) or earlier, is given the folder's owner and group while
// the folder is another user's.
OpenedFile OpenSharedFile(const std::string& path, int flags, Owners owners, mode_t mode = 0644);

// The regular file at `path` (not a link, and its only name), when it is
// this process's own while the folder holding it is another user's, given
// that folder's owner and group where this process may. For a file that a
// library made through an interface that opens it by itself.
void GiveToFolderOwner(const std::string& path);

// MakeDirs, each folder made given the owner and group of the folder it was
// made in, where this process may: true when `path` is a folder afterwards.
bool MakeSharedFolders(const std::string& path);

}  // namespace platform
