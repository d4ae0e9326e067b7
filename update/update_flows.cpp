#include "update/update_flows.h"

#include "update/installation.h"
#include "update/path_helpers.h"
#include "update/update_errors.h"

namespace update {

int RunClientUpdate(UpdateContext& context, const std::string& clientVersion, int force,
                    const std::string& installRoot, std::string& message) {
  int result = -1;
  try {
    context.clientVersion = clientVersion;
    std::string fileList;
    const int needUpdate = CallCheckUpdate(context, clientVersion, fileList);
    if (needUpdate == 0 && force == 0) return 0;
    if (fileList.empty()) Fail(Ansi(texts::kEmptyFileList));
    // Both become paths of files that will be run: the root must be a
    // configured absolute folder and the version one plain name inside it.
    if (!IsUsableInstallRoot(installRoot)) Fail(Ansi(texts::kBadInstallRoot) + installRoot);
    if (!IsPlainVersionName(context.newVersion)) Fail(Ansi(texts::kBadVersionName) + context.newVersion);
    context.versionDir = SimplifyPath(installRoot + "/" + context.newVersion);
    context.upgradeDir = SimplifyPath(installRoot + "/Upgrade");
    DownloadAllFiles(context, fileList);
    result = -2;
    ProcessAllFiles(context, fileList);
    return 1;
  } catch (...) {
    message = StagedText(context.kind.texts.updateFlow);
  }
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
