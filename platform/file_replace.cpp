#include "platform/file_replace.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/fd_write.h"
#include "platform/folder_names.h"
#include "platform/paths.h"
#include "platform/regular_file.h"

namespace platform {

namespace {

constexpr char kTemporaryMark[] = ".tmp";
constexpr std::size_t kUniqueLength = 6;  // the XXXXXX of mkostemp

std::string NameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Makes the fresh file beside `path` that a replacement writes, its name
// in `temporary`: not open (errno set) when it cannot be made.
FileDescriptor MakeFresh(const std::string& path, const struct stat* owner, std::string& temporary) {
  temporary = path + kTemporaryMark + std::string(kUniqueLength, 'X');
  FileDescriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));
  if (!fd) return fd;
  // Only a process that may give files away (root) can keep another's
  // owner; anyone else's new file stays its own, with the group where this
  // process is a member of it, so that the group's users go on writing it.
  if (owner && ::fchown(fd.get(), owner->st_uid, owner->st_gid) != 0)
    static_cast<void>(::fchown(fd.get(), static_cast<uid_t>(-1), owner->st_gid));
  return fd;
}

// The one replacement every form shares: writes the new content (by
// `write`) into a fresh file made by MakeFresh, flushed to the disk and
// closed, and hands it to `put`, which puts it in place by its name; the
// fresh name is gone after. False (errno set) when the fresh file could not
// be made, the content could not be written whole or `put` failed.
bool PutWhole(const std::string& path, mode_t mode, const struct stat* owner,
              const std::function<bool(int fd)>& write, const std::function<bool(const std::string&)>& put) {
  std::string temporary;
  FileDescriptor fd = MakeFresh(path, owner, temporary);
  if (!fd) return false;
  // The content is data: a set-user, set-group, sticky or execute bit of
  // the file it replaces (whoever laid it) is not taken over.
  mode &= 0666;
  // A full disk may answer only at the flush or the close: the new content
  // counts as whole when it is on the disk and the close took no error.
  bool whole = write(fd.get()) && ::fchmod(fd.get(), mode) == 0 && ::fsync(fd.get()) == 0;
  if (whole) whole = fd.Close();
  if (whole && put(temporary)) {
    // It stands even when the folder cannot be flushed.
    SyncFolderOf(path);
    return true;
  }
  const int error = errno;
  ::unlink(temporary.c_str());
  errno = error;
  return false;
}

#ifdef TUVAK_FILE_REPLACE_MOMENTS
bool& NoReplaceRenameRefused() {
  static bool refused = false;
  return refused;
}

std::function<void()>& BetweenLinkAndUnlink() {
  static std::function<void()> action;
  return action;
}
#endif

// renameat2 with RENAME_NOREPLACE; in a build with the tests, the answer
// of a file system that cannot rename so where a test asks for it.
bool RenameKeepingAName(int fromFolder, const std::string& from, int toFolder, const std::string& to) {
#ifdef TUVAK_FILE_REPLACE_MOMENTS
  if (NoReplaceRenameRefused()) {
    errno = EINVAL;
    return false;
  }
#endif
  return ::renameat2(fromFolder, from.c_str(), toFolder, to.c_str(), RENAME_NOREPLACE) == 0;
}

bool RenameOver(const std::string& temporary, const std::string& path) {
  return ::rename(temporary.c_str(), path.c_str()) == 0;
}

}  // namespace

bool ReplaceFile(const std::string& path, const std::string& content, mode_t mode) {
  return PutWhole(
      path, mode, nullptr, [&](int fd) { return WriteAll(fd, content.data(), content.size()); },
      [&](const std::string& temporary) { return RenameOver(temporary, path); });
}

bool ReplaceFileWith(const std::string& path, const struct stat& like, const std::function<bool(int fd)>& write,
                     const std::function<bool()>& stillHeld) {
  return PutWhole(path, like.st_mode & 07777, &like, write, [&](const std::string& temporary) {
    if (stillHeld && !stillHeld()) {
      errno = ESTALE;
      return false;
    }
    return RenameOver(temporary, path);
  });
}

bool RenameNoReplace(const std::string& from, const std::string& to) {
  return RenameNoReplaceAt(AT_FDCWD, from, AT_FDCWD, to);
}

