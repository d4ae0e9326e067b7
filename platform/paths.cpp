#include "platform/paths.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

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
  char letter = static_cast<char>(p[0] | 0x20);
  std::string rest = p.substr(2);
  if (rest.empty() || rest[0] != '/') rest = "/" + rest;
  return WindowsRoot() + "/" + letter + rest;
}

std::string DataFolder() { return MapWindowsPath("C:\\TuVak\\LCVN.HospSide.Client\\"); }

std::string ModulePath(const void* address) {
  Dl_info info{};
  if (!dladdr(address, &info) || !info.dli_fname) return "";
  char resolved[PATH_MAX];
  if (realpath(info.dli_fname, resolved)) return resolved;
  return info.dli_fname;
}

std::string ModuleDir(const void* address) {
  std::string p = ModulePath(address);
  auto slash = p.rfind('/');
  return slash == std::string::npos ? "" : p.substr(0, slash + 1);
}

bool MakeDirs(const std::string& path) {
  std::string cur;
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') {
      if (!cur.empty() && mkdir(cur.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    if (i < path.size()) cur.push_back(path[i]);
  }
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace platform
