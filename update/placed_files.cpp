#include "update/placed_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/file_replace.h"
#include "update/path_helpers.h"

namespace update {

namespace {

constexpr char kPlaced[] = "place";
constexpr char kMadeFolder[] = "folder";
constexpr char kNotedContents[] = "contents";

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

// A file kept aside by KeepAside (none: empty): beside the file it
// replaced, under that file's name, the suffix and six letters or digits.
bool IsKeptAsideName(const std::string& previous, const std::string& target) {
  if (previous.empty()) return true;
  const std::string stem = target + kKeptAsideSuffix;
  if (previous.size() != stem.size() + 6 || previous.compare(0, stem.size(), stem) != 0) return false;
  return std::all_of(previous.begin() + stem.size(), previous.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  });
}

bool IsFolder(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A placement taken back. Done once already (the run was cut off while it
// put things back), it finds nothing left to do: a file kept aside that is
// gone was put back, a placed file that is gone was removed.
bool PutBack(const std::string& target, const std::string& previous) {
  if (!previous.empty()) return std::rename(previous.c_str(), target.c_str()) == 0 || errno == ENOENT;
  // A rename over a folder never happened.
  if (IsFolder(target)) return true;
  return ::unlink(target.c_str()) == 0 || errno == ENOENT;
}

}  // namespace

void RemoveLeftovers(const std::string& target, const std::set<std::string>& kept) {
  platform::RemoveTemporariesOf(target, kPartSuffix);
  platform::RemoveTemporariesOf(target, kKeptAsideSuffix, kept);
}

void PlacedFiles::Write(const JournalRecord& record) {
  if (journal_) journal_->Append(record);
}

bool PlacedFiles::Place(const std::string& from, const std::string& target) {
  struct stat st {};
  std::string previous;
  if (::lstat(target.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
    previous = KeepAside(target);
    if (previous.empty()) return false;
  }
  try {
    Write({kPlaced, target, previous});
  } catch (...) {
    if (!previous.empty()) ::unlink(previous.c_str());
    throw;
  }
  if (std::rename(from.c_str(), target.c_str()) != 0) {
    // Nothing was placed. The journal's record of it puts back nothing
    // but the file itself, and its copy is gone.
    const int error = errno;
    if (!previous.empty()) ::unlink(previous.c_str());
    errno = error;
    return false;
  }
  placed_.push_back({target, previous, false});
  return true;
}

void PlacedFiles::MakeFolder(const std::string& folder) {
  Write({kMadeFolder, folder});
  placed_.push_back({folder, std::string(), true});
  MakeDirectory(folder);
}

void PlacedFiles::NoteContents(const std::string& folder) {
  Contents noted{folder, Names(folder)};
  JournalRecord record{kNotedContents, folder};
  record.insert(record.end(), noted.names.begin(), noted.names.end());
  Write(record);
  noted_.push_back(std::move(noted));
}

bool PlacedFiles::Replay(const JournalRecord& record, const InstallRoots& roots) {
  replayed_ = true;
  if (record[0] == kPlaced && record.size() == 3) {
    if (!roots.HoldsEntry(record[1]) || !IsKeptAsideName(record[2], record[1])) return false;
    placed_.push_back({record[1], record[2], false});
    targets_.insert(record[1]);
  } else if (record[0] == kMadeFolder && record.size() == 2) {
    if (!roots.HoldsEntry(record[1])) return false;
    placed_.push_back({record[1], std::string(), true});
  } else if (record[0] == kNotedContents && record.size() >= 2) {
    if (!roots.HoldsFolder(record[1])) return false;
    noted_.push_back({record[1], std::set<std::string>(record.begin() + 2, record.end())});
  } else {
    return false;
  }
  return true;
}

std::vector<std::string> PlacedFiles::Undo() {
  std::vector<std::string> notPutBack;
  for (auto it = placed_.rbegin(); it != placed_.rend(); ++it)
    if (!it->folder && !PutBack(it->target, it->previous)) notPutBack.push_back(it->target);
  for (const Contents& noted : noted_)
    for (const std::string& name : Names(noted.folder)) {
      const std::string path = noted.folder + "/" + name;
      if (!noted.names.count(name) && !RemoveTree(path)) notPutBack.push_back(path);
    }
  // Only a folder: a name that is something else now was never made here.
  for (auto it = placed_.rbegin(); it != placed_.rend(); ++it)
    if (it->folder && IsFolder(it->target) && !RemoveTree(it->target)) notPutBack.push_back(it->target);
  placed_.clear();
  noted_.clear();
  targets_.clear();
  return notPutBack;
}

void PlacedFiles::Keep() {
  for (const std::string& previous : KeptAside()) ::unlink(previous.c_str());
  placed_.clear();
  noted_.clear();
  targets_.clear();
}

std::set<std::string> PlacedFiles::KeptAside() const {
  std::set<std::string> kept;
  for (const Placement& p : placed_)
    if (!p.previous.empty()) kept.insert(p.previous);
  return kept;
}

}  // namespace update
