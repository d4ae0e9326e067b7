#include "platform/folder_names.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace platform {

bool ForEachNameInFolder(int folder, const std::function<bool(const char* name)>& act) {
  // A descriptor of its own, read from the start: a copy of `folder` would
  // share its offset, and one opened with O_PATH cannot be read.
  const int listed = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listed < 0) return false;
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(listed), ::closedir);
  if (!dir) {
    const int error = errno;
    ::close(listed);
    errno = error;
    return false;
  }
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (!entry) return errno == 0;
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    if (!act(entry->d_name)) return true;
  }
}

std::optional<std::set<std::string>> NamesInFolder(int folder) {
  std::set<std::string> names;
  if (!ForEachNameInFolder(folder, [&](const char* name) {
        names.insert(name);
        return true;
      }))
    return std::nullopt;
  return names;
}

}  // namespace platform
