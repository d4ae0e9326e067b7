/*
 * Maps drive paths below a root read from the environment at each call, and finds a loaded
 * module's file and folder, keeping resolved names in a map shared under a lock.
 */
#include "platform/paths.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <map>
#include <mutex>

namespace platform {

std::string WindowsRoot() {
  const char* r = std::getenv("TUVAK_ROOT");
  std::string root = r && *r ? r : "/var/lib/tuvak";
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return root;
}

std::string MapWindowsPath(std::string_view windowsPath) {
  std::string p(windowsPath);
  for (char& c : p)
    if (c == '\\') c = '/';
  bool drive = p.size() >= 2 && p[1] == ':' &&
               ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'));
  if (!drive) return p;
  // Setting bit 0x20 lowers an ASCII letter, 'C' (0x43) to 'c' (0x63), so either case leads to one
  // folder.
  char letter = static_cast<char>(p[0] | 0x20);
  std::string rest = p.substr(2);
  // A drive path without a leading slash is taken from the drive's root: "C:a.log" gives "/a.log",
  // "C:" gives "/".
  if (rest.empty() || rest[0] != '/') rest = "/" + rest;
  return WindowsRoot() + "/" + letter + rest;
}

std::string DataFolder() { return MapWindowsPath("C:\\TuVak\\LCVN.HospSide.Client\\"); }

std::string ModulePath(const void* address) {
  Dl_info info{};
  if (!dladdr(address, &info) || !info.dli_fname) return "";
  // A loaded module stays the file it was loaded from: its path is resolved
  // once, not at every call that asks for its folder.
  static std::mutex mu;
  // Never freed, so that a call made during static destruction still finds the map.
  static auto* resolvedNames = new std::map<std::string, std::string>;
  std::lock_guard<std::mutex> lock(mu);
  auto known = resolvedNames->find(info.dli_fname);
  if (known != resolvedNames->end()) return known->second;
  char resolved[PATH_MAX];
  // A failure is not kept: the loader's name is returned unresolved, and the next call tries
  // again.
  if (!realpath(info.dli_fname, resolved)) return info.dli_fname;
  resolvedNames->emplace(info.dli_fname, resolved);
  return resolved;
}

std::string ModuleDir(const void* address) {
  std::string p = ModulePath(address);
  auto slash = p.rfind('/');
  return slash == std::string::npos ? "" : p.substr(0, slash + 1);
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace platform
