#include "update/placed_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/file_replace.h"
#include "update/path_helpers.h"

namespace update {

namespace {

// A hard link to the file at `target` under a new name beside it; empty
// (errno set) when it cannot be made.
std::string KeepAside(const std::string& target) {
  std::string name = target + kKeptAsideSuffix + "XXXXXX";
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return std::string();
  ::close(fd);
  // link(2) does not replace: the name is freed first and taken at once.
  if (::unlink(name.c_str()) != 0 || ::link(target.c_str(), name.c_str()) != 0) return std::string();
  return name;
}

struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};

std::set<std::string> Names(const std::string& folder) {
  std::set<std::string> names;
  std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
  if (!dir) return names;
  while (const dirent* e = ::readdir(dir.get()))
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.insert(e->d_name);
  return names;
}

}  // namespace

void RemoveLeftovers(const std::string& target) {
  platform::RemoveTemporariesOf(target, kPartSuffix);
  platform::RemoveTemporariesOf(target, kKeptAsideSuffix);
}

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

void PlacedFiles::NoteContents(const std::string& folder) { noted_.push_back({folder, Names(folder)}); }

std::vector<std::string> PlacedFiles::Undo() {
  std::vector<std::string> notPutBack;
  for (auto it = placed_.rbegin(); it != placed_.rend(); ++it) {
    if (it->folder) continue;
    const bool done = it->previous.empty() ? ::unlink(it->target.c_str()) == 0 || errno == ENOENT
                                           : std::rename(it->previous.c_str(), it->target.c_str()) == 0;
    if (!done) notPutBack.push_back(it->target);
  }
  for (const Contents& noted : noted_)
    for (const std::string& name : Names(noted.folder)) {
      const std::string path = noted.folder + "/" + name;
      if (!noted.names.count(name) && !RemoveTree(path)) notPutBack.push_back(path);
    }
  for (auto it = placed_.rbegin(); it != placed_.rend(); ++it)
    if (it->folder && !RemoveTree(it->target)) notPutBack.push_back(it->target);
  placed_.clear();
  noted_.clear();
  return notPutBack;
}

void PlacedFiles::Keep() {
  for (const Placement& p : placed_)
    if (!p.previous.empty()) ::unlink(p.previous.c_str());
  placed_.clear();
  noted_.clear();
}

}  // namespace update
