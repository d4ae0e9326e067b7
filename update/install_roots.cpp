#include "update/install_roots.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>

#include "platform/paths.h"

namespace update {

namespace {

// A root resolved whole: it must exist.
std::string ResolvedRoot(const std::string& root) {
  if (!IsUsableInstallRoot(root) || !IsDirectory(root)) return std::string();
  return ResolvedPath(SimplifyPath(root));
}

// A path as a run writes it: absolute and simplified.
bool IsPlainPath(const std::string& path) { return IsUsableInstallRoot(path) && SimplifyPath(path) == path; }

}  // namespace

InstallRoots::InstallRoots(const std::string& installRoot, const std::string& systemDir)
    : installRoot_(ResolvedRoot(installRoot)), systemDir_(ResolvedRoot(systemDir)) {
  for (const std::string& root : {installRoot_, systemDir_}) {
    if (root.empty()) continue;
    // The root itself may be a link the site made: its resolved path is
    // opened as it is now.
    const OpenFolder opened = OpenFolderAt(AT_FDCWD, root);
    if (opened) roots_.emplace_back(root, opened);
  }
}

std::optional<OpenFolder> InstallRoots::Opened(const std::string& resolved) const {
  for (const auto& [root, rootFolder] : roots_) {
    if (resolved != root && !LiesBelow(resolved, root)) continue;
    OpenFolder folder = rootFolder;
    // Each step below the root, as it is now: a step that was a folder when
    // it was resolved and is a link (or a file) now refuses the entry.
    for (std::size_t at = root == "/" ? 0 : root.size(); folder && at < resolved.size();) {
      const std::size_t end = std::min(resolved.find('/', at + 1), resolved.size());
      const std::string step = resolved.substr(at + 1, end - at - 1);
      const std::string sofar = resolved.substr(0, end);
      const auto known = opened_.find(sofar);
      if (known != opened_.end()) {
        folder = known->second;
      } else {
        folder = OpenFolderAt(folder->get(), step);
        if (!folder && errno != ENOENT) return std::nullopt;
        opened_[sofar] = folder;
      }
      at = end;
    }
    return folder;
  }
  return std::nullopt;
}

std::optional<CheckedEntry> InstallRoots::Entry(const std::string& path) const {
  if (!IsPlainPath(path) || path == "/") return std::nullopt;
  const std::string name = path.substr(path.rfind('/') + 1);
  if (name == "..") return std::nullopt;
  const std::string folder = ResolvedPath(platform::FolderOf(path));
  if (folder.empty()) return std::nullopt;
  const std::string entry = (folder == "/" ? folder : folder + "/") + name;
  bool below = false;
  for (const auto& [root, rootFolder] : roots_) below = below || LiesBelow(entry, root);
  if (!below) return std::nullopt;
  std::optional<OpenFolder> opened = Opened(folder);
  if (!opened) return std::nullopt;
  return CheckedEntry{*opened, folder, name};
}

std::optional<CheckedEntry> InstallRoots::Folder(const std::string& path) const {
  if (!IsPlainPath(path)) return std::nullopt;
  const std::string folder = ResolvedPath(path);
  bool below = false;
  for (const auto& [root, rootFolder] : roots_) below = below || LiesBelow(folder, root);
  if (!below) return std::nullopt;
  std::optional<OpenFolder> opened = Opened(folder);
  if (!opened) return std::nullopt;
  return CheckedEntry{*opened, folder, std::string()};
}

OpenFolder InstallRoots::FolderOfInstallRoot(const std::string& name) const {
  if (installRoot_.empty() || name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
    return nullptr;
  const std::optional<OpenFolder> opened = Opened(installRoot_ + "/" + name);
  return opened ? *opened : nullptr;
}

}  // namespace update
