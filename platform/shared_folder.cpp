#include "platform/shared_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <utility>
#include <vector>

#include "platform/file_replace.h"
#include "platform/folder_names.h"
#include "platform/lock_file.h"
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

// The mark a maker writes first in a folder of its own it makes things in
// (`entry`, whose state is `own`): an empty file whose name tells that
// folder's name, device and inode. Only the folder's owner can write in
// it, and only a maker writes such a name: a folder that holds its mark,
// a file of its owner's, was made by a maker, and a folder of anyone's
// renamed to a maker's name never holds a mark that names it.
std::string MakersMark(const std::string& entry, const struct stat& own) {
  char numbers[48];
  std::snprintf(numbers, sizeof numbers, ".%llx.%llx", static_cast<unsigned long long>(own.st_dev),
                static_cast<unsigned long long>(own.st_ino));
  return "." + entry + numbers;
}

// Whether the folder open in `making` (named `entry`, state `st`) holds
// its maker's mark (MakersMark).
bool ProvesAMakersFolder(int making, const std::string& entry, const struct stat& st) {
  struct stat mark {};
  return ::fstatat(making, MakersMark(entry, st).c_str(), &mark, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(mark.st_mode) &&
         mark.st_uid == st.st_uid && mark.st_nlink == 1 && mark.st_size == 0;
}

// Removes this process's own folder `own`, made at `name` in `parent`
// (its mark `mark` first), while that name still leads to it.
void RemoveOwnFolder(int parent, const std::string& name, int own, const std::string& mark) {
  static_cast<void>(::unlinkat(own, mark.c_str(), 0));
  struct stat named {}, held {};
  if (::fstatat(parent, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && ::fstat(own, &held) == 0 &&
      named.st_dev == held.st_dev && named.st_ino == held.st_ino)
    static_cast<void>(::unlinkat(parent, name.c_str(), AT_REMOVEDIR));
}

// What a folder made where the file system cannot rename without
// replacing holds for good: a plain rename never replaces a folder that
// holds anything, so that one such folder put at its name first stays.
constexpr char kMadeMarker[] = ".made";

// Removes what a maker made at `name` in its own folder open in `own`: a
// file, or a folder holding nothing but its marker.
void RemoveMadeIn(int own, const std::string& name) {
  if (::unlinkat(own, name.c_str(), 0) == 0 || errno != EISDIR) return;
  if (::unlinkat(own, name.c_str(), AT_REMOVEDIR) == 0 || (errno != ENOTEMPTY && errno != EEXIST)) return;
  const FileDescriptor made(::openat(own, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (made && ::unlinkat(made.get(), kMadeMarker, 0) == 0)
    static_cast<void>(::unlinkat(own, name.c_str(), AT_REMOVEDIR));
}

// A folder or file made in a shared folder, or why not (EEXIST: another
// process put one at its name first), and what took this process's own
// folders from it, when that is why.
struct Made {
  FileDescriptor fd;
  int error = 0;
  std::string problem;
};

// Puts the folder `name` made and shared in this process's own folder
// open in `own` (and open in `fd`) at its name in the folder open in
// `parent` by a plain rename, where the file system cannot rename without
// replacing. It holds its marker first (kMadeMarker), so that it never
// replaces one another process put there so, and it is taken as made only
// while the name leads to it afterwards: a kill at any moment leaves at
// the name nothing, or the folder whole and shared. False (errno EEXIST
// where something else has the name) otherwise.
bool PlaceFolderByPlainRename(int own, int parent, const std::string& name, int fd) {
  struct stat held {};
  if (::fstat(fd, &held) != 0) return false;
  {
    const FileDescriptor marker(::openat(fd, kMadeMarker, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0444));
    if (!marker) return false;
    ShareMade(marker.get(), kMadeMarker, held);
  }
  if (::renameat(own, name.c_str(), parent, name.c_str()) != 0) {
    // Something at the name: a folder that holds anything, or no folder.
    if (errno == ENOTEMPTY || errno == ENOTDIR || errno == EISDIR) errno = EEXIST;
    return false;
  }
#ifdef TUVAK_SHARED_FOLDER_MOMENTS
  if (const auto& action = BeforeShare()) action(name);
#endif
  struct stat named {};
  if (::fstatat(parent, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || named.st_dev != held.st_dev ||
      named.st_ino != held.st_ino) {
    errno = EEXIST;
    return false;
  }
  return true;
}

// A maker's folder is left alone this long after it last changed, lock or
// not: a maker takes its lock the moment it has opened the folder.
constexpr std::chrono::seconds kMakingLeftAfter(10);
// How long a maker looks for leftovers of makers that are gone, once per
// process and folder: a folder of very many names is looked through in
// part, and the rest at another process's first make.
constexpr std::chrono::milliseconds kLeftoversLookedFor(100);

// The name made in the maker's folder `entry` (the name, the mark and six
// characters), or nothing for no maker's folder or a name cut short.
std::string MadeNameIn(const std::string& entry) {
  const std::size_t mark = sizeof kMakingMark - 1;
  if (entry.size() <= mark + 6 || entry.compare(entry.size() - 6 - mark, mark, kMakingMark) != 0) return "";
  const std::string name = entry.substr(0, entry.size() - 6 - mark);
  return name.size() < kMakingStemAtMost ? name : "";
}

// Removes the maker's folder `entry` in the folder open in `parent` where
// it proves a maker of this process's user made it and that maker is
// gone: a folder of this user's (root's too: root removes no other
// user's) that no other user may write, holding its maker's mark, whose
// lock no living maker holds and which has not changed for a while,
// holding nothing but its mark and the name its maker made (a file, or a
// folder with nothing but its marker in it). Any other folder of that
// name, a folder of anyone's renamed so above all, is left as it is.
void RemoveMakingLeftover(int parent, const std::string& entry) {
  const std::string made = MadeNameIn(entry);
  if (made.empty()) return;
  const FileDescriptor making(::openat(parent, entry.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  if (!making || ::fstat(making.get(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
      (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    return;
  const auto changed = std::chrono::system_clock::from_time_t(st.st_mtim.tv_sec);
  if (std::chrono::system_clock::now() - changed < kMakingLeftAfter) return;
  if (!ProvesAMakersFolder(making.get(), entry, st)) return;
  if (!LockExclusively(making.get(), std::chrono::milliseconds(0))) return;
  const std::string mark = MakersMark(entry, st);
  bool onlyMade = true;
  if (!ForEachNameInFolder(making.get(), [&](const char* found) { return onlyMade = made == found || mark == found; }) ||
      !onlyMade)
    return;
  RemoveMadeIn(making.get(), made);
  RemoveOwnFolder(parent, entry, making.get(), mark);
}

// Past this many folders looked in, the ones remembered are forgotten (and
// looked in again at their next make).
constexpr std::size_t kLookedInAtMost = 64;

// Looks for the leftovers of makers that are gone in the folder open in
// `parent` (whose state is `layout`), once per process and folder. Each
// folder looked in is held open while it is remembered: no folder made
// later takes its number, which would be taken for it.
void RemoveMakingLeftovers(int parent, const struct stat& layout) {
  static std::mutex mu;
  static auto* looked = new std::map<std::pair<dev_t, ino_t>, FileDescriptor>;
  {
    std::lock_guard<std::mutex> lock(mu);
    if (looked->count({layout.st_dev, layout.st_ino})) return;
    if (looked->size() >= kLookedInAtMost) looked->clear();
    (*looked)[{layout.st_dev, layout.st_ino}] = FileDescriptor(::fcntl(parent, F_DUPFD_CLOEXEC, 0));
  }
  const auto until = std::chrono::steady_clock::now() + kLeftoversLookedFor;
  std::vector<std::string> leftovers;
  unsigned names = 0;
  ForEachNameInFolder(parent, [&](const char* found) {
    if (++names % 256 == 0 && std::chrono::steady_clock::now() >= until) return false;
    if (std::strstr(found, kMakingMark) && !MadeNameIn(found).empty()) leftovers.emplace_back(found);
    return true;
  });
  for (const std::string& entry : leftovers) RemoveMakingLeftover(parent, entry);
}

// Whether the file found at `name` in the folder open in `parent`, whose
// state `st` tells of a second name, has that name in a maker's folder
// beside it: a maker on a file system that cannot rename without replacing
// gives a file its name by a link and removes its name in its own folder
// after, and one killed in between leaves the file two names, both in this
// folder, where no write reaches a file elsewhere. The folder must prove
// a maker made it (its mark). The second name is removed where its maker
// is gone and this process may.
bool SecondNameIsAMakers(int parent, const std::string& name, const struct stat& st) {
  const auto until = std::chrono::steady_clock::now() + kLeftoversLookedFor;
  unsigned names = 0;
  bool found = false;
  ForEachNameInFolder(parent, [&](const char* entry) {
    if (++names % 256 == 0 && std::chrono::steady_clock::now() >= until) return false;
    if (!std::strstr(entry, kMakingMark) || MadeNameIn(entry) != name) return true;
    // Another user's maker's folder is only looked in (O_PATH), not locked.
    FileDescriptor making(::openat(parent, entry, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!making && errno == EACCES)
      making = FileDescriptor(::openat(parent, entry, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat folder {}, second {};
    if (!making || ::fstat(making.get(), &folder) != 0 || (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0 ||
        ::fstatat(making.get(), name.c_str(), &second, AT_SYMLINK_NOFOLLOW) != 0 || second.st_dev != st.st_dev ||
        second.st_ino != st.st_ino || !ProvesAMakersFolder(making.get(), entry, folder))
      return true;
    found = true;
    // A maker that lives holds its folder locked, and removes the name itself.
    if (LockExclusively(making.get(), std::chrono::milliseconds(0)) && ::unlinkat(making.get(), name.c_str(), 0) == 0)
      RemoveOwnFolder(parent, entry, making.get(), MakersMark(entry, folder));
    return false;
  });
  return found;
}

// Why this process's own folder `aside` was not this process's any more,
// from the state of what has its name now.
std::string TakenOver(const std::string& aside, const struct stat& st) {
  const std::string at = "the folder " + aside + " made to make it in ";
  if (S_ISLNK(st.st_mode)) return at + "is a link of " + UserOf(st.st_uid) + "'s now";
  if (st.st_uid != ::geteuid()) return at + "is " + UserOf(st.st_uid) + "'s now";
  if (!S_ISDIR(st.st_mode)) return at + "is no folder now";
  return at + "was made writable by others";
}

// Makes `name` in the folder open in `parent`: a folder (`folder`), or a
// file opened with `flags`; from `mode`. Another user who may write in
// `parent` may rename or exchange anything there at any moment, so it is
// made inside a folder of this process's own beside it (`name`, ".making"
// and six characters), which no other user may write, which holds its
// maker's mark (MakersMark) before anything else, and which this process
// holds locked while it works there: what is made there is the one this
// process made, opened through that folder. It is shared as `parent`
// gives (ShareMade), and only then put at its name, never over anything
// there. No process ever finds it half shared. Where the file system
// cannot rename so, a file gets its name by a link (its name in the
// maker's folder goes after it), and a folder by a plain rename
// (PlaceFolderByPlainRename).
Made MakeAside(int parent, const std::string& name, bool folder, int flags, mode_t mode) {
  Made made;
  struct stat layout {};
  if (::fstat(parent, &layout) != 0) {
    made.error = errno;
    return made;
  }
  RemoveMakingLeftovers(parent, layout);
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
    // of this user's or of root's that it may rename, or a link) is left
    // as it is.
    const FileDescriptor own = OpenFolderAt(parent, aside, 0);
    struct stat ownState {};
    if (!own) {
      if (::fstatat(parent, aside.c_str(), &ownState, AT_SYMLINK_NOFOLLOW) == 0)
        made.problem = TakenOver(aside, ownState);
      continue;
    }
    if (::fstat(own.get(), &ownState) != 0 || !S_ISDIR(ownState.st_mode)) continue;
    if (ownState.st_uid != self || (ownState.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
      made.problem = TakenOver(aside, ownState);
      continue;
    }
    // Held while this process works in it: a maker that finds it unlocked
    // knows this one is gone. One that cannot be locked is another's.
    if (!LockExclusively(own.get(), std::chrono::milliseconds(0))) {
      made.problem = "the folder " + aside + " made to make it in is locked by another process";
      continue;
    }
    const std::string mark = MakersMark(aside, ownState);
    if (!FileDescriptor(::openat(own.get(), mark.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0444))) {
      made.error = errno;
      RemoveOwnFolder(parent, aside, own.get(), mark);
      return made;
    }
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
      // Given its name by a link, the file has a second name here until it
      // is removed: the others may look it up (not list or write here), so
      // that a maker killed in between leaves no name they cannot tell
      // from a link elsewhere. What it leads to is shared already.
      bool searchable = false;
      const auto beforeLink = [&] { searchable = ::fchmod(own.get(), 0711) == 0; };
      bool placed = RenameNoReplaceAt(own.get(), name, parent, name, beforeLink);
      made.error = placed ? 0 : errno;
      if (searchable) static_cast<void>(::fchmod(own.get(), ownState.st_mode & 07777));
      if (!placed && folder && (made.error == EINVAL || made.error == ENOSYS)) {
        placed = PlaceFolderByPlainRename(own.get(), parent, name, fd.get());
        made.error = placed ? 0 : errno;
      }
      if (placed)
        made.fd = std::move(fd);
      else
        RemoveMadeIn(own.get(), name);
    }
    RemoveOwnFolder(parent, aside, own.get(), mark);
    // A folder that held the name already was none this process made.
    if (!fd && made.error == EEXIST) continue;
    made.problem.clear();
    return made;
  }
  made.error = EAGAIN;
  return made;
}

// The folders this process reached by their paths, held open: a path is
// walked again (every name on it looked at, path_walk.h) only when it no
// longer leads to the folder held, which one look at the path tells. What
// the path led to through names that were judged once is what it leads to
// still; a folder renamed away, or a name on the way changed to lead
// elsewhere, is walked to anew by the same rules. Held per user, as whose
// links are followed depends on who follows them.
struct HeldFolder {
  std::shared_ptr<const FileDescriptor> fd;
  dev_t dev = 0;
  ino_t ino = 0;
};

// A process opens few shared folders by path (the data folder above all):
// past this many, the ones held are let go.
constexpr std::size_t kHeldFoldersAtMost = 16;

class HeldFolders {
 public:
  std::shared_ptr<const FileDescriptor> Find(uid_t user, const std::string& path, dev_t& dev, ino_t& ino) {
    std::lock_guard<std::mutex> lock(mu_);
    const auto held = held_.find({user, path});
    if (held == held_.end()) return nullptr;
    dev = held->second.dev;
    ino = held->second.ino;
    return held->second.fd;
  }

  void Hold(uid_t user, const std::string& path, std::shared_ptr<const FileDescriptor> fd, const struct stat& st) {
    std::lock_guard<std::mutex> lock(mu_);
    if (held_.size() >= kHeldFoldersAtMost && !held_.count({user, path})) held_.clear();
    held_[{user, path}] = HeldFolder{std::move(fd), st.st_dev, st.st_ino};
  }

 private:
  std::mutex mu_;
  std::map<std::pair<uid_t, std::string>, HeldFolder> held_;
};

HeldFolders& Held() {
  // Never destroyed: a thread may open a shared folder while the process ends.
  static HeldFolders* held = new HeldFolders;
  return *held;
}

}  // namespace

SharedFolder SharedFolder::Open(const std::string& path, bool make) {
  SharedFolder folder;
  folder.path_ = WithoutTrailingSlash(path);
  const uid_t self = ::geteuid();
  dev_t heldDev = 0;
  ino_t heldIno = 0;
  if (std::shared_ptr<const FileDescriptor> held = Held().Find(self, folder.path_, heldDev, heldIno)) {
    // One look at the path: its state is the held folder's own when it
    // still leads there.
    if (::stat(folder.path_.c_str(), &folder.state_) == 0 && S_ISDIR(folder.state_.st_mode) &&
        folder.state_.st_dev == heldDev && folder.state_.st_ino == heldIno) {
      folder.fd_ = std::move(held);
      return folder;
    }
    folder.state_ = {};
  }
  PathWalk how;
  how.itself = true;
  // Each folder made is shared as the one it was made in gives.
  // What took this process's own folders from it, when that is why a
  // folder on the way could not be made.
  std::string takenOver;
  if (make)
    how.make = [&takenOver](int parent, const std::string& name) {
      Made made = MakeAside(parent, name, true, 0, 0755);
      if (!made.fd && !made.problem.empty()) takenOver = std::move(made.problem);
      return made.fd ? 0 : made.error;
    };
  WalkedPath walked = WalkPath(folder.path_, how);
  if (!walked.folder) {
    folder.error_ = walked.error;
    folder.problem_ = std::move(walked.problem);
    // The walk names the folder it could not make; the reason is this.
    const std::size_t reason = folder.problem_.rfind(": ");
    if (!takenOver.empty() && reason != std::string::npos) folder.problem_ = folder.problem_.substr(0, reason + 2) + takenOver;
    return folder;
  }
  // The folder reached, read where it may be (O_PATH opens what is in it
  // all the same).
  FileDescriptor fd(::openat(walked.last.fd.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd && errno == EACCES) fd = std::move(walked.last.fd);
  if (!fd || ::fstat(fd.get(), &folder.state_) != 0) {
    folder.error_ = errno;
    return folder;
  }
  folder.fd_ = std::make_shared<const FileDescriptor>(std::move(fd));
  Held().Hold(self, folder.path_, folder.fd_, folder.state_);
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
  FileDescriptor fd;
  for (int attempt = 0; attempt < kMakeTries && !fd; ++attempt) {
    fd = OpenFolderAt(fd_->get(), name, 0);
    if (fd || errno != ENOENT || !make) break;
    // Made by this process, or by another meanwhile: whichever the name
    // leads to is used.
    Made made = MakeAside(fd_->get(), name, true, 0, mode);
    fd = std::move(made.fd);
    errno = made.error;
    if (!made.problem.empty()) folder.problem_ = "cannot make " + folder.path_ + ": " + made.problem;
    if (!fd && made.error != EEXIST) break;
  }
  if (!fd || ::fstat(fd.get(), &folder.state_) != 0) {
    folder.error_ = errno;
    return folder;
  }
  folder.problem_.clear();
  folder.fd_ = std::make_shared<const FileDescriptor>(std::move(fd));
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
        opened = OpenRegularFileAt(fd(), name, flags & ~O_CREAT, mode);
        if (opened.fd || opened.error != ENOENT) break;
      }
      Made made = MakeAside(fd(), name, false, flags & ~(O_CREAT | O_EXCL), mode);
      opened = OpenedFile();
      opened.fd = std::move(made.fd);
      opened.error = made.error;
      if (!made.problem.empty()) opened.problem = "cannot make " + PathOf(name) + ": " + made.problem;
      opened.made = static_cast<bool>(opened.fd);
      if (opened.fd || made.error != EEXIST || exclusive) break;
    }
  } else {
    opened = OpenRegularFileAt(fd(), name, flags, mode);
  }
  if (!opened.fd || opened.made) return opened;

  struct stat st {};
  if (::fstat(opened.fd.get(), &st) != 0) {
    opened.error = errno;
    opened.fd = FileDescriptor();
    return opened;
  }
  if (st.st_nlink != 1 && !(st.st_nlink == 2 && SecondNameIsAMakers(fd(), name, st)))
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
  return ::fstatat(fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

bool SharedFolder::Rename(const std::string& from, const std::string& to) const {
  if (!fd_) {
    errno = error_ ? error_ : EBADF;
    return false;
  }
  return ::renameat(fd(), from.c_str(), fd(), to.c_str()) == 0;
}

bool SharedFolder::Remove(const std::string& name) const {
  if (!fd_) {
    errno = error_ ? error_ : EBADF;
    return false;
  }
  return ::unlinkat(fd(), name.c_str(), 0) == 0;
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
  if (::unlinkat(fd(), name.c_str(), AT_REMOVEDIR) == 0) return true;
  if (errno != ENOTEMPTY && errno != EEXIST) return false;
  // What the folder holds is not this process's to remove: it moves aside.
  for (int attempt = 0; attempt < kMakeTries; ++attempt) {
    const std::string aside = UniqueName(name + kFolderAsideMark);
    if (::renameat2(fd(), name.c_str(), fd(), aside.c_str(), RENAME_NOREPLACE) == 0) return true;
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
