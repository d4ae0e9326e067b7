#include "platform/shared_folder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <cstring>
#include <ctime>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/file_replace.h"
#include "platform/path_walk.h"
#include "platform/testing/other_users.h"
#include "platform/testing/scoped_env.h"

namespace {

namespace fs = std::filesystem;
using platform::OpenedFile;
using platform::OpenSharedFile;
using platform::Owners;
using platform::testing::RunAs;
using platform::testing::TempWorld;

// A user and group of no file of the tests.
constexpr uid_t kOtherUser = 65534;
constexpr gid_t kOtherGroup = 65534;
// A user of the counter, and the group the counter's users share.
constexpr uid_t kHisUser = 19501;
constexpr gid_t kCounterGroup = 19600;

// Lays the folder "shared" in `world` (whose own folder everyone may
// enter) with `owner`, `group` and `mode`, into `folder`.
void LayShared(const TempWorld& world, uid_t owner, gid_t group, mode_t mode, fs::path& folder) {
  ASSERT_EQ(::chmod(world.dir().c_str(), 0755), 0);
  folder = world.dir() / "shared";
  fs::create_directories(folder);
  ASSERT_EQ(::chown(folder.c_str(), owner, group), 0);
  ASSERT_EQ(::chmod(folder.c_str(), mode), 0);
}

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool OwnedBy(const fs::path& path, uid_t uid, gid_t gid) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && st.st_uid == uid && st.st_gid == gid;
}

// A file of the shared folder that another name leads to too, or that is
// another user's, is not opened, for writing or reading, however it is
// asked for; another user's is, where every user's may be shared. What is
// written elsewhere stays as it was.
TEST(SharedFolder, AFileLinkedElsewhereOrAnotherUsersIsNotOpenedAsBookkeeping) {
  struct Case {
    const char* name;
    bool linked;  // else another user's (root only)
    Owners owners;
    OpenedFile::Foreign foreign;
  };
  const std::vector<Case> cases = {
      {"linked, bookkeeping", true, Owners::FolderOrSelf, OpenedFile::Foreign::Linked},
      {"linked, shared", true, Owners::Any, OpenedFile::Foreign::Linked},
      {"another user's, bookkeeping", false, Owners::FolderOrSelf, OpenedFile::Foreign::OthersOwn},
      {"another user's, shared", false, Owners::Any, OpenedFile::Foreign::No},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.linked && ::geteuid() != 0) continue;  // only root gives a file away
    TempWorld world;
    const fs::path folder = world.dir() / "shared";
    fs::create_directories(folder);
    const fs::path path = folder / "kept.txt";
    const fs::path elsewhere = world.dir() / "elsewhere.txt";
    std::ofstream(elsewhere, std::ios::binary) << "not the folder's";
    if (c.linked) {
      fs::create_hard_link(elsewhere, path);
    } else {
      fs::copy_file(elsewhere, path);
      ASSERT_EQ(::chown(path.c_str(), kOtherUser, kOtherGroup), 0);
    }
    for (const int flags : {O_RDONLY, O_RDWR | O_APPEND | O_CREAT, O_RDWR | O_TRUNC}) {
      SCOPED_TRACE(flags);
      OpenedFile opened = OpenSharedFile(path.string(), flags, c.owners);
      EXPECT_EQ(opened.foreign, c.foreign);
      EXPECT_EQ(static_cast<bool>(opened.fd), c.foreign == OpenedFile::Foreign::No);
      EXPECT_FALSE(opened.made);
    }
    EXPECT_EQ(ReadAll(path), c.foreign == OpenedFile::Foreign::No ? "" : "not the folder's");
    EXPECT_EQ(ReadAll(elsewhere), "not the folder's");
  }
}

