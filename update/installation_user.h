#pragma once
// A run as root on an installation that a user other than root may write:
// what that user may write (the registry store, the store's folder, the
// install root the store names) decides what an update or a repair does,
// so it is done with that user's rights or not at all. A program of its
// own (the upgrader) gives up root for that user, for the whole process,
// before it reads anything that user may write; where more than one user
// may write them, it does nothing and says who and what to do. A library in
// another program's process (the HIS's) never changes that process's
// identity: run by root there, it updates and settles nothing in such an
// installation, and says so.
#include <string>

#include "update/path_writers.h"

namespace update {

// Who but root may write the registry store as this process finds it (its
// folder and every step to it; a store not there yet: who may make it).
PathWriters WritersOfStore();
// Who but root may write the install root `installDir` (every step to it);
// nobody for one that is no usable install root (no update runs there).
PathWriters WritersOfInstallRoot(const std::string& installDir);

// For a program of its own, at its start. Run by root, where one user but
// root may write the store or the install root it names, this process
// takes that user's rights for good (its groups, its group, its user; no
// TMPDIR of root's), before the store is read where that user may write
// it. "" when the program may go on (as itself, or as that user); else the
// text that refuses (C010019E with who may write, or C010021E), and
// nothing was read that another user may write.
std::string ActAsTheInstallationsUser();

// For a library in another program's process, before an update or a
// repair. Run by root, where a user but root may write the store or
// `installDir`: the text that refuses (C010020E, with who may write); ""
// where it may go on (not root, no usable install root, or nobody but root
// may write them).
std::string WhyRootMayNotActInProcess(const std::string& installDir);

// Whether a repair would find something to do in `installDir`: the record
// of a cut-off run, or the note of a release's program that was running,
// lies there (neither is read).
bool CutOffRunLeftIn(const std::string& installDir);

}  // namespace update
