#include "update/placed_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace update {

namespace {

// A hard link to the file at `target` under a new name beside it; empty
// (errno set) when it cannot be made.
std::string KeepAside(const std::string& target) {
  std::string name = target + ".previous-XXXXXX";
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return std::string();
  ::close(fd);
  // link(2) does not replace: the name is freed first and taken at once.
  if (::unlink(name.c_str()) != 0 || ::link(target.c_str(), name.c_str()) != 0) return std::string();
  return name;
}

}  // namespace

bool PlacedFiles::Place(const std::string& from, const std::string& target) {
  struct stat st {};
  std::string previous;
  if (::lstat(target.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
    previous = KeepAside(target);
    if (previous.empty()) return false;
  }
  if (std::rename(from.c_str(), target.c_str()) != 0) {
    const int error = errno;
    if (!previous.empty()) ::unlink(previous.c_str());
    errno = error;
    return false;
  }
  placed_.push_back({target, previous, false});
  return true;
}

void PlacedFiles::MadeFolder(const std::string& folder) { placed_.push_back({folder, std::string(), true}); }

void PlacedFiles::Undo() {
  for (auto it = placed_.rbegin(); it != placed_.rend(); ++it) {
    if (it->folder) {
      ::rmdir(it->target.c_str());
    } else if (!it->previous.empty()) {
      std::rename(it->previous.c_str(), it->target.c_str());
    } else {
      ::unlink(it->target.c_str());
    }
  }
  placed_.clear();
}

void PlacedFiles::Keep() {
  for (const Placement& p : placed_)
    if (!p.previous.empty()) ::unlink(p.previous.c_str());
  placed_.clear();
}

}  // namespace update
