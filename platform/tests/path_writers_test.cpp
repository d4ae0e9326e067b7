// Who but root may change what a path leads to, as the access of each step
// says: an access list's user is that user, a group with nobody but root in
// it is root, and a step not made yet in a sticky folder is anyone's who
// may write that folder.
#include "platform/path_writers.h"

#include <endian.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include "platform/codepage.h"
#include "platform/testing/scoped_env.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// A user and a group without an entry: anyone may be in that group.
constexpr uid_t kUserWithoutAccount = 4242;
constexpr gid_t kGroupWithoutEntry = 4343;

std::string A(const char* utf8) { return platform::Utf8ToAnsi(utf8); }

// Gives `path` an access list that lets `user` (or, with `group`, the
// group of that number) read, write and enter it, as setfacl -m does.
void LetWrite(const fs::path& path, std::uint32_t id, bool group = false) {
  // In the order of their tags, as the kernel takes them.
  std::vector<std::array<std::uint16_t, 2>> entries = {{0x01, 7}, {0x04, 5}, {0x10, 7}, {0x20, 5}};
  entries.insert(entries.begin() + (group ? 2 : 1), {static_cast<std::uint16_t>(group ? 0x08 : 0x02), 7});
  std::vector<unsigned char> bytes(4);
  const std::uint32_t version = htole32(2);
  std::memcpy(bytes.data(), &version, 4);
  for (const auto& entry : entries) {
    const std::uint16_t tag = htole16(entry[0]), access = htole16(entry[1]);
    const std::uint32_t named = htole32(entry[0] == 0x02 || entry[0] == 0x08 ? id : 0xFFFFFFFFu);
    unsigned char one[8];
    std::memcpy(one, &tag, 2);
    std::memcpy(one + 2, &access, 2);
    std::memcpy(one + 4, &named, 4);
    bytes.insert(bytes.end(), one, one + 8);
  }
  ASSERT_EQ(setxattr(path.c_str(), "system.posix_acl_access", bytes.data(), bytes.size(), 0), 0) << path;
}

TEST(PathWriters, AreToldByTheAccessListsTheGroupsMembersAndTheStickyFoldersToBeMadeIn) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give files to other users and groups";
  const struct {
    const char* what;
    // Lays what is walked below `dir`; the path walked.
    std::function<fs::path(const fs::path& dir)> lay;
    std::vector<uid_t> users;        // the users but root who may write
    // A group or everyone may write: the text said, and the step (below the
    // world) it says.
    std::vector<std::pair<std::string, std::string>> open;
  } cases[] = {
      {"a store yet to be made in a sticky folder every user may write",
       [](const fs::path& dir) {
         fs::create_directory(dir / "tmp");
         fs::permissions(dir / "tmp", fs::perms(01777));
         return dir / "tmp/tuvak/registry.json";
       },
       {},
       {{A(u8"所有用户可写入:"), "tmp"}}},
      {"a folder an access list lets a user write",
       [](const fs::path& dir) {
         fs::create_directory(dir / "install");
         LetWrite(dir / "install", kUserWithoutAccount);
         return dir / "install";
       },
       {kUserWithoutAccount},
       {}},
      {"a folder an access list lets a group write",
       [](const fs::path& dir) {
         fs::create_directory(dir / "install");
         LetWrite(dir / "install", kGroupWithoutEntry, true);
         return dir / "install";
       },
       {},
       {{A(u8"组(4343)的成员可写入:"), "install"}}},
      {"a kit root's group may write, with nobody but root in it",
       [](const fs::path& dir) {
         std::ofstream(dir / "libKit.so") << "a maker's kit";
         fs::permissions(dir / "libKit.so", fs::perms(0664));
         return dir / "libKit.so";
       },
       {},
       {}},
      {"a kit a group without an entry may write",
       [](const fs::path& dir) {
         std::ofstream(dir / "libKit.so") << "a maker's kit";
         fs::permissions(dir / "libKit.so", fs::perms(0664));
         EXPECT_EQ(lchown((dir / "libKit.so").c_str(), 0, kGroupWithoutEntry), 0);
         return dir / "libKit.so";
       },
       {},
       {{A(u8"组(4343)的成员可写入:"), "libKit.so"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    platform::testing::TempWorld world;
    const fs::path walked = c.lay(world.dir());
    PathWriters writers;
    WalkCountingWriters(walked.string(), writers);
    std::vector<uid_t> users;
    for (const auto& [user, owner] : writers.users) users.push_back(user);
    EXPECT_EQ(users, c.users);
    std::vector<std::string> open;
    for (const auto& [said, step] : c.open) open.push_back(said + (world.dir() / step).string());
    EXPECT_EQ(writers.open, open);
    EXPECT_TRUE(writers.unseen.empty());
    // A user an access list names is said as that user.
    for (const uid_t user : c.users) {
      const std::vector<std::string> said = writers.Said();
      EXPECT_NE(std::find(said.begin(), said.end(),
                          A(u8"用户") + "(" + std::to_string(user) + ")" + A(u8"可写入:") + walked.string()),
                said.end());
    }
  }
}

}  // namespace
}  // namespace platform
