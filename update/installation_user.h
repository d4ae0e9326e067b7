#pragma once
// A run as root on an installation that a user other than root may write:
// what that user may write (the registry store, the store's folder, the
// install root the store names, and what the install root holds that a
// run uses: the upgrade folder, the versions' folders, the run's record)
// decides what an update or a repair does, so it is done with that user's
// rights or not at all. A program of its own (the upgrader) gives up root
// for that user, for the whole process, before it reads anything that user
// may write; where more than one user may write them, or the store is
// root's alone while a user may write the installation (as that user it
// could not write the store, as root it would run what that user may
// change), it does nothing and says who and what to do. A library in
// another program's process (the HIS's) never changes that process's
// identity: run by root there, it updates and settles nothing in such an
// installation, and says so.
#include <string>

#include "update/path_writers.h"

namespace update {

// Who but root may write the registry store as this process finds it (its
// folder and every step to it; a store not there yet: who may make it).
PathWriters WritersOfStore();
// Who but root may write the install root `installDir` (every step to it)
// or what it holds (each entry, and where one is a link, the way it leads):
// what a run there makes, places into, runs, loads, keeps aside or takes
// back lies there. Nobody for one that is no usable install root (no
// update runs there).
PathWriters WritersOfInstallation(const std::string& installDir);

// For a program of its own, at its start. Run by root, where one user but
// root may write the store, and the installation the store names is root's
// or that user's, this process takes that user's rights for good (the
// groups of its account and no other, its group, its user), before the
// store is read, and what it starts from then on is that user's: it moves
// to that user's home ("/" where it cannot enter one) and keeps of its
// environment only what a program started for that user gets
// (platform::EnvironmentForUser: nothing of root's sockets, display cookie,
// temporary folder or secrets; its window then has no display, and the
// update runs as on the command line). "" when the program may go on (as
// itself, or as that user); else the text that refuses (C010019E with who
// may write, C010021E, or C010022E where the store is root's alone and one
// user may write the installation), and nothing was read that another
// user may write.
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
