#pragma once
// A run as root on an installation that a user other than root may write:
// what that user may write (the registry store, the store's folder, the
// install root the store names, and what the install root holds that a
// run uses: the upgrade folder, the versions' folders, the run's record)
// decides what an update or a repair does, so it is done with that user's
// rights or not at all. A program of its own (the upgrader) has a process
// of that user's make the run, started before it reads anything that user
// may write, and loads nothing of that user's itself; where more than one
// user may write them, or the store is root's alone while a user may write
// the installation (as that user it could not write the store, as root it
// would run what that user may change), it does nothing and says who and
// what to do. A library in
// another program's process (the HIS's) never changes that process's
// identity: run by root there, it updates and settles nothing in such an
// installation, and says so.
#include <sys/types.h>

#include <optional>
#include <string>

#include "platform/process.h"
#include "platform/path_writers.h"

namespace update {

// Who but root may write the registry store as this process finds it (its
// folder and every step to it; a store not there yet: who may make it).
platform::PathWriters WritersOfStore();
// Who but root may write the install root `installDir` (every step to it)
// or what it holds (each entry, and where one is a link, the way it leads):
// what a run there makes, places into, runs, loads, keeps aside or takes
// back lies there. Nobody for one that is no usable install root (no
// update runs there).
platform::PathWriters WritersOfInstallation(const std::string& installDir);

// For a program of its own, at its start: who runs its update. Run by
// root, where one user but root may write the store, and the installation
// the store names is root's or that user's, the update is that user's to
// run: `as` says how a process is started for it (that user's rights, its
// group alone and no other, in that user's home, "/" where it cannot enter
// one, with only what a program started for that user gets of the
// environment: platform::EnvironmentForUser), and this process, which
// keeps root, reads nothing that user may write and loads nothing of it.
// `refusal` is "" when the update may go on (as this process, or started
// as `as` says); else the text that refuses (C010019E with who may write,
// C010021E, or C010022E where the store is root's alone and one user may
// write the installation), and nothing was read that another user may
// write.
struct WhoRunsTheUpdate {
  std::string refusal;
  std::optional<platform::StartAs> as;
};
WhoRunsTheUpdate TheInstallationsUser();

// In the process root started as that user (TheInstallationsUser's `as`):
// what root could not look at without reading what that user may write
// (the installation the store names) looked at now. "" when the update may
// go on, else the text that refuses (C010019E with who may write).
std::string WhyNotGoOnAsTheInstallationsUser();

// The text that says root could not start a process as `user` (C010021E).
std::string CannotActAs(uid_t user, int error);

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
