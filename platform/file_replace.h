#pragma once
// Replacing a file's content in one step: a reader, a killed writer or a
// power cut finds either the old content whole or the new content whole.
#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/regular_file.h"

namespace platform {

// Makes the file at `path` hold exactly `content`: written under a fresh
// name beside it (`path` + ".tmp" + six characters, access bits `mode`),
// flushed to the disk, closed, renamed over it, and the folder flushed so
// that the rename outlives a power cut. False (errno set) when the new
// content could not be put in place: the file is then as it was and
// nothing is left beside it. The content is data: of `mode`, only the read
// and write bits are given (never a set-id, sticky or execute bit), here
// and in the forms below.
bool ReplaceFile(const std::string& path, const std::string& content, mode_t mode);

// ReplaceFile with the new content written by `write` to the descriptor it
// is given (false, errno set, when it could not), so that the content need
// never be held whole. The new file takes the read and write bits of
// `like` and, where this process may give them, its owner, else its group:
// a file that other users' processes write stays theirs to write.
// `stillHeld`, when given, is asked last before the rename, once the new
// file is on the disk: when it says no, nothing is renamed, and the answer
// is false with errno ESTALE.
bool ReplaceFileWith(const std::string& path, const struct stat& like, const std::function<bool(int fd)>& write,
                     const std::function<bool()>& stillHeld = nullptr);

// Renames `from` to `to` only while nothing has the name `to`: false with
// errno EEXIST when something has, and both names are then as they were.
// Where the file system cannot rename so, the file gets the new name by a
// link, and the old one goes after it.
bool RenameNoReplace(const std::string& from, const std::string& to);
// The same between the names `from` in the folder open in `fromFolder` and
// `to` in the one open in `toFolder` (AT_FDCWD: by path); a folder, which
// takes no link, only where the file system renames so (else EINVAL or
// ENOSYS). `beforeLink`, when given, runs before a link is made instead.
bool RenameNoReplaceAt(int fromFolder, const std::string& from, int toFolder, const std::string& to,
                       const std::function<void()>& beforeLink = nullptr);

// A build with the tests: the renames above answer as a file system that
// cannot rename without replacing does (EINVAL), and `action` runs between
// the link that gives the file its new name and the removal of the old one
// (nullptr: nothing). Set while no other thread renames.
void SetNoReplaceRenameRefusedForTesting(bool refused);
void SetBetweenLinkAndUnlinkForTesting(std::function<void()> action);

// Makes the file at `path`, where nothing has that name yet, hold exactly
// `content` in one step: written and flushed under a fresh name beside it
// as ReplaceFile does, then renamed to `path` only while nothing has that
// name (RenameNoReplace). With `owner`, the file takes its owner where this
// process may give it, else its group where it may. False (errno set: EEXIST when
// something had the name first) when it was not made; nothing is then left
// beside it.
bool PlaceNewFile(const std::string& path, const std::string& content, mode_t mode,
                  const struct stat* owner = nullptr);

// The moment a clean-up of temporaries ends at: a walk of a folder of very
// many names takes time, which a caller with a bound of its own counts.
using CleanUpEnd = std::chrono::steady_clock::time_point;

// Removes what replacements of `path` cut short by a killed process left
// beside it (also a bare `path` + ".tmp"). Only for a caller that knows no
// replacement of that file is running.
void RemoveReplaceLeftovers(const std::string& path);
// The same for each of `paths`, which lie in one folder, in one walk of
// it, ended at `until`: false when that came first (the rest stays for a
// later clean-up).
bool RemoveReplaceLeftovers(const std::vector<std::string>& paths, CleanUpEnd until);

// Removes the names beside `path` that are its name, one of `marks` and six
// characters, as mkostemp makes them: temporary files a run that was ended
// left behind, but the paths in `kept`. A folder of such a name stays; a
// link is removed itself. Only for a caller that knows no other run is
// using such names.
void RemoveTemporariesOf(const std::string& path, const std::vector<std::string>& marks,
                         const std::set<std::string>& kept = {});
// The same in the folder open in `folder`, whatever its path leads to
// meanwhile, of the names that are one of `stems` (a name and its mark)
// and six characters; the paths in `kept` are `folderPath`, "/" and a name.
// The folder is walked once, its names met one at a time and none kept,
// so that a folder of any number of names costs no more memory, and no
// more time than one listing of it; the walk ends at `until`: false when
// that came first.
bool RemoveTemporariesIn(int folder, const std::string& folderPath, const std::vector<std::string>& stems,
                         const std::set<std::string>& kept = {}, CleanUpEnd until = CleanUpEnd::max());

// Flushes the folder holding `path` to the disk, so that a rename or a
// removal in it outlives a power cut. False (errno set) when it could not.
bool SyncFolderOf(const std::string& path);

}  // namespace platform
