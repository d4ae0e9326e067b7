#pragma once
// Temporary folders of tests that a later run removes when the process that
// made them ended without doing so (killed by SIGKILL, by a time-out).
//
// The folder a test uses, "work", lies in one of its own that is locked
// (platform::FolderLock) for as long as it is in use, by its process and by
// every child forked from it that has not started another program; the code
// under test may lock the folder it is given, never that one. The outer
// folder is made under a name no sweep looks at, locked, and only then given
// its held name, tuvak-held-<kind>-XXXXXX: a sweep never sees a held folder
// unlocked while a process uses it, and it removes the held folders whose
// lock it can take, those of processes that have all ended. A folder that
// could not be locked keeps its first name, tuvak-<kind>-XXXXXX, and is
// never swept.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "platform/lock_file.h"

namespace platform::testing {

inline constexpr char kHeldFolderPrefix[] = "tuvak-held-";

// Removes each held folder in `parent` that no process holds any more.
inline void SweepEndedHeldFolders(const std::filesystem::path& parent) {
  namespace fs = std::filesystem;
  std::error_code ec;
  for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path path = it->path();
    if (path.filename().string().rfind(kHeldFolderPrefix, 0) != 0) continue;
    struct stat named {};
    if (::lstat(path.c_str(), &named) != 0 || !S_ISDIR(named.st_mode)) continue;
    FolderLock lock(path.string(), std::chrono::milliseconds(0));
    if (!lock) continue;
    // Still the folder that was locked: not one made since under its name.
    struct stat locked {};
    if (::fstat(lock.fd(), &locked) != 0 || ::lstat(path.c_str(), &named) != 0 || !S_ISDIR(named.st_mode) ||
        named.st_dev != locked.st_dev || named.st_ino != locked.st_ino)
      continue;
    std::error_code removed;
    fs::remove_all(path, removed);
  }
}

class HeldTempFolder {
 public:
  // Sweeps the temporary folder (TMPDIR), then makes a held folder in it.
  // path() is empty when no folder could be made.
  explicit HeldTempFolder(const std::string& kind) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path temp = fs::temp_directory_path(ec);
    if (ec) return;
    SweepEndedHeldFolders(temp);
    const std::string suffix = "XXXXXX";
    std::string made = (temp / ("tuvak-" + kind + "-" + suffix)).string();
    if (!::mkdtemp(made.data())) return;
    top_ = made;
    // Passed through, not listed, by others: who reaches "work" is for its
    // own mode to say (a test lets the print filters, user lp, in).
    if (::chmod(made.c_str(), 0711) != 0 || ::mkdir((top_ / "work").c_str(), 0700) != 0) return;
    path_ = top_ / "work";
    auto lock = std::make_unique<FolderLock>(made, std::chrono::milliseconds(0));
    if (!*lock) return;
    const fs::path held = temp / (kHeldFolderPrefix + kind + "-" + made.substr(made.size() - suffix.size()));
    if (::renameat2(AT_FDCWD, made.c_str(), AT_FDCWD, held.c_str(), RENAME_NOREPLACE) != 0) return;
    top_ = held;
    path_ = top_ / "work";
    lock_ = std::move(lock);
  }

  // Removes the folder, then gives its lock up.
  ~HeldTempFolder() {
    if (top_.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(top_, ec);
  }

  HeldTempFolder(const HeldTempFolder&) = delete;
  HeldTempFolder& operator=(const HeldTempFolder&) = delete;

  // The folder to use.
  const std::filesystem::path& path() const { return path_; }
  // The locked folder around it, in the temporary folder.
  const std::filesystem::path& held() const { return top_; }
  bool isHeld() const { return lock_ != nullptr; }

 private:
  std::filesystem::path top_;
  std::filesystem::path path_;
  std::unique_ptr<FolderLock> lock_;
};

}  // namespace platform::testing
