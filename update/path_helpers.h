#pragma once
// Paths and files of the update: every local and remote path is joined with
// "/" and passed through SimplifyPath; downloads are checked with MD5.
// Paths are narrow texts (code page 936 bytes, used as they are).
#include <memory>
#include <set>
#include <string>

#include "platform/regular_file.h"

namespace update {

// Normalises a path by the Windows rules of the update (two leading
// backslashes kept, other backslashes to "/", "//" and "/./" folded, leading
// "/../" and "./" dropped, a trailing "/" or "/." dropped). A ".." after a
// name is kept.
std::string SimplifyPath(std::string path);

// The MD5 of the first `size` bytes of the file (fewer when it is shorter;
// none for size <= 0) into `out`, and 0; -1 when the file cannot be opened,
// -2 when a read fails (out is then left as it was).
int FileMd5Hex(std::string& out, const std::string& path, int size);
// The same for the file open in `fd`, from its offset (-2 when a read fails).
int DescriptorMd5Hex(std::string& out, int fd, int size);

// Creates the directory (one level); an existing one is fine, a file of its
// name is not. Fails with "不能建立目录:", the simplified path, " : " and the
// system's reason.
void MakeDirectory(const std::string& path);
bool IsDirectory(const std::string& path);

// Whether a file list entry's name stays inside its directory: after
// simplification it does not begin with "/" or "\", names no drive and has
// no ".." element. (An empty name is skipped by its callers before this.)
bool IsAcceptedEntryName(const std::string& name);
// Whether the service's version name is one plain directory name: only
// A-Z, a-z, 0-9, ".", "_" and "-", and neither "." nor "..".
bool IsPlainVersionName(const std::string& version);
// Whether an install root is usable: not empty and absolute.
bool IsUsableInstallRoot(const std::string& root);

// Fails when a folder on the way from `root` down to `folder` (the folder
// itself included, the root not: it may be a link the site made) is a
// symbolic link: a file placed through it could land outside the root. A
// part of the way that does not exist yet ends the check. `folder` lies
// below `root` (both simplified).
void RefuseLinkedFolders(const std::string& root, const std::string& folder);

// The absolute `path` with the part of it that exists resolved as realpath(3)
// resolves it (every link followed, every ".." taken), and the rest, which
// does not exist, appended as it is. "" when it is not absolute, when the
// part that exists cannot be resolved, or when the rest holds a "." or ".."
// step (nothing tells where that would lead).
std::string ResolvedPath(const std::string& path);
// Whether the path `text` (a value a registration wrote) leads to the file
// at `file`: a server's registration may write the path it resolved (links
// followed, ".." taken), not the one it was loaded by.
bool NamesFile(const std::string& text, const std::string& file);
// Whether the resolved `path` lies below the resolved `folder` (not the
// folder itself).
bool LiesBelow(const std::string& path, const std::string& folder);

// Removes a file, or a folder with everything in it, without following a
// symbolic link (a link is removed itself) and without going into another
// file system. True when nothing is left; a path that does not exist is
// fine.
bool RemoveTree(const std::string& path);

// A folder kept open, shared by what was checked in it; a null one is a
// folder that is not there.
using OpenFolder = std::shared_ptr<const platform::FileDescriptor>;
// The folder `name` in the open folder `dir` (AT_FDCWD: a path), opened
// without following a link at that name; null with errno set when it is
// not a folder there.
OpenFolder OpenFolderAt(int dir, const std::string& name);
// RemoveTree of the name in the open folder `dir`: what is removed lies in
// that folder, wherever its path leads now.
bool RemoveTreeAt(int dir, const std::string& name);
// The names an open folder holds now ("." and ".." not among them).
std::set<std::string> NamesIn(int dir);

}  // namespace update
