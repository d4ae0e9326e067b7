#include "platform/shared_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <utility>

#include "platform/file_replace.h"
#include "platform/path_walk.h"
#include "platform/paths.h"

namespace platform {

namespace {

constexpr char kFolderAsideMark[] = ".aside";
// The folder of this process's own in which a file or folder is made.
constexpr char kMakingMark[] = ".making";
constexpr std::size_t kMakingStemAtMost = 200;
// How many unique names are tried before a make gives up.
constexpr int kMakeTries = 8;
constexpr char kUniqueCharacters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

std::function<void(const std::string&)>& BeforeShare() {
  static std::function<void(const std::string&)> action;
  return action;
}

// Gives the file or folder open in `fd`, just made in the folder whose
// state is `folder`, that folder's owner where this process may, and the
// others' access the folder gives: its group's where the group may write
// in it (and the group), everyone's where everyone may.
void ShareMade(int fd, const std::string& name, const struct stat& folder) {
#ifdef TUVAK_SHARED_FOLDER_MOMENTS
  if (const auto& action = BeforeShare()) action(name);
#else
  static_cast<void>(name);
#endif
  struct stat st {};
  if (::fstat(fd, &st) != 0) return;
  const bool isFolder = S_ISDIR(st.st_mode);
  const bool groupWrites = (folder.st_mode & S_IWGRP) != 0;
  const bool allWrite = (folder.st_mode & S_IWOTH) != 0;
  // A file holds data: it keeps no set-user, set-group, sticky or execute
  // bit, whatever its maker asked for. A folder keeps the group the kernel
  // gave it in a set-group folder. The others write it only where the
  // folder lets them, whatever the umask or the file it follows would have.
  mode_t shared = st.st_mode & (isFolder ? 07777 : 0666);
  if (!groupWrites) shared &= ~S_IWGRP;
  if (!allWrite) shared &= ~S_IWOTH;
  // A file made without its owner's write bit (a log the operator made
  // read-only, started anew with its access) stays read-only.
  if (st.st_mode & S_IWUSR) {
    const mode_t search = isFolder ? S_IXGRP | S_IXOTH : 0;
    if (groupWrites) shared |= (S_IRGRP | S_IWGRP | search) & 0070;
    if (allWrite) shared |= (S_IROTH | S_IWOTH | search) & 0007;
    // In a sticky folder (a shared /tmp) no user removes another's entries;
    // a folder made there that others may write keeps that rule.
    if (isFolder && (folder.st_mode & S_ISVTX) && (groupWrites || allWrite)) shared |= S_ISVTX;
  }
  if (shared != (st.st_mode & 07777)) static_cast<void>(::fchmod(fd, shared));
  const uid_t self = ::geteuid();
  const bool giveAway = st.st_uid == self && folder.st_uid != self;
  const uid_t uid = giveAway ? folder.st_uid : static_cast<uid_t>(-1);
  const gid_t gid = (giveAway || groupWrites) && st.st_gid != folder.st_gid ? folder.st_gid : static_cast<gid_t>(-1);
  if (uid == static_cast<uid_t>(-1) && gid == static_cast<gid_t>(-1)) return;
  // Only a process that may give files away (root) can give one to another
  // user; a member of the folder's group, which may not, still gives its
  // own the group, so that the group's other users may write it. For anyone
  // else this fails, and the file stays as it was made.
  if (::fchown(fd, uid, gid) != 0 && uid != static_cast<uid_t>(-1) && gid != static_cast<gid_t>(-1))
    static_cast<void>(::fchown(fd, static_cast<uid_t>(-1), gid));
}

// Whether a file found in `folder` is writable by the others as what a
// process makes there is (ShareMade): a file of the users who share the
// folder's group, or of everyone, who may replace it there anyway.
bool SharedAsMade(const struct stat& st, const struct stat& folder) {
  return ((folder.st_mode & S_IWGRP) && st.st_gid == folder.st_gid && (st.st_mode & S_IWGRP)) ||
         ((folder.st_mode & S_IWOTH) && (st.st_mode & S_IWOTH));
}

// The folder `name` in the folder open in `parent` (AT_FDCWD: `name` is a
// path), not through a link: read where it may be, else a descriptor that
// only names it (O_PATH), which opens what is in it all the same.
FileDescriptor OpenFolderAt(int parent, const std::string& name, int follow) {
  const int flags = O_DIRECTORY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW);
  FileDescriptor fd(::openat(parent, name.c_str(), O_RDONLY | flags));
  if (!fd && errno == EACCES) fd = FileDescriptor(::openat(parent, name.c_str(), O_PATH | flags));
  return fd;
}

std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string NameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string UniqueName(const std::string& stem) {
  std::random_device random;
  std::string name = stem;
  for (int i = 0; i < 6; ++i) name += kUniqueCharacters[random() % (sizeof kUniqueCharacters - 1)];
  return name;
}

// Removes this process's own folder `own`, made at `name` in `parent`,
// while that name still leads to it.
void RemoveOwnFolder(int parent, const std::string& name, int own) {
  struct stat named {}, held {};
  if (::fstatat(parent, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && ::fstat(own, &held) == 0 &&
      named.st_dev == held.st_dev && named.st_ino == held.st_ino)
    static_cast<void>(::unlinkat(parent, name.c_str(), AT_REMOVEDIR));
}

// A folder or file made in a shared folder, or why not (EEXIST: another
// process put one at its name first).
struct Made {
  FileDescriptor fd;
  int error = 0;
};

// Makes `name` in the folder open in `parent`: a folder (`folder`), or a
// file opened with `flags`; from `mode`. Another user who may write in
// `parent` may rename or exchange anything there at any moment, so it is
// made inside a folder of this process's own beside it (`name`, ".making"
// and six characters), which no other user may write: what is made there
// is the one this process made, opened through that folder. It is shared
// as `parent` gives (ShareMade), and only then put at its name, never over
// anything there. No process ever finds it half shared.
Made MakeAside(int parent, const std::string& name, bool folder, int flags, mode_t mode) {
  Made made;
  struct stat layout {};
  if (::fstat(parent, &layout) != 0) {
    made.error = errno;
    return made;
  }
  const uid_t self = ::geteuid();
  for (int attempt = 0; attempt < kMakeTries; ++attempt) {
    // Named for what is made in it, within the longest name a folder takes.
    const std::string aside = UniqueName(name.substr(0, kMakingStemAtMost) + kMakingMark);
    if (::mkdirat(parent, aside.c_str(), 0700) != 0) {
      if (errno == EEXIST) continue;
      made.error = errno;
      return made;
    }
#ifdef TUVAK_SHARED_FOLDER_MOMENTS
    if (const auto& action = BeforeShare()) action(aside);
#endif
    // What another put at its name meanwhile (a folder of its own, or one
    // of this user's or of root's that it may rename) is left as it is.
    const FileDescriptor own = OpenFolderAt(parent, aside, 0);
    struct stat ownState {};
    if (!own || ::fstat(own.get(), &ownState) != 0 || !S_ISDIR(ownState.st_mode) || ownState.st_uid != self ||
        (ownState.st_mode & (S_IWGRP | S_IWOTH)) != 0)
      continue;
    FileDescriptor fd;
    if (folder) {
      if (::mkdirat(own.get(), name.c_str(), mode) == 0) fd = OpenFolderAt(own.get(), name, 0);
      made.error = fd ? 0 : errno;
    } else {
      OpenedFile file = OpenRegularFileAt(own.get(), name, flags | O_CREAT | O_EXCL, mode);
      fd = std::move(file.fd);
      made.error = file.error;
    }
    if (fd) {
      ShareMade(fd.get(), name, layout);
      if (RenameNoReplaceAt(own.get(), name, parent, name)) {
        made.fd = std::move(fd);
      } else {
        made.error = errno;
        static_cast<void>(::unlinkat(own.get(), name.c_str(), folder ? AT_REMOVEDIR : 0));
      }
    }
    RemoveOwnFolder(parent, aside, own.get());
    // A folder that held the name already was none this process made.
    if (!fd && made.error == EEXIST) continue;
    return made;
  }
  made.error = EAGAIN;
  return made;
}

}  // namespace

SharedFolder SharedFolder::Open(const std::string& path, bool make) {
  SharedFolder folder;
  folder.path_ = WithoutTrailingSlash(path);
  PathWalk how;
  how.itself = true;
  // Each folder made is shared as the one it was made in gives.
  if (make)
    how.make = [](int parent, const std::string& name) {
      const Made made = MakeAside(parent, name, true, 0, 0755);
      return made.fd ? 0 : made.error;
    };
  WalkedPath walked = WalkPath(folder.path_, how);
  if (!walked.folder) {
    folder.error_ = walked.error;
    folder.problem_ = std::move(walked.problem);
    return folder;
  }
  // The folder reached, read where it may be (O_PATH opens what is in it
  // all the same).
  folder.fd_ = FileDescriptor(::openat(walked.last.fd.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.fd_ && errno == EACCES) folder.fd_ = std::move(walked.last.fd);
  if (!folder.fd_ || ::fstat(folder.fd_.get(), &folder.state_) != 0) {
    folder.error_ = errno;
    folder.fd_ = FileDescriptor();
  }
  return folder;
}

SharedFolder SharedFolder::Folder(const std::string& name, bool make, mode_t mode) const {
  SharedFolder folder;
  folder.path_ = PathOf(name);
  if (!fd_) {
    folder.error_ = error_ ? error_ : EBADF;
    folder.problem_ = problem_;
    return folder;
  }
  for (int attempt = 0; attempt < kMakeTries && !folder.fd_; ++attempt) {
    folder.fd_ = OpenFolderAt(fd_.get(), name, 0);
    if (folder.fd_ || errno != ENOENT || !make) break;
    // Made by this process, or by another meanwhile: whichever the name
    // leads to is used.
    Made made = MakeAside(fd_.get(), name, true, 0, mode);
    folder.fd_ = std::move(made.fd);
    errno = made.error;
    if (!folder.fd_ && made.error != EEXIST) break;
  }
  if (!folder.fd_ || ::fstat(folder.fd_.get(), &folder.state_) != 0) {
    folder.error_ = errno;
    folder.fd_ = FileDescriptor();
  }
  return folder;
}

OpenedFile SharedFolder::Open(const std::string& name, int flags, Owners owners, mode_t mode) const {
  OpenedFile opened;
  if (!fd_) {
    opened.error = error_ ? error_ : EBADF;
    opened.notRegular = opened.error == ELOOP || opened.error == ENOTDIR;
    return opened;
  }
  // A file is emptied only once it is known to be the folder's to use.
  const bool truncate = (flags & O_TRUNC) != 0;
  flags &= ~O_TRUNC;
  if (flags & O_CREAT) {
    // Made by this open, or found there: only a file found is looked at.
    // A file another process put at the name first is found (with O_EXCL:
    // EEXIST).
    const bool exclusive = (flags & O_EXCL) != 0;
    for (int attempt = 0; attempt < kMakeTries; ++attempt) {
      if (!exclusive) {
        opened = OpenRegularFileAt(fd_.get(), name, flags & ~O_CREAT, mode);
        if (opened.fd || opened.error != ENOENT) break;
      }
      Made made = MakeAside(fd_.get(), name, false, flags & ~(O_CREAT | O_EXCL), mode);
      opened = OpenedFile();
      opened.fd = std::move(made.fd);
      opened.error = made.error;
      opened.made = static_cast<bool>(opened.fd);
      if (opened.fd || made.error != EEXIST || exclusive) break;
    }
  } else {
    opened = OpenRegularFileAt(fd_.get(), name, flags, mode);
  }
  if (!opened.fd || opened.made) return opened;

  struct stat st {};
  if (::fstat(opened.fd.get(), &st) != 0) {
    opened.error = errno;
    opened.fd = FileDescriptor();
    return opened;
  }
  if (st.st_nlink != 1)
    opened.foreign = OpenedFile::Foreign::Linked;
  else if (owners == Owners::FolderOrSelf && st.st_uid != ::geteuid() && st.st_uid != state_.st_uid &&
           !SharedAsMade(st, state_))
    opened.foreign = OpenedFile::Foreign::OthersOwn;
  if (opened.foreign != OpenedFile::Foreign::No) {
    opened.fd = FileDescriptor();
    opened.error = EPERM;
    return opened;
  }
  if (truncate && ::ftruncate(opened.fd.get(), 0) != 0) {
    opened.error = errno;
    opened.fd = FileDescriptor();
  }
  return opened;
}

bool SharedFolder::StateOf(const std::string& name, struct stat& st) const {
  if (!fd_) {
    errno = error_ ? error_ : EBADF;
    return false;
  }
  return ::fstatat(fd_.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

bool SharedFolder::Rename(const std::string& from, const std::string& to) const {
  if (!fd_) {
    errno = error_ ? error_ : EBADF;
    return false;
  }
  return ::renameat(fd_.get(), from.c_str(), fd_.get(), to.c_str()) == 0;
}

bool SharedFolder::Remove(const std::string& name) const {
  if (!fd_) {
    errno = error_ ? error_ : EBADF;
    return false;
  }
  return ::unlinkat(fd_.get(), name.c_str(), 0) == 0;
}

bool SharedFolder::ClearWherePermitted(const std::string& name) const {
  struct stat st {};
  if (!StateOf(name, st)) return false;
  // In a sticky folder (a shared /tmp) only the folder's owner and an
  // entry's own user remove it; the kernel lets root remove any.
  const uid_t self = ::geteuid();
  if ((state_.st_mode & S_ISVTX) && state_.st_uid != self && st.st_uid != self) {
    errno = EPERM;
    return false;
  }
  if (!S_ISDIR(st.st_mode)) return Remove(name);
  if (::unlinkat(fd_.get(), name.c_str(), AT_REMOVEDIR) == 0) return true;
  if (errno != ENOTEMPTY && errno != EEXIST) return false;
  // What the folder holds is not this process's to remove: it moves aside.
  for (int attempt = 0; attempt < kMakeTries; ++attempt) {
    const std::string aside = UniqueName(name + kFolderAsideMark);
    if (::renameat2(fd_.get(), name.c_str(), fd_.get(), aside.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EEXIST) return false;
  }
  return false;
}

OpenedFile OpenSharedFile(const std::string& path, int flags, Owners owners, mode_t mode) {
  return SharedFolder::Open(FolderOf(path), false).Open(NameOf(path), flags, owners, mode);
}

bool ClearSharedNameWherePermitted(const std::string& path) {
  return SharedFolder::Open(FolderOf(path), false).ClearWherePermitted(NameOf(path));
}

bool MakeSharedFolders(const std::string& path) { return static_cast<bool>(SharedFolder::Open(path, true)); }

void SetBeforeShareForTesting(std::function<void(const std::string& name)> action) {
  BeforeShare() = std::move(action);
}

}  // namespace platform
