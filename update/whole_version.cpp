#include "update/whole_version.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string_view>

#include "platform/path_walk.h"
#include "platform/regular_file.h"
#include "support/component_identity.h"
#include "update/path_helpers.h"
#include "update/release_check.h"
#include "update/release_programs.h"
#include "update/release_signature.h"
#include "update/update_config.h"
#include "update/update_errors.h"

namespace update {

namespace {

namespace reg = platform::registry;

// The file at `relative` below the open folder `dir`, opened without
// following a link at any step; not open (errno set) when it is not a
// regular file there.
platform::FileDescriptor OpenFileIn(int dir, const std::string& relative) {
  OpenFolder folder;
  std::size_t from = 0;
  for (std::size_t slash; (slash = relative.find('/', from)) != std::string::npos; from = slash + 1) {
    folder = OpenFolderAt(folder ? folder->get() : dir, relative.substr(from, slash - from));
    if (!folder) return platform::FileDescriptor();
  }
  platform::OpenedFile opened =
      platform::OpenRegularFileAt(folder ? folder->get() : dir, relative.substr(from), O_RDONLY);
  if (!opened.fd) errno = opened.error;
  return std::move(opened.fd);
}

// The whole of a file below `dir` of at most `limit` bytes; nothing when it
// cannot be read, `tooLarge` set when it is larger.
std::optional<std::string> ReadFileIn(int dir, const std::string& relative, std::size_t limit,
                                      bool* tooLarge = nullptr) {
  const platform::FileDescriptor file = OpenFileIn(dir, relative);
  if (!file) return std::nullopt;
  return platform::ReadAllWithin(file.get(), limit, tooLarge);
}

// The folder of `version` right below the install root: a folder there, or
// a symbolic link there that the site laid (root's, or the install root
// owner's), followed to where it leads, each link on the way only when it
// is the site's too (platform/path_walk.h). A link anyone else made, there
// or on the way, is not followed: `foreignLink` is set then.
OpenFolder VersionFolder(const InstallRoots& roots, const std::string& version, bool& foreignLink) {
  if (OpenFolder folder = roots.FolderOfInstallRoot(version)) return folder;
  if (roots.installRoot().empty()) return nullptr;
  const OpenFolder root = OpenFolderAt(AT_FDCWD, roots.installRoot());
  struct stat rootStat {};
  if (!root || ::fstat(root->get(), &rootStat) != 0) return nullptr;
  platform::PathWalk how;
  how.from = root->get();
  how.alsoFollowed = rootStat.st_uid;
  how.itself = true;
  const platform::WalkedPath walked = platform::WalkPath(version, how);
  if (!walked.folder) {
    foreignLink = walked.othersLink;
    return nullptr;
  }
  const int fd = ::openat(walked.last.fd.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  return std::make_shared<const platform::FileDescriptor>(fd);
}

// Where the store keeps the digest of each version's list as it verified
// when the version was installed: the store is the site's, as the release
// key in it is, and what may write the install root cannot write it.
constexpr char kInstalledListsKey[] = "SOFTWARE\\Tuvak\\Pharmecy\\InstalledLists";

// Whether `list` is the one `version` kept when it was installed.
bool IsInstalledList(const std::string& version, const std::string& list) {
  const std::string digest = ListDigest(list);
  const std::optional<reg::Value> kept = reg::GetValue(reg::Hive::LocalMachine, kInstalledListsKey, version);
  return !digest.empty() && kept && kept->type == reg::kSz && kept->Text() == digest;
}

// The list a version's folder keeps, as far as it vouches for the version:
// read within its bound, signed with the release key as it is now or the
// very list the version kept when it was installed under an earlier one,
// readable and naming the version. Else `whyNot` says what does not hold,
// and `otherVersion` which one it names where that is it.
struct KeptList {
  std::string text;
  std::optional<ReleaseList> listed;
  std::string whyNot;
  std::string otherVersion;
};
KeptList ReadKeptList(int folder, const std::string& version, const std::string& trustedKey) {
  KeptList kept;
  bool tooLarge = false;
  const std::optional<std::string> list = ReadFileIn(folder, kVersionListName, kVersionListLimit, &tooLarge);
  if (tooLarge) {
    kept.whyNot = Ansi(texts::kVersionListTooLarge);
    return kept;
  }
  const std::optional<std::string> signature = ReadFileIn(folder, kVersionListSignatureName, kVersionListSignatureLimit);
  const bool signedNow =
      list && signature &&
      VerifySignature(*list, std::vector<unsigned char>(signature->begin(), signature->end()), trustedKey);
  if (!list || (!signedNow && !IsInstalledList(version, *list))) {
    kept.whyNot = Ansi(texts::kVersionListNotSigned);
    return kept;
  }
  ReleaseList listed;
  try {
    listed = ReadReleaseList(*list);
  } catch (...) {
    kept.whyNot = Ansi(texts::kVersionListUnreadable);
    return kept;
  }
  if (listed.version != version) {
    kept.whyNot = Ansi(texts::kVersionListOtherVersion);
    kept.otherVersion = " " + listed.version;
    return kept;
  }
  kept.text = *list;
  kept.listed = std::move(listed);
  return kept;
}

// What does not hold of the file against the list's entry: nothing when it
// is the one the list names (its size and its digest) and, for a program,
// executable as the release makes it (`byItsBytes`: the list marks none, and
// the file's own bytes say whether it is one) unless it is a library the
// list does not mark, which is loaded and never started; else the text that
// says why.
std::optional<std::string_view> NotAsListed(int dir, const ListEntry& entry, const std::string& name,
                                            bool byItsBytes) {
  const platform::FileDescriptor file = OpenFileIn(dir, name);
  if (!file) return texts::kVersionFileMissing;
  struct stat st {};
  if (::fstat(file.get(), &st) != 0 || std::to_string(st.st_size) != entry.size) return texts::kVersionFileNotAsListed;
  std::string digest;
  if (DescriptorMd5Hex(digest, file.get(), static_cast<int>(st.st_size)) != 0 || digest != entry.md5)
    return texts::kVersionFileNotAsListed;
  constexpr mode_t kRunnable = S_IXUSR | S_IXGRP | S_IXOTH;
  const mode_t mode = byItsBytes && IsProgramByItsBytes(file.get()) ? kProgramMode : PlacedMode(entry);
  if ((st.st_mode & mode & kRunnable) == (mode & kRunnable)) return std::nullopt;
  // A library is loaded, never started: it runs without its execute bit
  // (an update of an earlier build placed it as plain data). A file the
  // list marks is started, whatever its bytes look like (a loader, a
  // program that names no interpreter), and needs it.
  if (!entry.executable && IsLoadedLibraryByItsBytes(file.get())) return std::nullopt;
  return texts::kVersionProgramNotExecutable;
}

std::string DefaultText(const std::optional<reg::Value>& value) {
  if (!value || (value->type != reg::kSz && value->type != reg::kExpandSz)) return std::string();
  return value->Text();
}

// The server of the component's class as `defaultOf` gives the default
// values of the keys of HKEY_CLASSES_ROOT.
std::string ComponentServer(const std::function<std::optional<reg::Value>(const std::string& key)>& defaultOf) {
  const std::string clsid = DefaultText(defaultOf(std::string(support::kComponentProgId) + "\\CLSID"));
  if (clsid.empty()) return std::string();
  return DefaultText(defaultOf("CLSID\\" + clsid + "\\InprocServer32"));
}

}  // namespace

std::string ComponentLibraryOf(const std::string& installDir, const std::string& version) {
  return SimplifyPath(installDir + "/" + version + "/" + support::kComponentLibrary);
}

VersionFiles CheckVersionFiles(const InstallRoots& roots, const std::string& installDir, const std::string& version,
                               const std::string& trustedKey) {
  VersionFiles files;
  const std::string folderPath = SimplifyPath(installDir + "/" + version);
  bool foreignLink = false;
  const OpenFolder folder = IsPlainVersionName(version) ? VersionFolder(roots, version, foreignLink) : nullptr;
  if (!folder) {
    files.notWhole.push_back({Ansi(foreignLink ? texts::kVersionFolderForeignLink : texts::kNoVersionFolder),
                              folderPath});
    return files;
  }
  const std::string listPath = folderPath + "/" + kVersionListName;
  struct stat st {};
  if (::fstatat(folder->get(), kVersionListName, &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT) {
    // Laid by hand: its component is what it has.
    files.registered.push_back(ComponentLibraryOf(installDir, version));
    if (!OpenFileIn(folder->get(), support::kComponentLibrary))
      files.notWhole.push_back({Ansi(texts::kVersionFileMissing), files.registered.back()});
    return files;
  }
  KeptList kept = ReadKeptList(folder->get(), version, trustedKey);
  if (!kept.listed) {
    files.notWhole.push_back({kept.whyNot, listPath + kept.otherVersion});
    return files;
  }
  files.list = std::move(kept.text);
  const ReleaseList& listed = *kept.listed;
  const bool byItsBytes = !MarksPrograms(listed.entries);
  for (const ListEntry& entry : listed.entries) {
    // Started once, or moved into the system folder: not in the folder.
    if (entry.operate == "runprogram" || entry.operate == "movetosystem") continue;
    const std::string name = SimplifyPath(entry.name);
    const std::string path = folderPath + "/" + name;
    if (entry.operate == "register") files.registered.push_back(path);
    if (const std::optional<std::string_view> why = NotAsListed(folder->get(), entry, name, byItsBytes))
      files.notWhole.push_back({Ansi(*why), path});
  }
  return files;
}

std::optional<ReleaseList> KeptSignedList(const InstallRoots& roots, const std::string& version,
                                          const std::string& trustedKey) {
  const OpenFolder folder = IsPlainVersionName(version) ? roots.FolderOfInstallRoot(version) : nullptr;
  if (!folder) return std::nullopt;
  return ReadKeptList(folder->get(), version, trustedKey).listed;
}

bool WasInstalledWhole(const std::string& version) {
  return IsPlainVersionName(version) && reg::GetValue(reg::Hive::LocalMachine, kInstalledListsKey, version).has_value();
}

bool RememberInstalledList(const std::string& version, const std::string& list) {
  if (!IsPlainVersionName(version) || list.empty()) return false;
  if (IsInstalledList(version, list)) return true;
  return reg::SetValue(reg::Hive::LocalMachine, kInstalledListsKey, version, reg::Value::String(ListDigest(list)));
}

void RememberWholeInstalledVersion(const std::string& installDir, const std::string& systemDir,
                                   const std::string& trustedKey) {
  const std::optional<std::string> installed = ReadInstalledVersion();
  if (!installed || !IsPlainVersionName(*installed)) return;
  const VersionFiles files = CheckVersionFiles(InstallRoots(installDir, systemDir), installDir, *installed, trustedKey);
  if (files.notWhole.empty() && !files.list.empty() && WhatTheStoreDoesNotName(installDir, *installed).empty())
    RememberInstalledList(*installed, files.list);
}

std::string ComponentServerIn(const RegistryChanges::HiveState& hive) {
  return ComponentServer([&](const std::string& key) { return RegistryChanges::ValueIn(hive, key, ""); });
}

std::string ComponentServerInStore() {
  return ComponentServer([](const std::string& key) { return reg::GetValue(reg::Hive::ClassesRoot, key, ""); });
}

std::vector<std::string> WhatTheStoreDoesNotName(const std::string& installDir, const std::string& version) {
  std::vector<std::string> wrong;
  const std::optional<std::string> installed = ReadInstalledVersion();
  if (installed != version)
    wrong.push_back("HKLM\\" + InstalledVersionKeys().front() + "\\" + kInstalledVersionValue + " " +
                    installed.value_or("(none)"));
  const std::string server = ComponentServerInStore();
  if (server.empty() || !NamesFile(server, ComponentLibraryOf(installDir, version)))
    wrong.push_back(std::string("HKCR\\") + support::kComponentProgId + " " + (server.empty() ? "(none)" : server));
  return wrong;
}

}  // namespace update