// Root in a folder of another user: each file and folder it makes there is
// that user's, so that the user's own processes can use them; a file it
// finds there stays whose it is; a link there is not followed, and stays as
// it is, and so does the file it leads to.
TEST(SharedFolder, WhatARunAsRootMakesInAnotherUsersFolderIsThatUsers) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to give files away";
  TempWorld world;
  const fs::path folder = world.dir() / "shared";
  fs::create_directories(folder);
  ASSERT_EQ(::chown(folder.c_str(), kOtherUser, kOtherGroup), 0);

  OpenedFile made = OpenSharedFile((folder / "made.txt").string(), O_RDWR | O_CREAT, Owners::FolderOrSelf);
  ASSERT_TRUE(made.fd);
  EXPECT_TRUE(made.made);
  EXPECT_TRUE(OwnedBy(folder / "made.txt", kOtherUser, kOtherGroup));
  // Found the next time, it is the folder owner's: used, not made.
  OpenedFile found = OpenSharedFile((folder / "made.txt").string(), O_RDWR | O_CREAT, Owners::FolderOrSelf);
  EXPECT_TRUE(found.fd);
  EXPECT_FALSE(found.made);

  ASSERT_TRUE(platform::MakeSharedFolders((folder / "a/b").string()));
  EXPECT_TRUE(OwnedBy(folder / "a", kOtherUser, kOtherGroup));
  EXPECT_TRUE(OwnedBy(folder / "a/b", kOtherUser, kOtherGroup));
  // A file found there that root made is never given away.
  std::ofstream(folder / "roots.txt") << "root's";
  EXPECT_TRUE(OpenSharedFile((folder / "roots.txt").string(), O_RDWR | O_CREAT, Owners::Any).fd);
  EXPECT_TRUE(OwnedBy(folder / "roots.txt", 0, 0));

  const fs::path elsewhere = world.dir() / "elsewhere.txt";
  std::ofstream(elsewhere) << "root's";
  fs::create_symlink(elsewhere, folder / "link.txt");
  EXPECT_FALSE(OpenSharedFile((folder / "link.txt").string(), O_RDWR | O_CREAT, Owners::Any).fd);
  EXPECT_TRUE(OwnedBy(folder / "link.txt", 0, 0));
  EXPECT_TRUE(OwnedBy(elsewhere, 0, 0));
  EXPECT_EQ(ReadAll(elsewhere), "root's");
}

