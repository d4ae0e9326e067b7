#include "platform/shared_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/paths.h"

namespace platform {

namespace {

// The state of the folder that holds `path`.
bool FolderState(const std::string& path, struct stat& folder) {
  return ::stat(FolderOf(path).c_str(), &folder) == 0 && S_ISDIR(folder.st_mode);
}

// Gives the file or folder open in `fd` (any open, O_PATH too), whose state
// is `st`, the owner and group of `folder` when it is this process's own
// while the folder is another user's.
void GiveTo(int fd, const struct stat& st, const struct stat& folder) {
  if (st.st_uid == folder.st_uid || st.st_uid != ::geteuid()) return;
  // Only a process that may give files away (root) can; for anyone else
  // this fails, and the file stays its own.
  static_cast<void>(::fchownat(fd, "", folder.st_uid, folder.st_gid, AT_EMPTY_PATH));
}

// An open of `path` itself that reads and writes nothing (O_PATH): a link
// is not followed, and a device or a FIFO is not opened.
FileDescriptor OpenName(const std::string& path, int flags) {
  return FileDescriptor(::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC | flags));
}

}  // namespace

OpenedFile OpenSharedFile(const std::string& path, int flags, Owners owners, mode_t mode) {
  // A file is emptied only once it is known to be the folder's to use.
  const bool truncate = (flags & O_TRUNC) != 0;
  flags &= ~O_TRUNC;
  OpenedFile opened;
  if ((flags & O_CREAT) && !(flags & O_EXCL)) {
    // Made by this open, or found there: only a file found is looked at.
    for (int attempt = 0; attempt < 2; ++attempt) {
      opened = OpenRegularFile(path, flags & ~O_CREAT, mode);
      if (opened.fd || opened.error != ENOENT) break;
      opened = OpenRegularFile(path, flags | O_EXCL, mode);
      opened.made = static_cast<bool>(opened.fd);
      if (opened.fd || opened.error != EEXIST) break;
    }
  } else {
    opened = OpenRegularFile(path, flags, mode);
    opened.made = (flags & O_CREAT) != 0 && static_cast<bool>(opened.fd);
  }
  if (!opened.fd) return opened;

  struct stat st {}, folder {};
  if (::fstat(opened.fd.get(), &st) != 0) {
    opened.error = errno;
    opened.fd = FileDescriptor();
    opened.made = false;
    return opened;
  }
  const bool folderKnown = FolderState(path, folder);
  if (!opened.made) {
    if (st.st_nlink != 1)
      opened.foreign = OpenedFile::Foreign::Linked;
    else if (owners == Owners::FolderOrSelf && st.st_uid != ::geteuid() && !(folderKnown && st.st_uid == folder.st_uid))
      opened.foreign = OpenedFile::Foreign::OthersOwn;
    if (opened.foreign != OpenedFile::Foreign::No) {
      opened.fd = FileDescriptor();
      opened.error = EPERM;
      return opened;
    }
  }
  if (truncate && ::ftruncate(opened.fd.get(), 0) != 0) {
    opened.error = errno;
    opened.fd = FileDescriptor();
    return opened;
  }
  if (folderKnown) GiveTo(opened.fd.get(), st, folder);
  return opened;
}

void GiveToFolderOwner(const std::string& path) {
  const FileDescriptor fd = OpenName(path, 0);
  struct stat st {}, folder {};
  if (fd && ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 && FolderState(path, folder))
    GiveTo(fd.get(), st, folder);
}

bool MakeSharedFolders(const std::string& path) {
  return MakeDirs(path, [](const std::string& made) {
    const FileDescriptor fd = OpenName(made, O_DIRECTORY);
    struct stat st {}, folder {};
    if (fd && ::fstat(fd.get(), &st) == 0 && FolderState(made, folder)) GiveTo(fd.get(), st, folder);
  });
}

}  // namespace platform
