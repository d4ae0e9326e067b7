/*
 * Finds which accounts could change what a path leads to. WalkCountingWriters goes down from "/"
 * one step at a time, each opened in the folder before it, and follows links itself, so that the
 * folders and links on the way are counted as well as the end. Count notes owners and open access
 * in a PathWriters, Unseen what could not be looked at, and Said turns both into lines of text.
 * AccountOf and GroupToActWith answer who a user number is and which group goes with it.
 */
#include "update/path_writers.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <deque>

#include "platform/folder_names.h"
#include "platform/paths.h"
#include "update/update_errors.h"

namespace update {

namespace {

// As the kernel follows links: more on one walk is a loop.
constexpr int kMostLinks = 40;

std::string Joined(const std::string& folder, const std::string& name) {
  return folder == "/" ? folder + name : folder + "/" + name;
}

// An unknown user still gets its number: "name(1001)" becomes "(1001)".
std::string UserName(uid_t user) {
  const std::optional<Account> account = AccountOf(user);
  return (account ? account->name : std::string()) + "(" + std::to_string(user) + ")";
}

std::string GroupName(gid_t group) {
  struct group entry {};
  struct group* found = nullptr;
  char buffer[16384];
  const std::string number = "(" + std::to_string(group) + ")";
  if (::getgrgid_r(group, &entry, buffer, sizeof buffer, &found) != 0 || !found) return number;
  return found->gr_name + number;
}

// One step of a walk: its owner, and who else its access lets change it.
void Count(const struct stat& st, const std::string& path, PathWriters& writers) {
  // Root is left out, so a path that is root's throughout adds no user.
  if (st.st_uid != 0) writers.users.emplace(st.st_uid, PathWriters::Owner{st.st_gid, path});
  // A link's own access means nothing: it is replaced, never written.
  if (S_ISLNK(st.st_mode)) return;
  // In a sticky folder (mode 1777, say) others may add names but not replace those of another
  // owner; its own owner is counted above.
  if (S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)) return;
  if (st.st_mode & S_IWOTH) {
    writers.open.push_back(Ansi(texts::kWriterEveryone) + path);
  } else if (st.st_mode & S_IWGRP) {
    writers.open.push_back(Ansi(texts::kWriterGroup) + GroupName(st.st_gid) + Ansi(texts::kWriterGroupWrites) + path);
  }
}

void Unseen(const std::string& path, int error, PathWriters& writers) {
  writers.unseen.push_back(Ansi(texts::kWriterUnseen) + path + " : " + std::strerror(error));
}

// The steps of a path, in order.
std::deque<std::string> StepsOf(const std::string& path) {
  std::deque<std::string> steps;
  // Empty steps and "." drop out, so "a//b/./" gives a, b. A ".." is kept: where it leads is known
  // only once the links before it are followed.
  for (std::size_t from = 0; from <= path.size();) {
    const std::size_t slash = path.find('/', from);
    const std::size_t end = slash == std::string::npos ? path.size() : slash;
    const std::string step = path.substr(from, end - from);
    if (!step.empty() && step != ".") steps.push_back(step);
    from = end + 1;
  }
  return steps;
}

}  // namespace

// Nothing for several users and for none alike.
std::optional<uid_t> PathWriters::One() const {
  if (Several() || users.empty()) return std::nullopt;
  return users.begin()->first;
}

void PathWriters::Merge(const PathWriters& other) {
  users.insert(other.users.begin(), other.users.end());
  open.insert(open.end(), other.open.begin(), other.open.end());
  unseen.insert(unseen.end(), other.unseen.begin(), other.unseen.end());
}

std::vector<std::string> PathWriters::Said() const {
  std::vector<std::string> said;
  for (const auto& [user, owner] : users)
    said.push_back(Ansi(texts::kWriterUser) + UserName(user) + Ansi(texts::kWriterUserWrites) + owner.path);
  said.insert(said.end(), open.begin(), open.end());
  said.insert(said.end(), unseen.begin(), unseen.end());
  return said;
}