// A folder of root's that its group, or everyone, may write (a counter's
// users sharing one data folder): a file or folder root makes there is
// writable by them as the folder is, and a file of the folder's group.
TEST(SharedFolder, WhatARunAsRootMakesInAFolderOthersMayWriteIsWritableByThemAsTheFolderIs) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to give a file its folder's group";
  struct Case {
    mode_t folderMode;
    mode_t fileMode;    // of a file made 0644
    mode_t folderMade;  // of a folder made 0755
    gid_t group;
  };
  // A folder made in a sticky folder others may write is sticky too: no
  // user removes another's entries there either. A file is never sticky.
  for (const Case& c : {Case{0775, 0664, 0775, kOtherGroup}, Case{0777, 0666, 0777, kOtherGroup},
                        Case{01777, 0666, 01777, kOtherGroup}, Case{0755, 0644, 0755, 0}}) {
    SCOPED_TRACE(c.folderMode);
    TempWorld world;
    const fs::path folder = world.dir() / "shared";
    fs::create_directories(folder);
    ASSERT_EQ(::chown(folder.c_str(), 0, kOtherGroup), 0);
    ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0);
    const mode_t mask = ::umask(022);
    OpenedFile made = OpenSharedFile((folder / "made.txt").string(), O_RDWR | O_CREAT, Owners::Any);
    const bool folderMade = platform::MakeSharedFolders((folder / "sub").string());
    ::umask(mask);
    ASSERT_TRUE(made.fd);
    ASSERT_TRUE(folderMade);
    struct stat st {};
    ASSERT_EQ(::lstat((folder / "made.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.fileMode);
    EXPECT_TRUE(OwnedBy(folder / "made.txt", 0, c.group));
    ASSERT_EQ(::lstat((folder / "sub").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.folderMade);
    EXPECT_TRUE(OwnedBy(folder / "sub", 0, c.group));
  }
}

// Root's link at a shared folder's name (a data folder moved to a HIS
// user's disk) leading on through a link the HIS user laid, at the end of
// its text or in the middle, to a folder of root's: the folder is not
// opened, made or written, and why is said. Through a link of root's there
// it is.
TEST(SharedFolder, RootsLinkLeadingThroughAnotherUsersLinkIsNotFollowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to give a link to another user";
  struct Case {
    const char* name;
    const char* text;  // of root's link, below the world
    bool othersLink;   // the link on the way is the other user's
  };
  const std::vector<Case> cases = {
      {"the other user's link at the end", "home/a/data", true},
      {"the other user's link in the middle", "home/a/data/x", true},
      {"root's link in the middle", "home/a/data/x", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempWorld world;
    const fs::path victim = world.dir() / "victim";
    fs::create_directories(victim / "x");
    ASSERT_EQ(::chmod(victim.c_str(), 0700), 0);
    const fs::path home = world.dir() / "home/a";
    fs::create_directories(home);
    ASSERT_EQ(::chown(home.c_str(), kOtherUser, kOtherGroup), 0);
    fs::create_directory_symlink(victim, home / "data");
    if (c.othersLink) {
      ASSERT_EQ(::lchown((home / "data").c_str(), kOtherUser, kOtherGroup), 0);
    }
    const fs::path shared = world.dir() / "shared";
    fs::create_directory_symlink(world.dir() / c.text, shared);

    const platform::SharedFolder folder = platform::SharedFolder::Open(shared.string(), true);
    OpenedFile file = OpenSharedFile((shared / "made.txt").string(), O_WRONLY | O_CREAT, Owners::Any);
    const platform::SharedFolder log = folder.Folder("Log", true);
    std::vector<std::string> behind;
    for (const auto& entry : fs::recursive_directory_iterator(victim)) behind.push_back(entry.path().string());
    if (c.othersLink) {
      EXPECT_FALSE(folder);
      EXPECT_EQ(folder.error(), ELOOP);
      EXPECT_EQ(folder.problem(), (home / "data").string() +
                                      " is a link of user 65534's; a writer run as root follows only links of its own "
                                      "or of root");
      EXPECT_FALSE(file.fd);
      EXPECT_FALSE(log);
      EXPECT_EQ(log.problem(), folder.problem());
      EXPECT_EQ(behind, std::vector<std::string>{(victim / "x").string()});
    } else {
      EXPECT_TRUE(folder) << folder.problem();
      EXPECT_TRUE(file.fd);
      EXPECT_TRUE(log);
      EXPECT_TRUE(fs::exists(victim / "x/made.txt"));
      EXPECT_TRUE(fs::is_directory(victim / "x/Log"));
    }
  }
}

// Another user who may write the shared folder exchanges the folder a
// process is making there (`Log`, or the name it is made under) with a
// folder that is not for sharing, the moment it appears: root's own, or a
// private folder of the making user's. That folder keeps its owner, its
// access and what it holds; the `Log` made is shared as the folder's
// layout says.
TEST(SharedFolder, AFolderExchangedWithOneBeingMadeIsNotShared) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to lay the folders of other users";
  struct Case {
    const char* name;
    uid_t folderOwner;
    gid_t folderGroup;
    mode_t folderMode;
    uid_t maker;  // the process's user
    // What the made `Log` must be.
    uid_t logOwner;
    gid_t logGroup;
    mode_t logMode;
  };
  const std::vector<Case> cases = {
      {"root in the HIS user's own folder", kHisUser, kHisUser, 0755, 0, kHisUser, kHisUser, 0755},
      {"root in root's folder of the group", 0, kCounterGroup, 0775, 0, 0, kCounterGroup, 0775},
      {"a HIS user in root's folder of the group", 0, kCounterGroup, 0775, kHisUser, kHisUser, kCounterGroup, 0775},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempWorld world;
    fs::path folder;
    ASSERT_NO_FATAL_FAILURE(LayShared(world, c.folderOwner, c.folderGroup, c.folderMode, folder));
    // Not for sharing: the making user's own, which only that user may use.
    const fs::path kept = folder / "private";
    fs::create_directory(kept);
    std::ofstream(kept / "kept.txt") << "private";
    ASSERT_EQ(::chown(kept.c_str(), c.maker, c.maker), 0);
    ASSERT_EQ(::chmod(kept.c_str(), 0700), 0);
    struct stat before {};
    ASSERT_EQ(::stat(kept.c_str(), &before), 0);
    const platform::FileDescriptor keptFd(::open(kept.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(keptFd);

    bool exchanged = false;
    platform::SetBeforeShareForTesting([&](const std::string& name) {
      if (exchanged || name.compare(0, 3, "Log") != 0) return;
      exchanged = ::renameat2(AT_FDCWD, (folder / name).c_str(), AT_FDCWD, kept.c_str(), RENAME_EXCHANGE) == 0;
    });
    const auto make = [&] {
      const mode_t mask = ::umask(022);
      const bool made = static_cast<bool>(platform::SharedFolder::Open(folder.string(), false).Folder("Log", true));
      ::umask(mask);
      return made && exchanged;
    };
    if (c.maker == 0)
      EXPECT_TRUE(make());
    else
      EXPECT_EQ(RunAs(c.maker, {kCounterGroup}, make), 0);
    platform::SetBeforeShareForTesting(nullptr);

    struct stat after {};
    ASSERT_EQ(::fstat(keptFd.get(), &after), 0);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(after.st_mode, before.st_mode) << std::oct << after.st_mode;
    const platform::FileDescriptor keptFile(::openat(keptFd.get(), "kept.txt", O_RDONLY | O_CLOEXEC));
    char text[16] = {};
    EXPECT_EQ(::read(keptFile.get(), text, sizeof text), 7);
    EXPECT_STREQ(text, "private");
    struct stat log {};
    ASSERT_EQ(::lstat((folder / "Log").c_str(), &log), 0);
    EXPECT_NE(log.st_ino, before.st_ino);
    EXPECT_EQ(log.st_uid, c.logOwner);
    EXPECT_EQ(log.st_gid, c.logGroup);
    EXPECT_EQ(log.st_mode & 07777, c.logMode) << std::oct << (log.st_mode & 07777);
  }
}

// The names in `folder` that a maker's folder has (".making" and six
// characters after a name).
std::vector<std::string> MakersFoldersIn(const fs::path& folder) {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().filename().string().find(".making") != std::string::npos)
      found.push_back(entry.path().filename().string());
  return found;
}

// On a file system that cannot rename without replacing (NFS, ecryptfs
// answer EINVAL), a missing shared folder, a folder in it and a file in
// that are made all the same, each shared as the folder it is in gives,
// and what is written to the file is kept there; no maker's folder is left.
TEST(SharedFolder, WithoutARenameThatKeepsANameFreeFoldersAndFilesAreStillMade) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to lay the folders of other users";
  struct Case {
    const char* name;
    uid_t folderOwner;
    gid_t folderGroup;
    mode_t folderMode;
    uid_t maker;
    // What each folder and the file made must be.
    uid_t owner;
    gid_t group;
    mode_t folderMade;
    mode_t fileMade;
  };
  const std::vector<Case> cases = {
      {"root in the HIS user's own folder", kHisUser, kHisUser, 0755, 0, kHisUser, kHisUser, 0755, 0644},
      {"root in root's folder of the group", 0, kCounterGroup, 0775, 0, 0, kCounterGroup, 0775, 0664},
      {"a HIS user in root's folder of the group", 0, kCounterGroup, 0775, kHisUser, kHisUser, kCounterGroup, 0775,
       0664},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempWorld world;
    fs::path top;
    ASSERT_NO_FATAL_FAILURE(LayShared(world, c.folderOwner, c.folderGroup, c.folderMode, top));
    const auto make = [&] {
      platform::SetNoReplaceRenameRefusedForTesting(true);
      const mode_t mask = ::umask(022);
      const platform::SharedFolder data = platform::SharedFolder::Open((top / "data").string(), true);
      const platform::SharedFolder log = data.Folder("Log", true);
      OpenedFile file = log.Open("made.log", O_WRONLY | O_APPEND | O_CREAT, Owners::Any, 0666);
      ::umask(mask);
      platform::SetNoReplaceRenameRefusedForTesting(false);
      return data && log && file.fd && file.made && ::write(file.fd.get(), "line\n", 5) == 5;
    };
    if (c.maker == 0)
      EXPECT_TRUE(make());
    else
      EXPECT_EQ(RunAs(c.maker, {kCounterGroup}, make), 0);

    for (const fs::path& folder : {top / "data", top / "data/Log"}) {
      SCOPED_TRACE(folder);
      struct stat st {};
      ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
      EXPECT_TRUE(S_ISDIR(st.st_mode));
      EXPECT_EQ(st.st_mode & 07777, c.folderMade) << std::oct << (st.st_mode & 07777);
      EXPECT_TRUE(OwnedBy(folder, c.owner, c.group));
    }
    const fs::path file = top / "data/Log/made.log";
    struct stat st {};
    ASSERT_EQ(::lstat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_nlink, 1u);
    EXPECT_EQ(st.st_mode & 07777, c.fileMade) << std::oct << (st.st_mode & 07777);
    EXPECT_TRUE(OwnedBy(file, c.owner, c.group));
    EXPECT_EQ(ReadAll(file), "line\n");
    for (const fs::path& folder : {top, top / "data", top / "data/Log"}) EXPECT_EQ(MakersFoldersIn(folder), std::vector<std::string>{});
  }
}

// Where the file system cannot rename without replacing, another user who
// may write the shared folder exchanges `Log` the moment the maker put it
// at its name for a private folder of root's: the folder moved away is
// not taken as made; the maker goes on with what is at the name, and the
// private folder keeps its access and what it holds.
TEST(SharedFolder, WithoutARenameThatKeepsANameFreeAFolderMovedAwayOnceAtItsNameIsNotTakenAsMade) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to lay a folder of the group";
  TempWorld world;
  fs::path folder;
  ASSERT_NO_FATAL_FAILURE(LayShared(world, 0, kCounterGroup, 0775, folder));
  const fs::path kept = folder / "private";
  fs::create_directory(kept);
  std::ofstream(kept / "kept.txt") << "private";
  ASSERT_EQ(::chmod(kept.c_str(), 0700), 0);
  bool exchanged = false;
  platform::SetBeforeShareForTesting([&](const std::string& name) {
    if (exchanged || name != "Log" || !fs::exists(folder / "Log")) return;
    exchanged = ::renameat2(AT_FDCWD, (folder / name).c_str(), AT_FDCWD, kept.c_str(), RENAME_EXCHANGE) == 0;
  });
  platform::SetNoReplaceRenameRefusedForTesting(true);
  const mode_t mask = ::umask(022);
  const platform::SharedFolder log = platform::SharedFolder::Open(folder.string(), false).Folder("Log", true);
  ::umask(mask);
  platform::SetNoReplaceRenameRefusedForTesting(false);
  platform::SetBeforeShareForTesting(nullptr);
  ASSERT_TRUE(exchanged);
  ASSERT_TRUE(log);
  struct stat used {}, named {}, moved {};
  ASSERT_EQ(::fstat(log.fd(), &used), 0);
  ASSERT_EQ(::lstat((folder / "Log").c_str(), &named), 0);
  ASSERT_EQ(::lstat(kept.c_str(), &moved), 0);
  EXPECT_EQ(used.st_ino, named.st_ino) << "the folder moved away was taken as made";
  EXPECT_EQ(named.st_mode & 07777, 0700u);
  EXPECT_EQ(ReadAll(folder / "Log/kept.txt"), "private");
  EXPECT_EQ(moved.st_mode & 07777, 0775u);
}

// A folder held by its path is used again only when the path still leads
// to that very folder: one of another file system with the same inode
// number is walked to anew.
TEST(SharedFolder, AHeldFolderIsTheOneOfItsDeviceAndInode) {
  // File system roots share their inode number.
  const std::vector<std::string> roots = {"/proc", "/sys", "/dev", "/dev/pts", "/dev/shm", "/sys/fs/cgroup", "/run"};
  std::string first, second;
  for (std::size_t i = 0; i < roots.size() && second.empty(); ++i) {
    struct stat a {};
    if (::stat(roots[i].c_str(), &a) != 0) continue;
    for (std::size_t j = i + 1; j < roots.size() && second.empty(); ++j) {
      struct stat b {};
      if (::stat(roots[j].c_str(), &b) == 0 && b.st_ino == a.st_ino && b.st_dev != a.st_dev) {
        first = roots[i];
        second = roots[j];
      }
    }
  }
  if (second.empty()) GTEST_SKIP() << "no two folders of one inode number on two file systems";
  TempWorld world;
  const fs::path link = world.dir() / "shared";
  fs::create_directory_symlink(first, link);
  ASSERT_TRUE(platform::SharedFolder::Open(link.string(), false));
  fs::remove(link);
  fs::create_directory_symlink(second, link);
  const platform::SharedFolder again = platform::SharedFolder::Open(link.string(), false);
  ASSERT_TRUE(again);
  struct stat reached {}, meant {};
  ASSERT_EQ(::fstat(again.fd(), &reached), 0);
  ASSERT_EQ(::stat(second.c_str(), &meant), 0);
  EXPECT_EQ(reached.st_dev, meant.st_dev) << first << " was used for " << second;
}

// A folder a process reached as one user, through a link of that user's,
// is not used when the process goes on as root: root follows no other
// user's link, whatever its user before did.
TEST(SharedFolder, AFolderHeldForOneUserIsNotAnothers) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to act as another user";
  TempWorld world;
  ASSERT_EQ(::chmod(world.dir().c_str(), 0755), 0);
  const fs::path target = world.dir() / "target";
  fs::create_directory(target);
  const fs::path home = world.dir() / "home";
  fs::create_directory(home);
  ASSERT_EQ(::chown(home.c_str(), kHisUser, kHisUser), 0);
  const fs::path link = home / "data";
  fs::create_directory_symlink(target, link);
  ASSERT_EQ(::lchown(link.c_str(), kHisUser, kHisUser), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setegid(kHisUser) != 0 || ::seteuid(kHisUser) != 0) ::_exit(2);
    const bool his = static_cast<bool>(platform::SharedFolder::Open(link.string(), false));
    if (::seteuid(0) != 0 || ::setegid(0) != 0) ::_exit(2);
    const platform::SharedFolder roots = platform::SharedFolder::Open(link.string(), false);
    ::_exit(!his ? 3 : roots ? 4 : roots.error() == ELOOP ? 0 : 5);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "3: the user's open failed, 4: root used the user's folder";
}

