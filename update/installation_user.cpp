#include "update/installation_user.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/registry.h"
#include "update/install_lock.h"
#include "update/path_helpers.h"
#include "update/update_config.h"
#include "update/update_errors.h"
#include "update/update_journal.h"

namespace update {

namespace {

std::string Lines(std::string text, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) text += "\r\n" + line;
  return text;
}

}  // namespace

platform::PathWriters WritersOfStore() {
  platform::PathWriters writers;
  platform::WalkCountingWriters(platform::registry::StorePath(), writers);
  return writers;
}

platform::PathWriters WritersOfInstallation(const std::string& installDir) {
  platform::PathWriters writers;
  if (!IsUsableInstallRoot(installDir)) return writers;
  const platform::CountedPath root = platform::WalkCountingWriters(SimplifyPath(installDir), writers);
  struct stat st {};
  // A version's folder may be a link that root or the install root's owner
  // laid (whole_version.h); another's is never followed.
  if (root.object && ::fstat(root.object.get(), &st) == 0 && S_ISDIR(st.st_mode))
    platform::CountEntriesIn(root.object.get(), root.path, st.st_uid, writers);
  return writers;
}

std::string CannotActAs(uid_t user, int error) {
  return Ansi(texts::kCannotActAsWriter) + std::to_string(user) + " : " + std::strerror(error);
}

WhoRunsTheUpdate TheInstallationsUser() {
  WhoRunsTheUpdate who;
  if (::geteuid() != 0) return who;
  platform::PathWriters writers = WritersOfStore();
  if (writers.Several()) {
    who.refusal = Lines(Ansi(texts::kSeveralWriters), writers.Said());
    return who;
  }
  // The store's one writer runs the update, from before the store is read;
  // what it finds there it looks at itself.
  if (const std::optional<uid_t> storeWriter = writers.One()) {
    who.as = platform::StartFor(*storeWriter, writers.users.at(*storeWriter).group, true);
    return who;
  }
  writers.Merge(WritersOfInstallation(UpdateConfig::Read().installDir));
  if (writers.Several()) {
    who.refusal = Lines(Ansi(texts::kSeveralWriters), writers.Said());
    return who;
  }
  // Root's store, another user's installation: as root the run would start
  // and load what that user may change, as that user it could not write the
  // store.
  if (writers.One()) who.refusal = Lines(Ansi(texts::kStoreRootsInstallationUsers), writers.Said());
  return who;
}

std::string WhyNotGoOnAsTheInstallationsUser() {
  platform::PathWriters writers = WritersOfStore();
  writers.Merge(WritersOfInstallation(UpdateConfig::Read().installDir));
  if (writers.Several()) return Lines(Ansi(texts::kSeveralWriters), writers.Said());
  return std::string();
}

std::string WhyRootMayNotActInProcess(const std::string& installDir) {
  // Without an install root an update places and runs nothing.
  if (::geteuid() != 0 || !IsUsableInstallRoot(installDir)) return std::string();
  platform::PathWriters writers = WritersOfStore();
  writers.Merge(WritersOfInstallation(installDir));
  if (writers.RootsAlone()) return std::string();
  return Lines(Ansi(texts::kOthersInstallation), writers.Said());
}

bool CutOffRunLeftIn(const std::string& installDir) {
  struct stat st {};
  const std::string note = SimplifyPath(installDir + "/" + kInstallLockFolder + "/" + kRunningProgramNote);
  const std::string earlierNote = SimplifyPath(installDir + "/" + kRunningProgramNote);
  return ::lstat(UpdateJournal::PathFor(installDir).c_str(), &st) == 0 || ::lstat(note.c_str(), &st) == 0 ||
         ::lstat(earlierNote.c_str(), &st) == 0;
}

}  // namespace update
