#pragma once
// The folders an update run changes, as the settings name them now: the
// install root and the system folder, resolved (links followed, ".." taken).
// A run that was cut off is taken back from its record only where the
// record's entries lie below them: a record is outside input (damaged,
// written by someone else, or carried along when an installation was copied
// or restored elsewhere), and it must never lead the repair to a file
// outside the installation.
#include <string>
#include <vector>

namespace update {

class InstallRoots {
 public:
  // Either may be empty or unusable: it then holds nothing.
  InstallRoots(const std::string& installRoot, const std::string& systemDir);

  // Whether the name at `path` (the entry itself: a link there is not
  // followed, as renaming or removing it does not follow it) lies below a
  // root. `path` must be absolute and simplified as a run writes it.
  bool HoldsEntry(const std::string& path) const;
  // Whether the folder at `path`, followed to where it leads (listing it
  // follows a link), lies below a root.
  bool HoldsFolder(const std::string& path) const;

  // The install root, resolved ("" when there is none).
  const std::string& installRoot() const { return installRoot_; }

 private:
  std::string installRoot_;
  std::vector<std::string> roots_;
};

}  // namespace update
