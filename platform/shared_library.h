#pragma once
// A shared library loaded at run time with dlopen (RTLD_NOW | RTLD_LOCAL)
// and closed with its owner: the makers' kits and the COM servers. Run as
// root, only one nobody but root may change is loaded (root_loads.h).
#include <memory>
#include <string>
#include <vector>

namespace platform {

// dlopen of the library at `path` with `flags`: its handle, or nullptr
// with the loader's reason in `*error` when asked for. A bare file name
// goes through the loader's search folders (LD_LIBRARY_PATH, the run path
// of the code that asks, the system's). Run as root, a library that
// another user may change is not loaded: `*refused` is set, and `*error`
// says who may change it and what to do. A bare name is held to the same
// rule at the file the loader would take: a library of that file name it
// has mapped already, taken as it is, or else the first of its search
// folders that holds the name (run as root, the loader's cache of further
// folders is not searched). Run as root, the finding that a library asked for by
// its path may be loaded is kept for the next asks by that path while
// nothing it rests on changes (KeptFinding, root_loads.h).
void* OpenLibrary(const std::string& path, int flags, std::string* error = nullptr, bool* refused = nullptr);

class SharedLibrary {
 public:
  // The library at `path` (OpenLibrary); nothing when it cannot be loaded
  // or root may not load it.
  static std::unique_ptr<SharedLibrary> Open(const std::string& path, std::string* error = nullptr,
                                             bool* refused = nullptr);
  ~SharedLibrary();
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;

  // The address of an exported symbol; nullptr when there is none.
  void* Symbol(const std::string& name) const;
  // The same as a function of type F.
  template <class F>
  F Function(const std::string& name) const {
    return reinterpret_cast<F>(Symbol(name));
  }
  const std::string& path() const { return path_; }

 private:
  SharedLibrary(void* handle, std::string path) : handle_(handle), path_(std::move(path)) {}
  void* handle_;
  std::string path_;
};

// The path of every shared library mapped into this process (the program
// itself aside) as the loader opened it, in load order. The loader takes a
// library linked by import by its name, once per process: the first of a
// name serves every library loaded after it.
std::vector<std::string> MappedLibraryPaths();

// The folder of a file's path, resolved (links, "." and ".." followed),
// without a trailing slash; the path's folder as written when it cannot be
// resolved.
std::string ResolvedFolderOf(const std::string& path);

}  // namespace platform
