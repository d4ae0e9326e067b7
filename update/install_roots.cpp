#include "update/install_roots.h"

#include <algorithm>

#include "platform/paths.h"
#include "update/path_helpers.h"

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
    : installRoot_(ResolvedRoot(installRoot)) {
  for (const std::string& root : {installRoot_, ResolvedRoot(systemDir)})
    if (!root.empty()) roots_.push_back(root);
}

bool InstallRoots::HoldsEntry(const std::string& path) const {
  if (!IsPlainPath(path) || path == "/") return false;
  const std::string name = path.substr(path.rfind('/') + 1);
  if (name == "..") return false;
  const std::string folder = ResolvedPath(platform::FolderOf(path));
  if (folder.empty()) return false;
  const std::string entry = (folder == "/" ? folder : folder + "/") + name;
  return std::any_of(roots_.begin(), roots_.end(), [&](const std::string& root) { return LiesBelow(entry, root); });
}

bool InstallRoots::HoldsFolder(const std::string& path) const {
  if (!IsPlainPath(path)) return false;
  const std::string folder = ResolvedPath(path);
  return std::any_of(roots_.begin(), roots_.end(), [&](const std::string& root) { return LiesBelow(folder, root); });
}

}  // namespace update
