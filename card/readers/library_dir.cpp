#include "card/readers/library_dir.h"

#include "platform/paths.h"

namespace chip {
namespace {
std::string& Override() {
  static std::string dir;
  return dir;
}
}  // namespace

std::string LibraryDir() {
  if (!Override().empty()) return Override();
  // Any function of this library locates it, whatever name it was given.
  return platform::ModuleDir(reinterpret_cast<const void*>(&LibraryDir));
}

void SetLibraryDirForTesting(const std::string& dir) {
  Override() = dir;
  if (!dir.empty() && dir.back() != '/') Override() += '/';
}

}  // namespace chip
