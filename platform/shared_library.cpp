#include "platform/shared_library.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "platform/paths.h"
#include "platform/root_loads.h"

namespace platform {

std::unique_ptr<SharedLibrary> SharedLibrary::Open(const std::string& path, std::string* error, bool* refused) {
  if (refused) *refused = false;
  CheckedFile checked;
  checked.path = path;
  if (::geteuid() == 0 && path.find('/') != std::string::npos) {
    checked = CheckForRoot(path);
    if (!checked.refusal.empty()) {
      if (error) *error = checked.refusal;
      if (refused) *refused = true;
      return nullptr;
    }
  }
  void* handle = dlopen(checked.Reached().c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* reason = dlerror();
    if (error) *error = reason ? checked.AsAsked(reason) : "cannot load " + path;
    return nullptr;
  }
  return std::unique_ptr<SharedLibrary>(new SharedLibrary(handle, path, std::move(checked.folder)));
}

SharedLibrary::~SharedLibrary() { dlclose(handle_); }

void* SharedLibrary::Symbol(const std::string& name) const { return dlsym(handle_, name.c_str()); }

std::vector<std::string> MappedLibraryPaths() {
  std::vector<std::string> paths;
  // The loader's list, under its lock: only the names are taken here.
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        if (info->dlpi_name && *info->dlpi_name) static_cast<std::vector<std::string>*>(data)->push_back(info->dlpi_name);
        return 0;
      },
      &paths);
  return paths;
}

std::string ResolvedFolderOf(const std::string& path) {
  const std::string folder = FolderOf(path);
  char resolved[PATH_MAX];
  return realpath(folder.c_str(), resolved) ? std::string(resolved) : folder;
}

}  // namespace platform
