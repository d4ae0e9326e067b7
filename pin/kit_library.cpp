/*
 * Turns the kit name from the settings into a Linux file name and keeps the opened library loaded
 * for the life of its KitLibrary object. Load creates an object only for a handle that opened, so
 * the destructor and Symbol need no null check. Pointers obtained from Symbol must not be used
 * after the object is gone.
 */
#include "pin/kit_library.h"

#include <dlfcn.h>

namespace pin {

std::unique_ptr<KitLibrary> KitLibrary::Load(const std::string& path) {
  void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!h) return nullptr;
  return std::unique_ptr<KitLibrary>(new KitLibrary(h));
}

KitLibrary::~KitLibrary() { dlclose(handle_); }

void* KitLibrary::Symbol(const char* name) const { return dlsym(handle_, name); }

std::string KitFileName(const std::string& windowsName) {
  if (windowsName.empty() || windowsName == "." || windowsName == ".." ||
      windowsName.find_first_of("/\\:") != std::string::npos || windowsName.find('\0') != std::string::npos)
    return "";
  auto endsWith = [&](const std::string& tail, bool anyCase) {
    if (windowsName.size() < tail.size()) return false;
    for (size_t i = 0; i < tail.size(); ++i) {
      char a = windowsName[windowsName.size() - tail.size() + i];
      char b = tail[i];
      if (anyCase && a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
      if (a != b) return false;
    }
    return true;
  };
  if (windowsName.rfind("lib", 0) == 0 && endsWith(".so", false)) return windowsName;
  std::string stem = windowsName;
  if (endsWith(".dll", true)) stem.resize(stem.size() - 4);
  // ".dll" alone leaves no stem and would otherwise become "lib.so".
  if (stem.empty()) return "";
  return "lib" + stem + ".so";
}

}  // namespace pin