bool RenameNoReplaceAt(int fromFolder, const std::string& from, int toFolder, const std::string& to,
                       const std::function<void()>& beforeLink) {
  if (RenameKeepingAName(fromFolder, from, toFolder, to)) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A link never takes a name that is in use.
  const int cannot = errno;
  if (beforeLink) beforeLink();
  if (::linkat(fromFolder, from.c_str(), toFolder, to.c_str(), 0) != 0) {
    // A folder takes no link: the file system's own answer stands.
    if (errno == EPERM) errno = cannot;
    return false;
  }
#ifdef TUVAK_FILE_REPLACE_MOMENTS
  if (const auto& action = BetweenLinkAndUnlink()) action();
#endif
  ::unlinkat(fromFolder, from.c_str(), 0);
  return true;
}

void SetNoReplaceRenameRefusedForTesting(bool refused) {
#ifdef TUVAK_FILE_REPLACE_MOMENTS
  NoReplaceRenameRefused() = refused;
#else
  static_cast<void>(refused);
#endif
}

void SetBetweenLinkAndUnlinkForTesting(std::function<void()> action) {
#ifdef TUVAK_FILE_REPLACE_MOMENTS
  BetweenLinkAndUnlink() = std::move(action);
#else
  static_cast<void>(action);
#endif
}

bool PlaceNewFile(const std::string& path, const std::string& content, mode_t mode, const struct stat* owner) {
  return PutWhole(
      path, mode, owner, [&](int fd) { return WriteAll(fd, content.data(), content.size()); },
      [&](const std::string& temporary) { return RenameNoReplace(temporary, path); });
}

void RemoveReplaceLeftovers(const std::string& path) { RemoveReplaceLeftovers({path}, CleanUpEnd::max()); }

bool RemoveReplaceLeftovers(const std::vector<std::string>& paths, CleanUpEnd until) {
  if (paths.empty()) return true;
  const FileDescriptor dir(::open(FolderOf(paths.front()).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  std::vector<std::string> stems;
  for (const std::string& path : paths) {
    stems.push_back(NameOf(path) + kTemporaryMark);
    // The one fixed name earlier versions used.
    ::unlink((path + kTemporaryMark).c_str());
  }
  return !dir || RemoveTemporariesIn(dir.get(), std::string(), stems, {}, until);
}

void RemoveTemporariesOf(const std::string& path, const std::vector<std::string>& marks,
                         const std::set<std::string>& kept) {
  const std::string folder = FolderOf(path);
  const FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return;
  // The kept paths as the caller spells them: `path`'s folder as written.
  const std::string name = NameOf(path);
  const std::string written = path.substr(0, path.size() - name.size());
  std::vector<std::string> stems;
  for (const std::string& mark : marks) stems.push_back(name + mark);
  RemoveTemporariesIn(dir.get(), written.empty() ? std::string() : written.substr(0, written.size() - 1), stems,
                      kept);
}

bool RemoveTemporariesIn(int folder, const std::string& folderPath, const std::vector<std::string>& stems,
                         const std::set<std::string>& kept, CleanUpEnd until) {
  // The clock is read once every so many names: a folder of many names is
  // walked at the speed of its listing.
  constexpr unsigned kNamesBetweenLooksAtTheClock = 256;
  unsigned names = 0;
  bool ended = false;
  ForEachNameInFolder(folder, [&](const char* found) {
    if (++names % kNamesBetweenLooksAtTheClock == 0 && std::chrono::steady_clock::now() >= until) {
      ended = true;
      return false;
    }
    const std::size_t length = std::strlen(found);
    for (const std::string& stem : stems)
      // unlinkat never follows a link and leaves a folder alone.
      if (length == stem.size() + kUniqueLength && stem.compare(0, stem.size(), found, stem.size()) == 0 &&
          (kept.empty() || !kept.count(folderPath + "/" + found)))
        ::unlinkat(folder, found, 0);
    return true;
  });
  return !ended;
}

bool SyncFolderOf(const std::string& path) {
  FileDescriptor dir(::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return dir && ::fsync(dir.get()) == 0;
}

}  // namespace platform
