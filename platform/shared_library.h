#pragma once
// A shared library loaded at run time with dlopen (RTLD_NOW | RTLD_LOCAL)
// and closed with its owner: the makers' kits and the COM servers.
#include <memory>
#include <string>

namespace platform {

class SharedLibrary {
 public:
  // The library at `path` (a bare file name goes through the loader's search
  // path); nothing when it cannot be loaded, with the loader's reason in
  // `*error` when asked for.
  static std::unique_ptr<SharedLibrary> Open(const std::string& path, std::string* error = nullptr);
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

}  // namespace platform
