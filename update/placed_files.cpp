#include "update/placed_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/file_replace.h"
#include "platform/paths.h"
#include "platform/regular_file.h"
#include "update/cut_off_point.h"
#include "update/path_helpers.h"
#include "update/release_programs.h"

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

std::string NameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// The file at `from` made executable by all where its bytes make it a
// program of a list that marks none; checked and changed through one open
// descriptor. False (errno set) when it cannot be.
bool GiveProgramItsAccess(const std::string& from) {
  platform::OpenedFile opened = platform::OpenRegularFile(from, O_RDONLY);
  if (!opened.fd) {
    errno = opened.notRegular ? EINVAL : opened.error;
    return false;
  }
  return !IsProgramByItsBytes(opened.fd.get()) || ::fchmod(opened.fd.get(), kProgramMode) == 0;
}

bool IsFolderAt(int dir, const std::string& name) {
  struct stat st {};
  return ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

// A placement taken back. Done once already (the run was cut off while it
// put things back), it finds nothing left to do: a file kept aside that is
// gone was put back, a placed file that is gone was removed, and so was
// everything in a folder that is gone.
bool PutBack(const CheckedEntry& entry, const std::string& previous) {
  if (!entry.folder) return true;
  const int dir = entry.folder->get();
  if (!previous.empty())
    return ::renameat(dir, previous.c_str(), dir, entry.name.c_str()) == 0 || errno == ENOENT;
  // A rename over a folder never happened.
  if (IsFolderAt(dir, entry.name)) return true;
  return ::unlinkat(dir, entry.name.c_str(), 0) == 0 || errno == ENOENT;
}

}  // namespace

// Both kinds in one walk of the folder. `kept` names only files kept
// aside, never a download's.
void RemoveLeftovers(const std::string& target, const std::set<std::string>& kept) {
  platform::RemoveTemporariesOf(target, {kPartSuffix, kKeptAsideSuffix}, kept);
}

void RemoveLeftoversAt(const CheckedEntry& entry, const std::set<std::string>& kept) {
  if (!entry.folder) return;
  platform::RemoveTemporariesIn(entry.folder->get(), entry.folderPath,
                                {entry.name + kPartSuffix, entry.name + kKeptAsideSuffix}, kept);
}

void PlacedFiles::Write(const JournalRecord& record) {
  if (journal_) journal_->Append(record);
}

OpenFolder PlacedFiles::Opened(const std::string& path) {
  const auto known = folders_.find(path);
  if (known != folders_.end()) return known->second;
  // The run itself refuses to place through a folder below its roots that
  // is a link (RefuseLinkedFolders); a root may be one.
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  OpenFolder folder = std::make_shared<const platform::FileDescriptor>(fd);
  folders_[path] = folder;
  return folder;
}

