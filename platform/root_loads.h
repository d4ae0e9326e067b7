#pragma once
// What a process run as root (euid 0) loads or runs by a path: only a file
// nobody but root may change, nor any folder on the way to it (every step
// from "/", each link followed one by one), nor a file beside it (a library
// and a program load their neighbours). Another user who may rename an
// entry of a folder may lay a copy of their own at its name long before
// root comes: the owner of that folder's code is that user, whatever the
// file itself says. The rule of who may write a step is path_writers.h.
// What is loaded is loaded by the path the check walked, each link on it
// followed: while nobody but root may change a folder or a link on it,
// nobody else can change what it leads to, and the loader names the
// library by the folder it lies in (its $ORIGIN too), one name for one
// file. The finding is kept for the file's next load while nothing it
// rests on changes (KeptFinding). A process not run as root loads as it
// did: it runs its user's code anyway.
#include <string>
#include <utility>
#include <vector>

namespace platform {

// A file checked for root.
struct CheckedFile {
  std::string path;     // as asked for
  std::string refusal;  // "" when root may load or run it, else why not
  // The path the check walked to the file it counted, absolute, with no
  // link on it; "" where nothing was reached (not there, or no file) and
  // nobody but root may make it so.
  std::string walked;
  // What to load or run: `walked`, or `path` where nothing was reached.
  const std::string& Reached() const { return walked.empty() ? path : walked; }
  // The loader's `text` about the file, naming it by `path` as asked for.
  std::string AsAsked(std::string text) const;
  // What the finding rests on: every folder the check looked a step up
  // in, with that step (the file's own folder whole: the files beside it
  // count), and whether a group's members counted (a group of root's
  // alone).
  std::vector<std::pair<std::string, std::string>> looked;
  bool rootsGroup = false;
};

// Opens the file at `path` (absolute, or from the working folder) for a
// process run as root and counts who but root may change it. Refused (its
// text in `refusal`, with no descriptor kept) where another user may.
CheckedFile CheckForRoot(const std::string& path);

// Keeps the finding that root may load `checked` (a file reached, not
// refused) for the next asks by the same path: it holds while nothing it
// rests on changes, which a watch of every folder the check looked into
// and of the file itself tells (inotify): a step of the way, or any entry
// of the file's own folder, made, removed, renamed, or given another
// owner, mode or access list, or such a folder itself. Not kept where it
// rests on what no watch sees (a group's members, a file system that other
// machines write), nor for a relative path.
void KeepFinding(const CheckedFile& checked);
// The path walked by the finding kept for `path`, while it holds; "" where
// none is kept, or something it rests on has changed since (every finding
// kept is then forgotten: what is asked for is checked anew).
std::string KeptFinding(const std::string& path);

// For a program at its start: "" where it may run as it is (not run as
// root, or nobody but root may change it, the folders on the way to it and
// the files beside it, and it is still the file at its path), else the text
// that refuses it.
std::string WhyRootMayNotRunThisProgram();

}  // namespace platform