// Where a file is given its name by a link, a maker killed between the
// link and the removal of its name in its own folder leaves the file with
// two names. Every later open of it, by the maker's user, by another user
// of the group or by root, takes it and keeps what it writes; the second
// name goes where the one who opens may remove it.
TEST(SharedFolder, AMakerKilledBetweenLinkAndUnlinkLeavesEveryLaterOpenTaken) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to run as the counter's users";
  constexpr uid_t kSecondHisUser = 19502;
  struct Case {
    const char* name;
    uid_t maker;
    uid_t opener;
    bool secondNameGone;  // the opener may remove it
  };
  const std::vector<Case> cases = {
      {"the maker's user opens it again", kHisUser, kHisUser, true},
      {"another user of the group opens it", kHisUser, kSecondHisUser, false},
      {"root opens a HIS user's", kHisUser, 0, true},
      {"a HIS user opens root's", 0, kHisUser, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempWorld world;
    fs::path folder;
    ASSERT_NO_FATAL_FAILURE(LayShared(world, 0, kCounterGroup, 0775, folder));
    const fs::path file = folder / "kept.log";
    const auto open = [&] {
      const mode_t mask = ::umask(022);
      OpenedFile opened = OpenSharedFile(file.string(), O_WRONLY | O_APPEND | O_CREAT, Owners::Any, 0666);
      ::umask(mask);
      return opened;
    };
    // Killed the moment the file has its second name.
    EXPECT_EQ(RunAs(c.maker, {kCounterGroup},
                    [&] {
                      platform::SetNoReplaceRenameRefusedForTesting(true);
                      platform::SetBetweenLinkAndUnlinkForTesting([] { ::_exit(7); });
                      return open().fd && false;
                    }),
              7);
    struct stat st {};
    ASSERT_EQ(::lstat(file.c_str(), &st), 0);
    ASSERT_EQ(st.st_nlink, 2u);

    for (const char* line : {"first\n", "second\n"}) {
      EXPECT_EQ(RunAs(c.opener, {kCounterGroup},
                      [&] {
                        OpenedFile opened = open();
                        return opened.fd && !opened.made &&
                               ::write(opened.fd.get(), line, std::strlen(line)) ==
                                   static_cast<ssize_t>(std::strlen(line));
                      }),
                0);
    }
    EXPECT_EQ(ReadAll(file), "first\nsecond\n");
    ASSERT_EQ(::lstat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_nlink, c.secondNameGone ? 1u : 2u);
    EXPECT_EQ(MakersFoldersIn(folder).empty(), c.secondNameGone);
  }
}