// Adds to `writers` without clearing it; what was counted before a failed step stays there. The
// object is set only when the whole path was walked.
WalkedPath WalkCountingWriters(const std::string& path, PathWriters& writers) {
  WalkedPath walked;
  std::string start = "/";
  if (path.empty() || path[0] != '/') {
    char here[PATH_MAX];
    if (!::getcwd(here, sizeof here)) {
      Unseen(path, errno, writers);
      return walked;
    }
    start = here;
  }
  std::deque<std::string> steps = StepsOf(start + "/" + path);
  // O_PATH needs no read access to the folder itself.
  platform::FileDescriptor folder(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  std::string at = "/";
  struct stat st {};
  if (!folder || ::fstat(folder.get(), &st) != 0) {
    Unseen(at, errno, writers);
    return walked;
  }
  Count(st, at, writers);
  int links = 0;
  while (!steps.empty()) {
    const std::string step = steps.front();
    steps.pop_front();
    // With O_PATH, O_NOFOLLOW opens a link itself instead of failing, so the fstat and readlinkat
    // below see the same object even if its name is replaced meanwhile.
    platform::FileDescriptor next(::openat(folder.get(), step.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    // `at` holds no link names, as a link's steps take its place, so cutting off the last name
    // agrees with the ".." the kernel opens.
    const std::string nextPath = step == ".." ? platform::FolderOf(at) : Joined(at, step);
    if (!next) {
      if (errno == ENOENT) {
        walked.missing = true;
      } else {
        Unseen(nextPath, errno, writers);
      }
      return walked;
    }
    if (::fstat(next.get(), &st) != 0) {
      Unseen(nextPath, errno, writers);
      return walked;
    }
    Count(st, nextPath, writers);
    if (S_ISLNK(st.st_mode)) {
      // The link is followed here, from the folder that holds it (or from
      // "/"), step by step as any other path.
      char target[PATH_MAX];
      const ssize_t length = ::readlinkat(next.get(), "", target, sizeof target);
      // A target that fills the buffer may have been cut short, so it is refused.
      if (++links > kMostLinks || length <= 0 || static_cast<std::size_t>(length) >= sizeof target) {
        Unseen(nextPath, links > kMostLinks ? ELOOP : length < 0 ? errno : ENAMETOOLONG, writers);
        return walked;
      }
      const std::string to(target, static_cast<std::size_t>(length));
      std::deque<std::string> more = StepsOf(to);
      // The target's steps go before those left: at /a/l/x with l leading to b/c, the steps become
      // b, c, x, taken from /a.
      steps.insert(steps.begin(), more.begin(), more.end());
      if (to[0] == '/') {
        folder = platform::FileDescriptor(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
        at = "/";
        if (!folder) {
          Unseen(at, errno, writers);
          return walked;
        }
      }
      continue;
    }
    // After a final "..", the folder is the one below: /a/b/.. gives folder /a/b, name ".." and
    // path /a.
    if (steps.empty()) {
      walked.object = std::move(next);
      walked.folder = std::move(folder);
      walked.name = step;
      walked.path = nextPath;
      return walked;
    }
    if (!S_ISDIR(st.st_mode)) {
      Unseen(nextPath, ENOTDIR, writers);
      return walked;
    }
    folder = std::move(next);
    at = nextPath;
  }
  // The path was "/" itself (or led there).
  walked.object = platform::FileDescriptor(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  walked.folder = platform::FileDescriptor(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  walked.name = ".";
  walked.path = "/";
  return walked;
}

void CountFilesIn(int folder, const std::string& folderPath, PathWriters& writers) {
  const std::optional<std::set<std::string>> names = platform::NamesInFolder(folder);
  if (!names) {
    Unseen(folderPath, errno, writers);
    return;
  }
  for (const std::string& name : *names) {
    struct stat st {};
    // Looks one level deep; links, folders and names gone since the listing are passed over.
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    Count(st, Joined(folderPath, name), writers);
  }
}

std::optional<Account> AccountOf(uid_t user) {
  struct passwd entry {};
  struct passwd* found = nullptr;
  char buffer[16384];
  if (::getpwuid_r(user, &entry, buffer, sizeof buffer, &found) != 0 || !found) return std::nullopt;
  return Account{found->pw_name, found->pw_gid, found->pw_dir};
}

// The account's own group comes first. Without an account, user 1001 gets `owned`, but 1001 when
// that is root's group 0.
gid_t GroupToActWith(uid_t user, gid_t owned) {
  if (const std::optional<Account> account = AccountOf(user)) return account->group;
  return owned != 0 ? owned : static_cast<gid_t>(user);
}

}  // namespace update
