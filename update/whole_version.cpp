#include "update/whole_version.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/regular_file.h"
#include "support/component_identity.h"
#include "update/path_helpers.h"
#include "update/release_check.h"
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
  platform::FileDescriptor file(
      ::openat(folder ? folder->get() : dir, relative.substr(from).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st {};
  if (file && (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode))) {
    errno = EINVAL;
    return platform::FileDescriptor();
  }
  return file;
}

// The whole of a file below `dir`; nothing when it cannot be read.
std::optional<std::string> ReadFileIn(int dir, const std::string& relative) {
  const platform::FileDescriptor file = OpenFileIn(dir, relative);
  std::string content;
  if (!file || !platform::ReadAll(file.get(), content)) return std::nullopt;
  return content;
}

// Whether the file is the one the list names: its size and its digest.
bool IsAsListed(int dir, const ListEntry& entry, const std::string& name) {
  const platform::FileDescriptor file = OpenFileIn(dir, name);
  struct stat st {};
  if (!file || ::fstat(file.get(), &st) != 0 || std::to_string(st.st_size) != entry.size) return false;
  std::string digest;
  return DescriptorMd5Hex(digest, file.get(), static_cast<int>(st.st_size)) == 0 && digest == entry.md5;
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
  const OpenFolder folder = IsPlainVersionName(version) ? roots.FolderOfInstallRoot(version) : nullptr;
  if (!folder) {
    files.notWhole.push_back(Ansi(texts::kNoVersionFolder) + folderPath);
    return files;
  }
  const std::string listPath = folderPath + "/" + kVersionListName;
  struct stat st {};
  if (::fstatat(folder->get(), kVersionListName, &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT) {
    // Laid by hand: its component is what it has.
    files.registered.push_back(ComponentLibraryOf(installDir, version));
    if (!OpenFileIn(folder->get(), support::kComponentLibrary))
      files.notWhole.push_back(Ansi(texts::kVersionFileMissing) + files.registered.back());
    return files;
  }
  const std::optional<std::string> list = ReadFileIn(folder->get(), kVersionListName);
  const std::optional<std::string> signature = ReadFileIn(folder->get(), kVersionListSignatureName);
  if (!list || !signature ||
      !VerifySignature(*list, std::vector<unsigned char>(signature->begin(), signature->end()), trustedKey)) {
    files.notWhole.push_back(Ansi(texts::kVersionListNotSigned) + listPath);
    return files;
  }
  ReleaseList listed;
  try {
    listed = ReadReleaseList(*list);
  } catch (...) {
    files.notWhole.push_back(Ansi(texts::kVersionListUnreadable) + listPath);
    return files;
  }
  if (listed.version != version) {
    files.notWhole.push_back(Ansi(texts::kVersionListOtherVersion) + listPath + " " + listed.version);
    return files;
  }
  for (const ListEntry& entry : listed.entries) {
    // Started once, or moved into the system folder: not in the folder.
    if (entry.operate == "runprogram" || entry.operate == "movetosystem") continue;
    const std::string name = SimplifyPath(entry.name);
    const std::string path = folderPath + "/" + name;
    if (entry.operate == "register") files.registered.push_back(path);
    if (IsAsListed(folder->get(), entry, name)) continue;
    const bool there = static_cast<bool>(OpenFileIn(folder->get(), name));
    files.notWhole.push_back(Ansi(there ? texts::kVersionFileNotAsListed : texts::kVersionFileMissing) + path);
  }
  return files;
}

std::optional<ReleaseList> KeptSignedList(const InstallRoots& roots, const std::string& version,
                                          const std::string& trustedKey) {
  const OpenFolder folder = IsPlainVersionName(version) ? roots.FolderOfInstallRoot(version) : nullptr;
  if (!folder) return std::nullopt;
  const std::optional<std::string> list = ReadFileIn(folder->get(), kVersionListName);
  const std::optional<std::string> signature = ReadFileIn(folder->get(), kVersionListSignatureName);
  if (!list || !signature ||
      !VerifySignature(*list, std::vector<unsigned char>(signature->begin(), signature->end()), trustedKey))
    return std::nullopt;
  try {
    ReleaseList listed = ReadReleaseList(*list);
    if (listed.version == version) return listed;
  } catch (...) {
  }
  return std::nullopt;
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