// Runs `run` in a child process: as the HIS user (a member of the
// counter's group) with `his`, else as this process's user. The child's
// exit status (0 when `run` said yes), or -1.
int InChild(bool his, const std::function<bool()>& run) {
  if (his) return RunAs(kHisUser, {kCounterGroup}, run);
  const pid_t child = ::fork();
  if (child == 0) ::_exit(run() ? 0 : 1);
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Sets the time of `path` an hour back.
void AnHourOld(const fs::path& path) {
  const struct timespec hourAgo[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), hourAgo, AT_SYMLINK_NOFOLLOW), 0);
}

// A make of `other.log` in `folder`, in a child process (as the HIS user
// with `his`), which looks for makers' leftovers there first.
bool MakeIn(const fs::path& folder, bool his) {
  return InChild(his, [&] {
           return static_cast<bool>(
               OpenSharedFile((folder / "other.log").string(), O_WRONLY | O_CREAT, Owners::Any).fd);
         }) == 0;
}

// A maker's folder left by a process that is gone (killed while making)
// is removed by the next make of its user in its folder. One whose maker
// lives (it holds it locked), one that changed a moment ago, one that holds
// more than its maker made, another user's (root's make too leaves it),
// one that others may write, and one that does not prove itself a maker's
// (its mark names another folder, or is another user's) stay.
TEST(SharedFolder, AMakersFolderOfAProcessThatIsGoneIsRemovedByTheNextMake) {
  enum class Change { None, Locked, Fresh, More, OthersMayWrite, Renamed, OtherInode, OthersMark };
  struct Case {
    const char* name;
    bool hisMaker;  // else this process's user
    Change change;
    bool hisNext;  // the next make is the HIS user's
    bool removed;
  };
  const std::vector<Case> cases = {
      {"its maker is gone", false, Change::None, false, true},
      {"its maker lives", false, Change::Locked, false, false},
      {"made a moment ago", false, Change::Fresh, false, false},
      {"holding more", false, Change::More, false, false},
      {"another user's, root's make", true, Change::None, false, false},
      {"another user's, that user's make", true, Change::None, true, true},
      {"others may write it", false, Change::OthersMayWrite, false, false},
      {"renamed to another maker's folder's name", false, Change::Renamed, false, false},
      {"its mark names another folder of its name", false, Change::OtherInode, false, false},
      {"its mark is another user's", false, Change::OthersMark, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if ((c.hisMaker || c.hisNext || c.change == Change::OthersMark) && ::geteuid() != 0) continue;
    TempWorld world;
    fs::path folder;
    if (::geteuid() == 0) {
      ASSERT_NO_FATAL_FAILURE(LayShared(world, 0, kCounterGroup, 0775, folder));
    } else {
      folder = world.dir() / "shared";
      fs::create_directories(folder);
    }
    // Killed the moment what it makes is made, before it is shared.
    ASSERT_EQ(InChild(c.hisMaker,
                      [&] {
                        platform::SetBeforeShareForTesting([](const std::string& name) {
                          if (name == "kept.log") ::_exit(7);
                        });
                        return static_cast<bool>(
                            OpenSharedFile((folder / "kept.log").string(), O_WRONLY | O_CREAT, Owners::Any).fd);
                      }),
              7);
    const std::vector<std::string> left = MakersFoldersIn(folder);
    ASSERT_EQ(left.size(), 1u);
    fs::path making = folder / left[0];
    ASSERT_TRUE(fs::exists(making / "kept.log"));
    switch (c.change) {
      case Change::More:
        std::ofstream(making / "other") << "not the maker's";
        break;
      case Change::OthersMayWrite:
        ASSERT_EQ(::chmod(making.c_str(), 0770), 0);
        break;
      case Change::Renamed: {
        const fs::path renamed = folder / "kept.log.makingZz9Yy8";
        fs::rename(making, renamed);
        making = renamed;
        break;
      }
      case Change::OtherInode: {
        // What it holds, moved to a folder made at its name anew.
        const fs::path old = folder / "old";
        fs::rename(making, old);
        fs::create_directory(making);
        ASSERT_EQ(::chmod(making.c_str(), 0700), 0);
        for (const auto& entry : fs::directory_iterator(old)) fs::rename(entry.path(), making / entry.path().filename());
        break;
      }
      case Change::OthersMark:
        for (const auto& entry : fs::directory_iterator(making))
          if (entry.path().filename() != "kept.log") {
            ASSERT_EQ(::chown(entry.path().c_str(), kOtherUser, kOtherGroup), 0);
          }
        break;
      default:
        break;
    }
    if (c.change != Change::Fresh) {
      ASSERT_NO_FATAL_FAILURE(AnHourOld(making));
    }
    const platform::FileDescriptor held(::open(making.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (c.change == Change::Locked) {
      ASSERT_EQ(::flock(held.get(), LOCK_EX), 0);
    }

    EXPECT_TRUE(MakeIn(folder, c.hisNext));
    EXPECT_EQ(fs::exists(making), !c.removed);
    EXPECT_EQ(fs::exists(making / "kept.log"), !c.removed);
  }
}

// In a data folder of root's that the counter's group may write (not
// sticky), a member renames a folder of root's and one of another member's
// to a maker's folder's name, each named for the file it holds (which he
// may not remove): an hour old, neither is removed by root's make nor by
// its owner's, and each keeps its file.
TEST(SharedFolder, AFolderRenamedToAMakersFolderNameIsLeftAsItIs) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to lay the folders of other users";
  for (const mode_t mode : {0775, 02775}) {
    SCOPED_TRACE(mode);
    TempWorld world;
    fs::path folder;
    ASSERT_NO_FATAL_FAILURE(LayShared(world, 0, kCounterGroup, mode, folder));
    struct Laid {
      fs::path at;
      const char* file;
      uid_t owner;
      mode_t mode;
    };
    const std::vector<Laid> laid = {{folder / "notes.txt.makingQw3rT5", "notes.txt", 0, 0700},
                                    {folder / "report.txt.makingZx9Cv1", "report.txt", kHisUser, 0755}};
    for (const Laid& l : laid) {
      fs::create_directory(l.at);
      std::ofstream(l.at / l.file) << "kept";
      ASSERT_EQ(::chown((l.at / l.file).c_str(), l.owner, l.owner), 0);
      ASSERT_EQ(::chown(l.at.c_str(), l.owner, l.owner), 0);
      ASSERT_EQ(::chmod(l.at.c_str(), l.mode), 0);
      ASSERT_NO_FATAL_FAILURE(AnHourOld(l.at));
    }
    EXPECT_TRUE(MakeIn(folder, false));
    EXPECT_TRUE(MakeIn(folder, true));
    for (const Laid& l : laid) EXPECT_EQ(ReadAll(l.at / l.file), "kept") << l.at;
  }
}

// Root's link whose text climbs back with ".." after a folder that another
// user may move: the user moves that folder deep under a folder of root's
// while the walk is in it. The ".." leads back up the way the walk came
// down, not up from where the folder is now: nothing of root's the user
// picked is reached.
TEST(SharedFolder, DotDotInALinkLeadsBackTheWayTheWalkCameDown) {
  TempWorld world;
  const fs::path home = world.dir() / "home";
  fs::create_directories(home / "a/b");
  fs::create_directories(home / "data");
  const fs::path victim = world.dir() / "victim";
  fs::create_directories(victim / "x/y");
  fs::create_directories(victim / "x/data");
  // In the folder that will be moved: a link to that folder itself, looked
  // at once the walk holds it.
  fs::create_directory_symlink(".", home / "a/b/here");
  const fs::path shared = world.dir() / "shared";
  fs::create_directory_symlink("home/a/b/here/../../data", shared);

  platform::PathWalk how;
  how.itself = true;
  bool moved = false;
  how.linkLooked = [&](int, const std::string& name) {
    if (name == "here" && !moved) moved = ::rename((home / "a/b").c_str(), (victim / "x/y/b").c_str()) == 0;
  };
  const platform::WalkedPath walked = platform::WalkPath(shared.string(), how);
  ASSERT_TRUE(moved);
  ASSERT_TRUE(walked.folder) << walked.problem;
  struct stat reached {}, data {};
  ASSERT_EQ(::fstat(walked.last.fd.get(), &reached), 0);
  ASSERT_EQ(::stat((home / "data").c_str(), &data), 0);
  EXPECT_EQ(reached.st_ino, data.st_ino) << "reached " << walked.shown;
}

// The process's own folder a file is made in, exchanged by another user
// who may write the shared folder for a folder of that user's own the
// moment it is made: the file is not made there, where that user could
// put a file of its own in its place before it is given its name. The
// file at the name is the one made, root's as the folder gives.
TEST(SharedFolder, AnOwnFolderExchangedForAnotherUsersIsNotMadeIn) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to lay another user's folder";
  TempWorld world;
  const fs::path folder = world.dir() / "shared";
  fs::create_directories(folder);
  ASSERT_EQ(::chown(folder.c_str(), 0, kCounterGroup), 0);
  ASSERT_EQ(::chmod(folder.c_str(), 0775), 0);
  const fs::path others = folder / "others";
  fs::create_directory(others);
  ASSERT_EQ(::chown(others.c_str(), kOtherUser, kOtherGroup), 0);
  ASSERT_EQ(::chmod(others.c_str(), 0700), 0);
  const fs::path planted = world.dir() / "planted";
  std::ofstream(planted) << "the other user's";
  ASSERT_EQ(::chown(planted.c_str(), kOtherUser, kOtherGroup), 0);

  std::string exchangedAs;
  platform::SetBeforeShareForTesting([&](const std::string& name) {
    if (exchangedAs.empty() && name.find(".making") != std::string::npos) {
      if (::renameat2(AT_FDCWD, (folder / name).c_str(), AT_FDCWD, others.c_str(), RENAME_EXCHANGE) == 0)
        exchangedAs = name;
    } else if (name == "made.txt" && !exchangedAs.empty()) {
      // The other user's file in place of the one made, in its own folder.
      static_cast<void>(::rename(planted.c_str(), (folder / exchangedAs / "made.txt").c_str()));
    }
  });
  OpenedFile made = OpenSharedFile((folder / "made.txt").string(), O_RDWR | O_CREAT, Owners::Any);
  platform::SetBeforeShareForTesting(nullptr);
  ASSERT_FALSE(exchangedAs.empty());
  ASSERT_TRUE(made.fd);
  struct stat named {}, held {};
  ASSERT_EQ(::lstat((folder / "made.txt").c_str(), &named), 0);
  ASSERT_EQ(::fstat(made.fd.get(), &held), 0);
  EXPECT_EQ(named.st_ino, held.st_ino);
  EXPECT_TRUE(OwnedBy(folder / "made.txt", 0, kCounterGroup));
  EXPECT_EQ(ReadAll(folder / "made.txt"), "");
}

// A user of the group who takes over each folder root makes a file in
// (renames it away and puts a folder, or a link, of its own at its name):
// root makes nothing there, and says which folder was whose.
TEST(SharedFolder, AMakeWhoseOwnFoldersAreTakenOverSaysWhichAndWhose) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to lay another user's folder";
  struct Case {
    bool file;  // a file made in the shared folder, else a missing data folder made there
    bool link;  // a link put at the name, else a folder
    const char* now;
  };
  for (const Case& c : {Case{true, false, "user 19501's now"}, Case{false, false, "user 19501's now"},
                        Case{true, true, "a link of user 19501's now"}, Case{false, true, "a link of user 19501's now"}}) {
    SCOPED_TRACE(std::string(c.file ? "a file, " : "a folder, ") + (c.link ? "a link" : "a folder"));
    TempWorld world;
    const fs::path folder = world.dir() / "shared";
    fs::create_directories(folder / "away");
    ASSERT_EQ(::chown(folder.c_str(), 0, kCounterGroup), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 0775), 0);
    int taken = 0;
    std::string last;
    platform::SetBeforeShareForTesting([&](const std::string& name) {
      if (name.find(".making") == std::string::npos) return;
      const fs::path at = folder / name;
      if (::rename(at.c_str(), (folder / "away" / name).c_str()) != 0) return;
      const bool put = c.link ? ::symlink((folder / "away").c_str(), at.c_str()) == 0 &&
                                    ::lchown(at.c_str(), kHisUser, kHisUser) == 0
                              : ::mkdir(at.c_str(), 0700) == 0 && ::chown(at.c_str(), kHisUser, kHisUser) == 0;
      if (put) {
        ++taken;
        last = name;
      }
    });
    const fs::path target = folder / (c.file ? "made.txt" : "data");
    std::string problem;
    if (c.file) {
      OpenedFile made = OpenSharedFile(target.string(), O_RDWR | O_CREAT, Owners::Any);
      EXPECT_FALSE(made.fd);
      EXPECT_EQ(made.error, EAGAIN);
      problem = made.problem;
    } else {
      const platform::SharedFolder made = platform::SharedFolder::Open(target.string(), true);
      EXPECT_FALSE(made);
      problem = made.problem();
    }
    platform::SetBeforeShareForTesting(nullptr);
    EXPECT_GT(taken, 0);
    EXPECT_EQ(problem, std::string(c.file ? "cannot make " : "cannot make the folder ") + target.string() +
                           ": the folder " + last + " made to make it in is " + c.now);
    EXPECT_FALSE(fs::exists(target));
  }
}

}  // namespace
