#pragma once
// The installation of a release whose file list was checked as a whole
// (release_check.h): every accepted entry is downloaded under a temporary
// name, checked against the signed list's digest and size, the service's
// MD5 and its own signature, and renamed into place; then the listed
// components are registered and the listed programs run, one after the
// other, each waited for. What is placed, and what registering and the
// programs change, is noted in the context (PlacedFiles, RegistryChanges),
// so that a failed run can be undone.
//
// "operate": "runprogram" (downloaded into the upgrade directory and
// started), "movetosystem" (moved into the system directory once every file
// is in place), "register" (registered as a COM component), anything else
// (stays).
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "update/release_check.h"
#include "update/update_context.h"

namespace update {

// Downloads, verifies and places every entry of the checked list, then
// moves the "movetosystem" ones (stage 03).
void DownloadAllFiles(UpdateContext& context, const std::vector<ListEntry>& entries);
// Runs the "runprogram" entries, then registers the "register" ones, each in
// list order (stage 06): the store names the new version (the installed
// version a program writes, the library a registration names) only once
// every file of it is in place, those the programs add too, and on the disk.
// The last registration is the run's last change.
void ProcessAllFiles(UpdateContext& context, const std::vector<ListEntry>& entries);

// One file: fetched (fetched once more after a digest mismatch), its
// signature checked, then renamed to `localPath` with `mode` (stage 04).
// Nothing is left at `localPath` or beside it when it fails.
void DownloadAndVerify(UpdateContext& context, int size, const std::string& localPath,
                       const std::string& remotePath, const std::string& md5, mode_t mode);

// Has the library loaded and its DllRegisterServer called in a process of
// its own (stage 07; library_registration.h). With `file` (the library this
// run placed at `path`, open), that very file is loaded, through its
// folder: a name that leads to another file by then fails.
void RegisterComponent(const std::string& path, int file = -1);
// A release's program (its install step) copies a few files and writes a
// setting; this is long enough for a site's own steps beside.
inline constexpr std::chrono::seconds kProgramTimeout{300};
inline constexpr std::size_t kProgramOutputKept = 512;
// Runs the program and waits for it: one that fails (a status other than
// 0, a signal) or does not end within `timeout` (ended then, with what it
// started) fails with its texts and the last of what it wrote (stage 08).
// `installLock`, when given, is held until the program has ended, also when
// this process is ended before it, and the run is noted in the install
// root while it runs, so that what the program started is ended should its
// keeper be ended first (install_lock.h); the program is given no
// descriptor but its standard ones. With `file` (the program this run
// placed at `path`, open), that very file is run (platform::StartAs).
void RunProgram(const std::string& path, std::chrono::seconds timeout = kProgramTimeout, int installLock = -1,
                int file = -1);

}  // namespace update
