#include "update/update_flows.h"

#include <optional>

#include "update/install_lock.h"
#include "update/installation.h"
#include "update/path_helpers.h"
#include "update/release_check.h"
#include "update/update_config.h"
#include "update/update_errors.h"

namespace update {

namespace {

// Without "强制升级" only a release newer than the installed version is
// installed: a service that is not the site's, or a stale one, may serve
// an older signed release.
void RequireNewerRelease(const std::string& release, const std::string& installed) {
  if (!IsVersion(installed)) Fail(Ansi(texts::kInstalledNoVersion) + installed + "'");
  if (!IsNewerVersion(release, installed))
    Fail(Ansi(texts::kNotNewer) + release + Ansi(texts::kNotNewerInstalled) + installed);
}

// A failed run puts back what it changed; what it could not, it names.
std::string PutBack(UpdateContext& context) {
  std::vector<std::string> left = context.placed.Undo();
  for (std::string& entry : context.registry.Undo()) left.push_back(std::move(entry));
  if (left.empty()) return std::string();
  std::string text = Ansi(texts::kNotAllPutBack);
  for (const std::string& entry : left) text += "\r\n" + entry;
  return text;
}

}  // namespace

int RunClientUpdate(UpdateContext& context, const std::string& clientVersion, int force,
                    const std::string& installRoot, std::string& message) {
  int result = -1;
  std::optional<InstallLock> lock;
  try {
    context.clientVersion = clientVersion;
    std::string fileList, signedList;
    const int needUpdate = CallCheckUpdate(context, clientVersion, fileList, &signedList);
    if (needUpdate == 0 && force == 0) return 0;
    if (fileList.empty()) Fail(Ansi(texts::kEmptyFileList));
    // Both become paths of files that will be run: the root must be a
    // configured absolute folder and the version one plain name inside it.
    if (!IsUsableInstallRoot(installRoot)) Fail(Ansi(texts::kBadInstallRoot) + installRoot);
    if (!IsPlainVersionName(context.newVersion)) Fail(Ansi(texts::kBadVersionName) + context.newVersion);
    // One run at a time on the installation. The installed version is read
    // again under the lock: a run that came while another installed this
    // release (or a newer one) has nothing to do.
    lock.emplace(installRoot, kInstallLockWait);
    if (force == 0) {
      const std::optional<std::string> now = ReadInstalledVersion();
      if (now && *now != clientVersion && IsVersion(*now) && !IsNewerVersion(context.newVersion, *now)) return 0;
    }
    const std::vector<ListEntry> entries = CheckReleaseList(context, fileList, signedList);
    if (force == 0) RequireNewerRelease(context.newVersion, clientVersion);
    context.installRoot = SimplifyPath(installRoot);
    context.versionDir = SimplifyPath(installRoot + "/" + context.newVersion);
    context.upgradeDir = SimplifyPath(installRoot + "/Upgrade");
    DownloadAllFiles(context, entries);
    ProcessAllFiles(context, entries);
    result = 1;
  } catch (...) {
    message = StagedText(context.kind.texts.updateFlow);
    // Nothing of a failed run stays: the installed version is unchanged,
    // unless something could not be put back.
    const std::string left = PutBack(context);
    if (!left.empty()) {
      result = -2;
      message += "\r\n" + left;
    }
  }
  context.placed.Keep();
  context.registry.Keep();
  return result;
}

int RunVersionCheck(UpdateContext& context, const std::string& clientVersion, std::string& newVersion,
                    std::string& message) {
  try {
    context.clientVersion = clientVersion;
    std::string fileList;
    const int needUpdate = CallCheckUpdate(context, clientVersion, fileList);
    newVersion = context.newVersion;
    // A newer version exists only when the update would take it.
    return needUpdate != 0 && !IsNewerVersion(context.newVersion, clientVersion) ? 0 : needUpdate;
  } catch (...) {
    message = StagedText(context.kind.texts.checkFlow);
  }
  return -1;
}

}  // namespace update
