#include "update/update_flows.h"

#include <cerrno>
#include <cstring>
#include <optional>

#include "update/cut_off_run.h"
#include "update/forced_run_note.h"
#include "update/install_lock.h"
#include "update/installation.h"
#include "update/path_helpers.h"
#include "update/release_check.h"
#include "update/release_programs.h"
#include "update/update_config.h"
#include "update/update_errors.h"
#include "update/whole_version.h"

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

}  // namespace

int BeginClientUpdate(const UpdateKind& kind, const std::string& installRoot, const std::string& systemDir,
                      const std::string& trustedKey, std::optional<InstallLock>& lock, std::string& clientVersion,
                      std::string& message, bool* settled) {
  if (!IsUsableInstallRoot(installRoot) || !IsDirectory(installRoot)) return 0;
  bool settling = false;
  try {
    lock.emplace(installRoot, kInstallLockWait);
    settling = true;
    // The version that is installed once it is settled is the one to update.
    const CutOffRun run = SettleCutOffRun(installRoot, systemDir, trustedKey);
    if (run != CutOffRun::None) {
      // Only its leftovers went where the store named the run's version whole.
      if (settled) *settled = run != CutOffRun::Finished;
      if (const std::optional<std::string> now = ReadInstalledVersion()) clientVersion = *now;
    }
    return 0;
  } catch (const UnchangedFailure&) {
    // Refused before anything was changed: the installation is as it was.
    message = StagedText(kind.texts.updateFlow);
    return -1;
  } catch (...) {
    // A run cut off before this one that could not be settled leaves the
    // installation as it found it, which may be incomplete.
    message = StagedText(kind.texts.updateFlow);
    return settling ? -2 : -1;
  }
}

int RunClientUpdate(UpdateContext& context, const std::string& clientVersion, int force,
                    const std::string& installRoot, std::optional<InstallLock>& lock, std::string& message) {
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
    // An install root that is no folder fails here.
    if (!lock) lock.emplace(installRoot, kInstallLockWait);
    // The installed version is read again under the lock: a run that came
    // while another installed this release (or a newer one) has nothing to
    // do.
    if (force == 0) {
      const std::optional<std::string> now = ReadInstalledVersion();
      if (now && *now != clientVersion && IsVersion(*now) && !IsNewerVersion(context.newVersion, *now)) return 0;
    }
    const std::vector<ListEntry> entries = CheckReleaseList(context, signedList);
    if (force == 0) RequireNewerRelease(context.newVersion, clientVersion);
    context.installRoot = SimplifyPath(installRoot);
    context.versionDir = SimplifyPath(installRoot + "/" + context.newVersion);
    context.upgradeDir = SimplifyPath(installRoot + "/" + kUpgradeFolder);
    // From here on every change is written down before it is made.
    context.journal = std::make_unique<UpdateJournal>(installRoot);
    context.placed.RecordInto(*context.journal);
    context.registry.RecordInto(*context.journal);
    // A list made before the release tools marked the programs: its
    // programs are placed executable all the same, as its release makes
    // them, or a forced update of the installed version would leave its
    // upgrader unable to run.
    if (!MarksPrograms(entries)) context.placed.PlaceProgramsByTheirBytes();
    // A forced run of an older release says so before it changes anything:
    // a repair refuses an older version's folder unless its record says so.
    if (force != 0) {
      const std::string installed = ReadInstalledVersion().value_or(std::string());
      if (IsNewerVersion(installed, context.newVersion))
        context.journal->Append(ForcedRunRecord({context.newVersion, installed}));
    }
    context.installLock = lock->fd();
    DownloadAllFiles(context, entries);
    ProcessAllFiles(context, entries);
    // Installed whole: its list stays whole across a change of release key.
    RememberInstalledList(context.newVersion, context.signedList);
    // Whole: its record goes, then the files it kept aside.
    if (!context.journal->Remove())
      Fail(Ansi(texts::kCannotKeepUndoRecord) + context.journal->path() + " : " + std::strerror(errno));
    context.placed.Keep();
    result = 1;
  } catch (...) {
    message = StagedText(context.kind.texts.updateFlow);
    // Nothing of a failed run stays: the installed version is unchanged,
    // unless something could not be put back.
    const std::string left = TakeBack(context.placed, context.registry);
    if (!left.empty()) {
      message += "\r\n" + left;
      result = -2;
    } else if (context.journal) {
      // Taken back whole: the run is over.
      context.journal->Remove();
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
