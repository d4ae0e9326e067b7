#pragma once
// The folders an update run changes, as the settings name them now: the
// install root and the system folder, resolved (links followed, ".." taken)
// and opened. A run that was cut off is taken back from its record only
// where the record's entries lie below them: a record is outside input
// (damaged, written by someone else, or carried along when an installation
// was copied or restored elsewhere), and it must never lead the repair to a
// file outside the installation. What is checked is also what is acted on:
// each folder an entry names is opened when it is checked, step by step
// from its root without following a link, and the repair changes the names
// in that open folder, whatever becomes of its path meanwhile (a folder
// swapped for a link leads nowhere else).
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "update/path_helpers.h"

namespace update {

// A name in a folder, as it was checked: the folder open, or none when the
// folder is not there (nothing is left to do with the name then).
struct CheckedEntry {
  OpenFolder folder;
  std::string folderPath;  // the folder resolved, for what is said about it
  std::string name;
  std::string Path() const { return folderPath + "/" + name; }
};

class InstallRoots {
 public:
  // Either may be empty or unusable: it then holds nothing.
  InstallRoots(const std::string& installRoot, const std::string& systemDir);

  // The name at `path` (the entry itself: a link there is not followed, as
  // renaming or removing it does not follow it), when it lies below a root.
  // `path` must be absolute and simplified as a run writes it.
  std::optional<CheckedEntry> Entry(const std::string& path) const;
  // The folder at `path`, followed to where it leads (listing it follows a
  // link), when it lies below a root; its name is empty.
  std::optional<CheckedEntry> Folder(const std::string& path) const;
  // The folder `name` right below the install root, which must be a folder
  // itself there, not a link; none when it is not.
  OpenFolder FolderOfInstallRoot(const std::string& name) const;

  // The install root and the system folder, resolved ("" when there is none).
  const std::string& installRoot() const { return installRoot_; }
  const std::string& systemDir() const { return systemDir_; }

 private:
  // The resolved folder opened step by step below the root it lies in;
  // nothing when it lies below none or a step is no longer a folder (a
  // link put there since it was resolved); a null folder when it is not
  // there.
  std::optional<OpenFolder> Opened(const std::string& resolved) const;

  std::string installRoot_, systemDir_;
  std::vector<std::pair<std::string, OpenFolder>> roots_;
  mutable std::map<std::string, OpenFolder> opened_;
};

}  // namespace update
