#include "platform/shared_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/testing/scoped_env.h"

namespace {

namespace fs = std::filesystem;
using platform::OpenedFile;
using platform::OpenSharedFile;
using platform::Owners;
using platform::testing::TempWorld;

// A user and group of no file of the tests.
constexpr uid_t kOtherUser = 65534;
constexpr gid_t kOtherGroup = 65534;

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

}  // namespace
