/*
 * Stats the O_PATH descriptor rather than the name, and later reads a link's text through that
 * same descriptor.
 */
#include "platform/looked_name.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <utility>

namespace platform {

LookedName LookAtName(int folder, const std::string& name) {
  LookedName looked;
  FileDescriptor fd(::openat(folder, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (!fd || ::fstat(fd.get(), &looked.st) != 0) {
    // Saved before `fd` closes on return; `looked.fd` stays empty even when only fstat failed.
    looked.error = errno;
    return looked;
  }
  looked.fd = std::move(fd);
  return looked;
}

bool ReadLinkText(const LookedName& looked, std::string& text) {
  if (!looked.fd || !S_ISLNK(looked.st.st_mode)) {
    errno = EINVAL;
    return false;
  }
  // Read from the link held open, not by its name.
  char buffer[PATH_MAX];
  const ssize_t n = ::readlinkat(looked.fd.get(), "", buffer, sizeof buffer);
  if (n < 0) return false;
  // readlinkat truncates silently, so a full buffer counts as cut: with 4096 bytes, at most 4095
  // pass.
  if (static_cast<std::size_t>(n) >= sizeof buffer) {
    errno = ENAMETOOLONG;
    return false;
  }
  text.assign(buffer, static_cast<std::size_t>(n));
  return true;
}

}  // namespace platform
