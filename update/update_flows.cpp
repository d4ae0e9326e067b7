#include "update/update_flows.h"

#include "update/installation.h"
#include "update/path_helpers.h"
#include "update/release_check.h"
#include "update/update_errors.h"

namespace update {

int RunClientUpdate(UpdateContext& context, const std::string& clientVersion, int force,
                    const std::string& installRoot, std::string& message) {
  int result = -1;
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
    const std::vector<ListEntry> entries = CheckReleaseList(context, fileList, signedList);
    // A service that is not the site's, or a stale one, may serve an older
    // signed release: only the operator's forced update installs one.
    if (force == 0 && CompareVersions(context.newVersion, clientVersion).value_or(0) <= 0)
      Fail(Ansi(texts::kNotNewer) + context.newVersion + Ansi(texts::kNotNewerInstalled) + clientVersion);
    context.versionDir = SimplifyPath(installRoot + "/" + context.newVersion);
    context.upgradeDir = SimplifyPath(installRoot + "/Upgrade");
    DownloadAllFiles(context, entries);
    result = -2;
    ProcessAllFiles(context, entries);
    result = 1;
  } catch (...) {
    message = StagedText(context.kind.texts.updateFlow);
    // The installed version is unchanged only when nothing of the run
    // stays; a run that failed while registering or starting keeps what it
    // placed (and says the installation is incomplete).
    if (result == -1) context.placed.Undo();
  }
  context.placed.Keep();
  return result;
}

int RunVersionCheck(UpdateContext& context, const std::string& clientVersion, std::string& newVersion,
                    std::string& message) {
  try {
    context.clientVersion = clientVersion;
    std::string fileList;
    const int needUpdate = CallCheckUpdate(context, clientVersion, fileList);
    newVersion = context.newVersion;
    return needUpdate;
  } catch (...) {
    message = StagedText(context.kind.texts.checkFlow);
  }
  return -1;
}

}  // namespace update
