#include "platform/shared_library.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/paths.h"
#include "platform/root_loads.h"

namespace platform {

namespace {

// The folders the loader searches, in order, for a bare name that the code
// of this object asks it for: the object's own run path, LD_LIBRARY_PATH
// and the system's folders, as the loader itself lists them.
std::vector<std::string> SearchFolders() {
  Dl_info info{};
  link_map* object = nullptr;
  if (!dladdr1(reinterpret_cast<void*>(&SearchFolders), &info, reinterpret_cast<void**>(&object), RTLD_DL_LINKMAP) ||
      !object)
    return {};
  Dl_serinfo size{};
  if (dlinfo(object, RTLD_DI_SERINFOSIZE, &size) != 0) return {};
  const std::unique_ptr<Dl_serinfo, decltype(&std::free)> list(static_cast<Dl_serinfo*>(std::malloc(size.dls_size)),
                                                               &std::free);
  if (!list) return {};
  if (dlinfo(object, RTLD_DI_SERINFOSIZE, list.get()) != 0 || dlinfo(object, RTLD_DI_SERINFO, list.get()) != 0)
    return {};
  std::vector<std::string> folders;
  for (unsigned i = 0; i < list->dls_cnt; ++i)
    if (list->dls_serpath[i].dls_name) folders.emplace_back(list->dls_serpath[i].dls_name);
  return folders;
}

// The path at which the loader would find the bare name `name`: in the
// first of its search folders that holds it; "" where none does.
std::string FoundBySearch(const std::string& name) {
  for (const std::string& folder : SearchFolders()) {
    const std::string path = (folder.empty() ? std::string(".") : folder) + "/" + name;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) return path;
  }
  return std::string();
}

// The loader's name of a library of the file name `name` mapped already,
// the first loaded; "" where none is.
std::string MappedNamed(const std::string& name) {
  for (const std::string& mapped : MappedLibraryPaths()) {
    const std::size_t slash = mapped.rfind('/');
    if (slash != std::string::npos && mapped.compare(slash + 1, std::string::npos, name) == 0) return mapped;
  }
  return std::string();
}

// dlopen of `checked` (its reached path), the loader's reason in `*error`
// where it fails.
void* Loaded(const CheckedFile& checked, int flags, std::string* error) {
  void* handle = dlopen(checked.Reached().c_str(), flags);
  if (!handle && error) {
    const char* reason = dlerror();
    *error = reason ? checked.AsAsked(reason) : "cannot load " + checked.path;
  }
  return handle;
}

}  // namespace

void* OpenLibrary(const std::string& path, int flags, std::string* error, bool* refused) {
  if (refused) *refused = false;
  CheckedFile checked;
  checked.path = path;
  if (::geteuid() != 0) return Loaded(checked, flags, error);
  const bool bare = path.find('/') == std::string::npos;
  // Loaded again by its path while its finding holds (a kit at each Open):
  // one resolution kept, nothing looked at again.
  checked.walked = bare ? std::string() : KeptFinding(path);
  if (!checked.walked.empty()) return Loaded(checked, flags, error);
  // By a bare name, the loader takes a library of that name it has mapped
  // already rather than search: taken again as it is, nothing read or run
  // anew.
  if (bare) {
    const std::string mapped = MappedNamed(path);
    if (void* handle = mapped.empty() ? nullptr : dlopen(mapped.c_str(), flags | RTLD_NOLOAD)) return handle;
  }
  const std::string found = bare ? FoundBySearch(path) : path;
  if (found.empty()) {
    if (error) *error = path + ": cannot open shared object file: " + std::strerror(ENOENT);
    return nullptr;
  }
  checked = CheckForRoot(found);
  if (!checked.refusal.empty()) {
    if (error) *error = checked.refusal;
    if (refused) *refused = true;
    return nullptr;
  }
  void* handle = Loaded(checked, flags, error);
  // Where the loader would take a bare name depends on every folder it
  // searches: looked for anew at each ask.
  if (handle && !bare) KeepFinding(checked);
  return handle;
}

std::unique_ptr<SharedLibrary> SharedLibrary::Open(const std::string& path, std::string* error, bool* refused) {
  void* handle = OpenLibrary(path, RTLD_NOW | RTLD_LOCAL, error, refused);
  if (!handle) return nullptr;
  return std::unique_ptr<SharedLibrary>(new SharedLibrary(handle, path));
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
