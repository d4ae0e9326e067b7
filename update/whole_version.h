#pragma once
// One whole version of the installation, the only thing a repair of a
// cut-off update may leave: the installed version (SystemVar) names it; the
// component's ProgID leads to a class whose server is the component's
// library in the version's folder, InstallDir/<version>/libTuvakRx.so; and
// the version's files are all there and are the ones installed. For a
// version an update installed, these are the files its signed file list
// names (but the programs it starts and the files for the system folder),
// each with the digest and size the list gives, and each program of the
// release (those the list marks, or in a list that marks none those whose
// bytes make them programs, release_programs.h) executable as its release
// makes it, but a shared library the list does not mark, which is loaded
// and never started and so is whole without its execute bit (a file the
// list marks is started, whatever its bytes): its folder keeps the list
// and the list's signature, which must verify with the release key, or the
// list is the very one the version kept when it was installed (its digest
// noted in the store then), so that a version installed under an earlier
// release key stays whole when the site changes the key. For a version laid
// by hand (its folder keeps no list), it is the component's library. The
// version's folder may be a link the site laid there (root's, or the install
// root owner's).
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "update/install_roots.h"
#include "update/registry_changes.h"
#include "update/release_check.h"

namespace update {

// The names the version's folder keeps its signed list under: those the
// update service gives them.
inline constexpr char kVersionListName[] = "filelist.xml";
inline constexpr char kVersionListSignatureName[] = "filelist.xml.sig";
// Larger than any list of a release (a few hundred bytes a file) and any
// signature: a larger one is not read.
inline constexpr std::size_t kVersionListLimit = 16u << 20;
inline constexpr std::size_t kVersionListSignatureLimit = 4096;

// The component's library of `version` by the path a run gives it (below
// the install root as the settings name it).
std::string ComponentLibraryOf(const std::string& installDir, const std::string& version);

// One thing that does not hold of a version's files: what it is (its text,
// code page 936, update_texts.h) and the file or folder it names.
struct VersionFault {
  std::string what;
  std::string path;
  std::string Text() const { return what + path; }
};

struct VersionFiles {
  // What does not hold of the files; nothing when they are whole.
  std::vector<VersionFault> notWhole;
  // The libraries whose registration the version's is: those its list has
  // registered, or its component's library (paths as a run gives them).
  std::vector<std::string> registered;
  // The list the folder keeps, when it verified (its text); "" for a
  // version laid by hand.
  std::string list;
};
// The files of `version` as they are now, in its folder below the install
// root (the folder itself, not a link there). `installDir` is the install
// root as the settings name it.
VersionFiles CheckVersionFiles(const InstallRoots& roots, const std::string& installDir, const std::string& version,
                               const std::string& trustedKey);

// The signed list `version`'s folder keeps, read: only when it vouches for
// the version as above (within its bound, signed or noted at install, naming
// `version`); nothing else.
std::optional<ReleaseList> KeptSignedList(const InstallRoots& roots, const std::string& version,
                                          const std::string& trustedKey);

// Notes in the store that `list` (its text as the version's folder keeps it)
// is the list of `version`, installed: the list verified with the release
// key in force when the version was installed. False when the store takes
// no change.
bool RememberInstalledList(const std::string& version, const std::string& list);

// Whether the store notes a list of `version` (above): an update installed
// it whole here, or a repair or an update found it installed and whole.
bool WasInstalledWhole(const std::string& version);

// The installed version (SystemVar), when it is one whole version whose
// list verifies with `trustedKey`, has its list noted so (above): for the
// versions an update of an earlier build installed.
void RememberWholeInstalledVersion(const std::string& installDir, const std::string& systemDir,
                                   const std::string& trustedKey);

// The server of the component's class in `hive` ("" when the ProgID leads to
// none); ComponentServerInStore: in HKEY_CLASSES_ROOT as it is now.
std::string ComponentServerIn(const RegistryChanges::HiveState& hive);
std::string ComponentServerInStore();

// What does not hold of the store naming `version` (SystemVar, the
// component's server), one text each; nothing when it names it.
std::vector<std::string> WhatTheStoreDoesNotName(const std::string& installDir, const std::string& version);

}  // namespace update
