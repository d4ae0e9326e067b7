#include "update/whole_version.h"

#include <sys/stat.h>

#include <optional>

#include "platform/registry.h"
#include "update/path_helpers.h"
#include "update/registry_changes.h"
#include "update/update_config.h"

namespace update {

namespace {

namespace reg = platform::registry;

constexpr char kServerKey[] = "inprocserver32";  // lower case, as the hive's state keeps it

bool IsServerKey(const std::string& lowerPath) {
  const std::string tail = std::string("\\") + kServerKey;
  return lowerPath == kServerKey ||
         (lowerPath.size() > tail.size() && lowerPath.compare(lowerPath.size() - tail.size(), tail.size(), tail) == 0);
}

bool IsFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::vector<std::string> WhatIsNotOneVersion(const std::string& installRoot) {
  std::vector<std::string> wrong;
  if (installRoot.empty()) return wrong;
  const std::optional<std::string> installed = ReadInstalledVersion();
  const std::string versionFolder =
      installed && IsPlainVersionName(*installed) ? installRoot + "/" + *installed : std::string();
  for (const auto& [id, key] : RegistryChanges::ReadClassesRoot()) {
    if (!IsServerKey(id)) continue;
    const auto server = key.values.find("");
    if (server == key.values.end()) continue;
    const reg::Value& value = server->second.second;
    if (value.type != reg::kSz && value.type != reg::kExpandSz) continue;
    const std::string library = value.Text();
    std::string resolved = ResolvedPath(library);
    if (resolved.empty()) resolved = SimplifyPath(library);
    if (!LiesBelow(resolved, installRoot)) continue;
    if (!versionFolder.empty() && LiesBelow(resolved, versionFolder) && IsFile(resolved)) continue;
    wrong.push_back("HKCR\\" + key.path + "\\ " + library);
  }
  if (!wrong.empty())
    wrong.insert(wrong.begin(), "HKLM\\" + InstalledVersionKeys().front() + "\\" + kInstalledVersionValue + " " +
                                    installed.value_or(std::string()));
  return wrong;
}

}  // namespace update
