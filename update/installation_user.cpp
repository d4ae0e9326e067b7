#include "update/installation_user.h"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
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

// Takes `user`'s rights for the whole process, for good: the groups of its
// account (or `owned`'s group alone, GroupToActWith, without one) and none
// of root's, its group, its user. What it starts then is that user's: the
// process moves to that user's folder and keeps that user's environment
// alone (StartFor), none of root's (its sockets, its display's cookie, its
// temporary folder, its secrets). 0, or the errno of what failed.
int GiveUpRootFor(uid_t user, gid_t owned) {
  const std::optional<Account> account = AccountOf(user);
  const gid_t group = GroupToActWith(user, owned);
  const int groups = account ? ::initgroups(account->name.c_str(), group) : ::setgroups(1, &group);
  if (groups != 0 || ::setresgid(group, group, group) != 0 || ::setresuid(user, user, user) != 0) return errno;
  // Root is not to be had back.
  uid_t real = 0, effective = 0, saved = 0;
  if (::getresuid(&real, &effective, &saved) != 0 || real != user || effective != user || saved != user ||
      ::setresuid(0, 0, 0) == 0)
    return EPERM;
  const platform::StartAs as = StartFor(user, owned, false);
  ::clearenv();
  for (const std::string& entry : *as.environment) {
    const std::size_t equals = entry.find('=');
    ::setenv(entry.substr(0, equals).c_str(), entry.substr(equals + 1).c_str(), 1);
  }
  if (::chdir(as.folder.c_str()) != 0 && ::chdir("/") != 0) return errno;
  return 0;
}

std::string CannotActAs(uid_t user, int error) {
  return Ansi(texts::kCannotActAsWriter) + std::to_string(user) + " : " + std::strerror(error);
}

}  // namespace

PathWriters WritersOfStore() {
  PathWriters writers;
  WalkCountingWriters(platform::registry::StorePath(), writers);
  return writers;
}

PathWriters WritersOfInstallation(const std::string& installDir) {
  PathWriters writers;
  if (!IsUsableInstallRoot(installDir)) return writers;
  const WalkedPath root = WalkCountingWriters(SimplifyPath(installDir), writers);
  struct stat st {};
  // A version's folder may be a link that root or the install root's owner
  // laid (whole_version.h); another's is never followed.
  if (root.object && ::fstat(root.object.get(), &st) == 0 && S_ISDIR(st.st_mode))
    CountEntriesIn(root.object.get(), root.path, st.st_uid, writers);
  return writers;
}

std::string ActAsTheInstallationsUser() {
  if (::geteuid() != 0) return std::string();
  PathWriters writers = WritersOfStore();
  if (writers.Several()) return Lines(Ansi(texts::kSeveralWriters), writers.Said());
  // The store's one writer is who this process is before the store is read.
  const std::optional<uid_t> storeWriter = writers.One();
  if (storeWriter) {
    if (const int error = GiveUpRootFor(*storeWriter, writers.users.at(*storeWriter).group))
      return CannotActAs(*storeWriter, error);
  }
  writers.Merge(WritersOfInstallation(UpdateConfig::Read().installDir));
  if (writers.Several()) return Lines(Ansi(texts::kSeveralWriters), writers.Said());
  // Root's store, another user's installation: as root the run would start
  // and load what that user may change, as that user it could not write the
  // store.
  if (!storeWriter && writers.One()) return Lines(Ansi(texts::kStoreRootsInstallationUsers), writers.Said());
  return std::string();
}

std::string WhyRootMayNotActInProcess(const std::string& installDir) {
  // Without an install root an update places and runs nothing.
  if (::geteuid() != 0 || !IsUsableInstallRoot(installDir)) return std::string();
  PathWriters writers = WritersOfStore();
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