bool PlacedFiles::Place(const std::string& from, const std::string& target) {
  const std::string folder = platform::FolderOf(target);
  const OpenFolder opened = Opened(folder);
  if (!opened) return false;
  if (programsByTheirBytes_ && !GiveProgramItsAccess(from)) return false;
  struct stat st {};
  std::string previous;
  if (::lstat(target.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
    previous = KeepAside(target);
    if (previous.empty()) return false;
    CutOffPoint("file-kept-aside");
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
  placed_.push_back({{opened, folder, NameOf(target)}, previous.empty() ? previous : NameOf(previous), false});
  return true;
}

void PlacedFiles::MakeFolder(const std::string& folder) {
  const std::string parent = platform::FolderOf(folder);
  const OpenFolder opened = Opened(parent);
  Write({kMadeFolder, folder});
  placed_.push_back({{opened, parent, NameOf(folder)}, std::string(), true});
  MakeDirectory(folder);
  CutOffPoint("folder-made");
}

void PlacedFiles::NoteContents(const std::string& folder) {
  const OpenFolder opened = Opened(folder);
  Contents noted{{opened, folder, std::string()}, opened ? NamesIn(opened->get()) : std::set<std::string>()};
  JournalRecord record{kNotedContents, folder};
  record.insert(record.end(), noted.names.begin(), noted.names.end());
  Write(record);
  noted_.push_back(std::move(noted));
}

bool PlacedFiles::Replay(const JournalRecord& record, const InstallRoots& roots, std::string& changes) {
  replayed_ = true;
  if (record[0] == kPlaced && record.size() == 3) {
    const std::optional<CheckedEntry> entry = roots.Entry(record[1]);
    if (!entry || !IsKeptAsideName(record[2], record[1])) return false;
    placed_.push_back({*entry, record[2].empty() ? std::string() : NameOf(record[2]), false});
    targets_.insert(record[1]);
    changes = entry->folderPath;
  } else if (record[0] == kMadeFolder && record.size() == 2) {
    const std::optional<CheckedEntry> entry = roots.Entry(record[1]);
    if (!entry) return false;
    placed_.push_back({*entry, std::string(), true});
    changes = entry->Path();
  } else if (record[0] == kNotedContents && record.size() >= 2) {
    const std::optional<CheckedEntry> folder = roots.Folder(record[1]);
    if (!folder) return false;
    noted_.push_back({*folder, std::set<std::string>(record.begin() + 2, record.end())});
    changes = folder->folderPath;
  } else {
    return false;
  }
  return true;
}

void PlacedFiles::KeepAdditionsIn(const std::string& folder) {
  noted_.erase(std::remove_if(noted_.begin(), noted_.end(),
                              [&](const Contents& noted) { return noted.folder.folderPath == folder; }),
               noted_.end());
}

void PlacedFiles::KeepFolderAndItsFiles(const std::string& folder, const std::set<std::string>& names) {
  KeepAdditionsIn(folder);
  const auto stays = [&](const Placement& p) {
    const std::string path = p.entry.Path();
    if (p.folder) return path == folder || LiesBelow(path, folder);
    return p.previous.empty() && LiesBelow(path, folder) && names.count(path.substr(folder.size() + 1)) != 0;
  };
  placed_.erase(std::remove_if(placed_.begin(), placed_.end(), stays), placed_.end());
}

std::vector<std::string> PlacedFiles::Undo() {
  std::vector<std::string> notPutBack;
  // What the programs added goes first (every file the run placed, and each
  // it kept aside, was there when the folder was noted): the run's signed
  // list, its first placement, is put back last of all its files, so that
  // a take-back cut off on the way is still judged by it (cut_off_run.h).
  for (const Contents& noted : noted_) {
    if (!noted.folder.folder) continue;
    const int dir = noted.folder.folder->get();
    for (const std::string& name : NamesIn(dir))
      if (!noted.names.count(name) && !RemoveTreeAt(dir, name))
        notPutBack.push_back(noted.folder.folderPath + "/" + name);
  }
  for (auto it = placed_.rbegin(); it != placed_.rend(); ++it)
    if (!it->folder && !PutBack(it->entry, it->previous)) notPutBack.push_back(it->entry.Path());
  // Only a folder: a name that is something else now was never made here.
  for (auto it = placed_.rbegin(); it != placed_.rend(); ++it) {
    const CheckedEntry& made = it->entry;
    if (!it->folder || !made.folder || !IsFolderAt(made.folder->get(), made.name)) continue;
    if (!RemoveTreeAt(made.folder->get(), made.name)) notPutBack.push_back(made.Path());
  }
  placed_.clear();
  noted_.clear();
  targets_.clear();
  return notPutBack;
}

void PlacedFiles::Keep() {
  for (const Placement& p : placed_)
    if (!p.previous.empty() && p.entry.folder) ::unlinkat(p.entry.folder->get(), p.previous.c_str(), 0);
  placed_.clear();
  noted_.clear();
  targets_.clear();
}

std::set<std::string> PlacedFiles::KeptAside() const {
  std::set<std::string> kept;
  for (const Placement& p : placed_)
    if (!p.previous.empty()) kept.insert(p.entry.folderPath + "/" + p.previous);
  return kept;
}

}  // namespace update
