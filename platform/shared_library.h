#pragma once
// A shared library loaded at run time with dlopen (RTLD_NOW | RTLD_LOCAL)
// and closed with its owner: the makers' kits and the COM servers. Run as
// root, only one nobody but root may change is loaded (root_loads.h).
#include <memory>
#include <string>
#include <vector>

#include "platform/regular_file.h"

namespace platform {

class SharedLibrary {
 public:
  // The library at `path` (a bare file name goes through the loader's search
  // path, root's own); nothing when it cannot be loaded, with the loader's
  // reason in `*error` when asked for. Run as root, a library by a path
  // that another user may change is not loaded: `*refused` is set, and
  // `*error` says who may change it and what to do.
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
  SharedLibrary(void* handle, std::string path, FileDescriptor folder)
      : handle_(handle), path_(std::move(path)), folder_(std::move(folder)) {}
  void* handle_;
  std::string path_;
  // Run as root, the folder the library was loaded through, held while it
  // is loaded: the loader's name of it (its $ORIGIN too) leads through it.
  FileDescriptor folder_;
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
