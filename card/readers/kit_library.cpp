/*
 * Opens a kit on demand and looks up its functions; pointers from Symbol must not be used after
 * the destructor closes the library.
 */
#include "card/readers/kit_library.h"

#include <dlfcn.h>

#include "card/readers/library_dir.h"

namespace chip {

KitLibrary::~KitLibrary() {
  if (handle_) dlclose(handle_);
}

bool KitLibrary::Load() {
  if (handle_) return true;
  const std::string file = "lib" + name_ + ".so";
  const std::string dir = LibraryDir();
  // RTLD_NOW makes a kit with unresolved functions fail here, not during a later call.
  if (!dir.empty()) handle_ = dlopen((dir + file).c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) handle_ = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  return handle_ != nullptr;
}

void* KitLibrary::Symbol(const std::string& name) const {
  return handle_ ? dlsym(handle_, name.c_str()) : nullptr;
}

}  // namespace chip
