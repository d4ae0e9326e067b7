#pragma once
// Files and folders the libraries keep in a folder that the processes of
// the counter's users share, the data folder above all (DataFolder()): the
// one way the libraries' writers work in it.
//
// The folder is opened once, and every file and folder in it is opened from
// that descriptor without following a link (openat, O_NOFOLLOW); sizes,
// access and owners change only through the descriptors. Another user who
// may write in the folder can thus lead a process to no file and no folder
// that user could not reach: a link laid at a file's or a folder's name is
// refused, and a folder renamed or swapped for a link while a process works
// in it changes nothing of what the process does there.
//
// What a process makes there is given to the folder's owner, where the
// process may (run as root), with the owner read from the opened folder: an
// administrator who tries the counter as root leaves nothing there that the
// owner's own processes cannot open, lock, write or replace. It is
// writable by the others as the folder is: by the folder's group (and
// given that group, also by a process that cannot give it the owner)
// where the group may write in the folder, by everyone where everyone may;
// a folder made in a sticky folder that others may write is sticky too.
// A file made there holds data: it has no set-user, set-group, sticky or
// execute bit. A file found there is never given away. What a process makes
// there is made inside a folder of its own beside its name, which no other
// user may write, shared through its descriptor, and only then put at its
// name without replacing anything: no process finds it half shared, and
// nothing another user renames or exchanges meanwhile is shared in its
// place. Where two processes make the same name at once, one's is put there
// and the other uses it.
//
// A file found there is used only when its name is its only link: a write
// through a hard link would change a file somewhere else. Its one other
// name may be the one it was made under in its maker's folder beside it,
// which a maker killed while giving it its name by a link (where the file
// system cannot rename without replacing) leaves: that is no name
// elsewhere, and is removed where this process may. What makers that are
// gone left beside (their folders, while no living maker holds them
// locked) is removed by the next maker of the same user (root removes no
// other user's), and only where the folder proves a maker made it: a mark
// that only its owner could have written, and only a maker writes, naming
// that very folder. A folder of anyone's renamed to a maker's folder's
// name is left as it is. Where the file system cannot rename without
// replacing, a folder is put at its name by a plain rename, holding a
// marker file for good (".made"), which no rename replaces: a maker killed
// at any moment leaves at the name nothing, or the folder whole and
// shared. The files of the libraries' own bookkeeping (lock files, how far
// a resend got, pieces set aside) are used only when they are the folder owner's or this process's
// user's, or shared as what a process makes there is (a file its group may
// write in a folder its group may write): another user's is not written,
// whatever this process may.
#include <sys/stat.h>
#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/regular_file.h"

namespace platform {

// Whose file found in a shared folder is used.
enum class Owners {
  Any,           // a file the processes of every user who may write in the folder share
  FolderOrSelf,  // bookkeeping: the folder owner's or this process's user's only
};

class SharedFolder {
 public:
  SharedFolder() = default;
  SharedFolder(SharedFolder&&) = default;
  SharedFolder& operator=(SharedFolder&&) = default;

  // The folder at `path` (a trailing slash or none), made with the folders
  // above it when missing and `make` is set. The path is followed one name
  // at a time (platform/path_walk.h): a link on it, at the folder's own
  // name or anywhere in where such a link leads, is followed only when it
  // is root's or this process's user's; another's is refused with ELOOP,
  // and problem() names it. The folder reached stays held for the process:
  // a later Open of the same path by the same user walks it again only when
  // one look at the path finds that it no longer leads to the folder held.
  static SharedFolder Open(const std::string& path, bool make);

  // The folder `name` in this one, never through a link; made when missing
  // and `make` is set (as below, shared before it has its name), from
  // `mode` (as a file is).
  SharedFolder Folder(const std::string& name, bool make, mode_t mode = 0755) const;

  explicit operator bool() const { return fd_ && *fd_; }
  int fd() const { return fd_ ? fd_->get() : -1; }
  // The path it was opened by, without a trailing slash.
  const std::string& path() const { return path_; }
  // `name`'s path in it, for messages.
  std::string PathOf(const std::string& name) const { return path_ + "/" + name; }
  // errno of a failed Open or Folder, and why it failed where the path's
  // walk says more than errno (a link of another user's on the way): for
  // messages, empty otherwise.
  int error() const { return error_; }
  const std::string& problem() const { return problem_; }

  // OpenRegularFile of the file `name` in this folder (never through a
  // symbolic link). A regular file found there that has another link, or
  // whose owner `owners` does not take, is not kept open (nor emptied by
  // O_TRUNC): `foreign` tells why. A file this open made (O_CREAT; `made`)
  // is made in a folder of this process's own beside its name, shared, and
  // only then given its name, never over what another process put there
  // first meanwhile: that one is opened as found (with O_EXCL: EEXIST).
  OpenedFile Open(const std::string& name, int flags, Owners owners, mode_t mode = 0644) const;

  // The state of `name` itself (a link is not followed); false (errno set)
  // when there is none.
  bool StateOf(const std::string& name, struct stat& st) const;
  // renameat / unlinkat within the folder: a link is renamed or removed
  // itself, never what it leads to.
  bool Rename(const std::string& from, const std::string& to) const;
  bool Remove(const std::string& name) const;
  // Frees the name `name` where this process's user may remove another
  // user's entries there: the folder is this user's or is not sticky (or
  // the entry is this user's). A file or link is removed, and so is an
  // empty folder; a folder that holds anything, which is not this process's
  // to remove, is renamed beside it (`name`, ".aside" and six characters)
  // for a person to look at. False (errno set) otherwise.
  bool ClearWherePermitted(const std::string& name) const;

 private:
  // Shared with the folders held by path (Open), which outlive this one.
  std::shared_ptr<const FileDescriptor> fd_;
  std::string path_;
  struct stat state_ {};
  int error_ = 0;
  std::string problem_;
};

// SharedFolder::Open of the file at `path`, from its folder opened by path.
OpenedFile OpenSharedFile(const std::string& path, int flags, Owners owners, mode_t mode = 0644);

// SharedFolder::ClearWherePermitted of the name at `path`.
bool ClearSharedNameWherePermitted(const std::string& path);

// SharedFolder::Open with `make`: true when `path` is a folder afterwards.
bool MakeSharedFolders(const std::string& path);

// A build with the tests: `action` runs with a file's or folder's name
// after a process made it in a shared folder and before it is shared
// (nullptr: nothing): with the name of the folder of its own it is made in,
// once that is made, and with its own name, before it is shared; a folder
// put at its name by a plain rename, with the name of its marker before
// that is shared, and with its own name once it is there, before it is
// taken as made. Set while no other thread makes files there.
void SetBeforeShareForTesting(std::function<void(const std::string& name)> action);

}  // namespace platform
