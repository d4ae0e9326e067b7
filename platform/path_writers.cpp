#include "platform/path_writers.h"

#include <endian.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <string_view>

#include "platform/codepage.h"
#include "platform/folder_names.h"
#include "platform/paths.h"

namespace platform {

namespace {

// Who may write, each followed by the path that lets them: a user (its
// name and number), a group, every user; a step that could not be looked
// at. Said in code page 936, as the messages that list them are.
constexpr std::string_view kWriterUser = u8"用户";
constexpr std::string_view kWriterUserWrites = u8"可写入:";
constexpr std::string_view kWriterGroup = u8"组";
constexpr std::string_view kWriterGroupWrites = u8"的成员可写入:";
constexpr std::string_view kWriterEveryone = u8"所有用户可写入:";
constexpr std::string_view kWriterUnseen = u8"无法查看:";

std::string Ansi(std::string_view utf8) { return Utf8ToAnsi(utf8); }

// As the kernel follows links: more on one walk is a loop.
constexpr int kMostLinks = 40;

std::string Joined(const std::string& folder, const std::string& name) {
  return folder == "/" ? folder + name : folder + "/" + name;
}

std::string UserName(uid_t user) {
  const std::optional<Account> account = AccountOf(user);
  return (account ? account->name : std::string()) + "(" + std::to_string(user) + ")";
}

// The entry of a group in the system's group database, with the buffer it
// points into; nothing for a group without one.
struct GroupEntry {
  struct group entry {};
  std::vector<char> buffer;
};
std::optional<GroupEntry> GroupOf(gid_t group) {
  GroupEntry found;
  for (std::size_t size = 16384; size <= (1u << 24); size *= 4) {
    found.buffer.assign(size, '\0');
    struct group* result = nullptr;
    const int error = ::getgrgid_r(group, &found.entry, found.buffer.data(), found.buffer.size(), &result);
    if (error == ERANGE) continue;
    if (error != 0 || !result) return std::nullopt;
    return found;
  }
  return std::nullopt;
}

std::string GroupName(gid_t group) {
  const std::optional<GroupEntry> found = GroupOf(group);
  return (found ? std::string(found->entry.gr_name) : std::string()) + "(" + std::to_string(group) + ")";
}

// Whether nobody but root is in `group`: it has an entry, every member it
// names is root, and no account but root's has it as its own group. A
// group without an entry may have anyone in it.
bool OnlyRootIn(gid_t group) {
  const std::optional<GroupEntry> found = GroupOf(group);
  if (!found) return false;
  for (char** member = found->entry.gr_mem; member && *member; ++member) {
    const std::optional<uid_t> user = [&]() -> std::optional<uid_t> {
      struct passwd entry {};
      struct passwd* result = nullptr;
      char buffer[16384];
      if (::getpwnam_r(*member, &entry, buffer, sizeof buffer, &result) != 0 || !result) return std::nullopt;
      return result->pw_uid;
    }();
    if (user != 0) return false;
  }
  // The accounts are gone through one at a time; another walk of them in
  // this process would share their position.
  static std::mutex walking;
  const std::lock_guard<std::mutex> lock(walking);
  ::setpwent();
  bool others = false;
  for (;;) {
    struct passwd entry {};
    struct passwd* result = nullptr;
    char buffer[16384];
    if (::getpwent_r(&entry, buffer, sizeof buffer, &result) != 0 || !result) break;
    if (result->pw_gid == group && result->pw_uid != 0) {
      others = true;
      break;
    }
  }
  ::endpwent();
  return !others;
}

void Open(std::string said, PathWriters& writers) {
  if (std::find(writers.open.begin(), writers.open.end(), said) == writers.open.end())
    writers.open.push_back(std::move(said));
}

void GroupMayWrite(gid_t group, const std::string& path, PathWriters& writers) {
  if (OnlyRootIn(group)) {
    writers.rootsGroup = true;
    return;
  }
  Open(Ansi(kWriterGroup) + GroupName(group) + Ansi(kWriterGroupWrites) + path, writers);
}

// The entries of an access list (system.posix_acl_access) that let
// someone write: the users and groups it names, and the file's own group.
struct AccessList {
  enum class Is { None, Listed, Unreadable } is = Is::None;  // None: no list beyond the mode
  int error = 0;  // Unreadable: why
  std::vector<uid_t> users;
  std::vector<gid_t> groups;
  bool group = false;  // the file's own group
};
AccessList AccessListOf(int object) {
  AccessList list;
  list.is = AccessList::Is::Unreadable;
  // The kernel's form: a version, then entries of a tag, the access and an
  // id, each little-endian.
  constexpr std::uint32_t kVersion = 2;
  constexpr std::uint16_t kUser = 0x02, kGroupObject = 0x04, kGroup = 0x08, kMask = 0x10, kWrite = 0x02;
  const std::string path = PathOfDescriptor(object);
  unsigned char bytes[4 + 8 * 256];
  const ssize_t length = ::getxattr(path.c_str(), "system.posix_acl_access", bytes, sizeof bytes);
  if (length < 0 && (errno == ENODATA || errno == ENOTSUP)) {
    list.is = AccessList::Is::None;
    return list;
  }
  list.error = length < 0 ? errno : EINVAL;
  if (length < 4 || (length - 4) % 8 != 0) return list;
  std::uint32_t version = 0;
  std::memcpy(&version, bytes, 4);
  if (le32toh(version) != kVersion) return list;
  std::uint16_t mask = 0x07;
  bool masked = false;
  std::vector<std::pair<std::uint16_t, std::pair<std::uint16_t, std::uint32_t>>> entries;
  for (ssize_t at = 4; at < length; at += 8) {
    std::uint16_t tag = 0, access = 0;
    std::uint32_t id = 0;
    std::memcpy(&tag, bytes + at, 2);
    std::memcpy(&access, bytes + at + 2, 2);
    std::memcpy(&id, bytes + at + 4, 4);
    tag = le16toh(tag);
    access = le16toh(access);
    if (tag == kMask) {
      mask = access;
      masked = true;
    }
    entries.push_back({tag, {access, le32toh(id)}});
  }
  // Without a mask it holds only what the mode says.
  list.is = masked ? AccessList::Is::Listed : AccessList::Is::None;
  for (const auto& [tag, entry] : entries) {
    if (!masked || !(entry.first & mask & kWrite)) continue;
    if (tag == kUser) list.users.push_back(static_cast<uid_t>(entry.second));
    if (tag == kGroup) list.groups.push_back(static_cast<gid_t>(entry.second));
    if (tag == kGroupObject) list.group = true;
  }
  return list;
}

void Unseen(const std::string& path, int error, PathWriters& writers) {
  writers.unseen.push_back(Ansi(kWriterUnseen) + path + " : " + std::strerror(error));
}

// One step of a walk (`object` open on it; -1 will do where no group may
// write it): its owner, and who else its access lets change it. `making`:
// a step below it is not there, and whoever may write it may make that
// step, its sticky bit or not.
void Count(const struct stat& st, int object, const std::string& path, PathWriters& writers, bool making = false) {
  if (st.st_uid != 0) writers.users.emplace(st.st_uid, PathWriters::Owner{st.st_gid, path});
  // A link's own access means nothing: it is replaced, never written.
  if (S_ISLNK(st.st_mode)) return;
  if (S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) && !making) return;
  if (st.st_mode & S_IWOTH) {
    Open(Ansi(kWriterEveryone) + path, writers);
    return;
  }
  // With an access list the group's bits are its mask: nobody it names
  // writes without them.
  if (!(st.st_mode & S_IWGRP)) return;
  const AccessList list = AccessListOf(object);
  if (list.is == AccessList::Is::Unreadable) {
    Unseen(path, list.error, writers);
    return;
  }
  if (list.is == AccessList::Is::None) {
    GroupMayWrite(st.st_gid, path, writers);
    return;
  }
  for (const uid_t user : list.users)
    if (user != 0) writers.users.emplace(user, PathWriters::Owner{st.st_gid, path});
  if (list.group) GroupMayWrite(st.st_gid, path, writers);
  for (const gid_t group : list.groups) GroupMayWrite(group, path, writers);
}

// The steps of a path, in order.
std::deque<std::string> StepsOf(const std::string& path) {
  std::deque<std::string> steps;
  for (std::size_t from = 0; from <= path.size();) {
    const std::size_t slash = path.find('/', from);
    const std::size_t end = slash == std::string::npos ? path.size() : slash;
    const std::string step = path.substr(from, end - from);
    if (!step.empty() && step != ".") steps.push_back(step);
    from = end + 1;
  }
  return steps;
}

// The walk of `steps` from the open folder `folder` at `at`, whose writers
// are counted already. With `linksOf`, a link that neither root nor that
// user laid is not followed, as those who rely on the count never follow
// it: the walk ends there, and the link counts nothing.
CountedPath Walk(FileDescriptor folder, std::string at, std::deque<std::string> steps,
                PathWriters& writers, std::optional<uid_t> linksOf = std::nullopt) {
  CountedPath walked;
  int links = 0;
  while (!steps.empty()) {
    const std::string step = steps.front();
    steps.pop_front();
    walked.looked.emplace_back(at, step);
    FileDescriptor next(::openat(folder.get(), step.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    const std::string nextPath = step == ".." ? FolderOf(at) : Joined(at, step);
    struct stat st {};
    if (!next) {
      if (errno != ENOENT) {
        Unseen(nextPath, errno, writers);
        return walked;
      }
      walked.missing = true;
      // Whoever may write a sticky folder may make the step first.
      if (::fstat(folder.get(), &st) != 0) {
        Unseen(at, errno, writers);
      } else if (S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)) {
        Count(st, folder.get(), at, writers, true);
      }
      return walked;
    }
    if (::fstat(next.get(), &st) != 0) {
      Unseen(nextPath, errno, writers);
      return walked;
    }
    if (S_ISLNK(st.st_mode) && linksOf && st.st_uid != 0 && st.st_uid != *linksOf) return walked;
    Count(st, next.get(), nextPath, writers);
    if (S_ISLNK(st.st_mode)) {
      // The link is followed here, from the folder that holds it (or from
      // "/"), step by step as any other path.
      char target[PATH_MAX];
      const ssize_t length = ::readlinkat(next.get(), "", target, sizeof target);
      if (++links > kMostLinks || length <= 0 || static_cast<std::size_t>(length) >= sizeof target) {
        Unseen(nextPath, links > kMostLinks ? ELOOP : length < 0 ? errno : ENAMETOOLONG, writers);
        return walked;
      }
      const std::string to(target, static_cast<std::size_t>(length));
      std::deque<std::string> more = StepsOf(to);
      steps.insert(steps.begin(), more.begin(), more.end());
      if (to[0] == '/') {
        folder = FileDescriptor(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
        at = "/";
        if (!folder) {
          Unseen(at, errno, writers);
          return walked;
        }
      }
      continue;
    }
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
  walked.object = FileDescriptor(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  walked.folder = FileDescriptor(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  walked.name = ".";
  walked.path = "/";
  return walked;
}

}  // namespace

std::optional<uid_t> PathWriters::One() const {
  if (Several() || users.empty()) return std::nullopt;
  return users.begin()->first;
}

void PathWriters::Merge(const PathWriters& other) {
  users.insert(other.users.begin(), other.users.end());
  for (const std::string& said : other.open) Open(said, *this);
  unseen.insert(unseen.end(), other.unseen.begin(), other.unseen.end());
  rootsGroup = rootsGroup || other.rootsGroup;
}

std::vector<std::string> PathWriters::Said() const {
  std::vector<std::string> said;
  for (const auto& [user, owner] : users)
    said.push_back(Ansi(kWriterUser) + UserName(user) + Ansi(kWriterUserWrites) +
                   owner.path);
  said.insert(said.end(), open.begin(), open.end());
  said.insert(said.end(), unseen.begin(), unseen.end());
  return said;
}

CountedPath WalkCountingWriters(const std::string& path, PathWriters& writers) {
  std::string start = "/";
  if (path.empty() || path[0] != '/') {
    char here[PATH_MAX];
    if (!::getcwd(here, sizeof here)) {
      Unseen(path, errno, writers);
      return CountedPath{};
    }
    start = here;
  }
  FileDescriptor root(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  struct stat st {};
  if (!root || ::fstat(root.get(), &st) != 0) {
    Unseen("/", errno, writers);
    return CountedPath{};
  }
  Count(st, root.get(), "/", writers);
  return Walk(std::move(root), "/", StepsOf(start + "/" + path), writers);
}

void CountEntriesIn(int folder, const std::string& folderPath, uid_t linkOwner, PathWriters& writers) {
  const bool listed = ForEachNameInFolder(folder, [&](const char* name) {
    FileDescriptor from(::openat(folder, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!from) {
      Unseen(folderPath, errno, writers);
      return false;
    }
    Walk(std::move(from), folderPath, {name}, writers, linkOwner);
    return true;
  });
  if (!listed) Unseen(folderPath, errno, writers);
}

void CountFilesIn(int folder, const std::string& folderPath, PathWriters& writers) {
  const bool listed = ForEachNameInFolder(folder, [&](const char* name) {
    struct stat st {};
    if (::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return true;
    // Only what a group may write is looked at further (its access list,
    // read from the file itself): the one file opened, and counted as it
    // is then.
    if ((st.st_mode & S_IWGRP) && !(st.st_mode & S_IWOTH)) {
      const FileDescriptor file(::openat(folder, name, O_PATH | O_NOFOLLOW | O_CLOEXEC));
      if (file && ::fstat(file.get(), &st) == 0 && S_ISREG(st.st_mode))
        Count(st, file.get(), Joined(folderPath, name), writers);
      return true;
    }
    Count(st, -1, Joined(folderPath, name), writers);
    return true;
  });
  if (!listed) Unseen(folderPath, errno, writers);
}

std::optional<Account> AccountOf(uid_t user) {
  struct passwd entry {};
  struct passwd* found = nullptr;
  char buffer[16384];
  if (::getpwuid_r(user, &entry, buffer, sizeof buffer, &found) != 0 || !found) return std::nullopt;
  return Account{found->pw_name, found->pw_gid, found->pw_dir};
}

gid_t GroupToActWith(uid_t user, gid_t owned) {
  if (const std::optional<Account> account = AccountOf(user)) return account->group;
  return owned != 0 ? owned : static_cast<gid_t>(user);
}

StartAs StartFor(uid_t user, gid_t owned, bool rights) {
  StartAs as;
  const std::optional<Account> account = AccountOf(user);
  if (rights) as.user = std::make_pair(user, GroupToActWith(user, owned));
  as.folder = account && !account->home.empty() ? account->home : "/";
  as.environment = EnvironmentForUser(as.folder, account ? account->name : std::string());
  return as;
}

}  // namespace platform
