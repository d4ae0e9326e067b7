#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/fd_write.h"
#include "platform/file_replace.h"
#include "platform/lock_file.h"
#include "platform/regular_file.h"
#include "platform/testing/scoped_env.h"

namespace {

using platform::LockFile;
using platform::testing::TempWorld;
using std::chrono::milliseconds;

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> Names(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Two opens of the lock file in one process exclude each other as two
// processes do, one lock at a time, and a wait ends at its bound.
TEST(LockFile, EachOpenHoldsItsOwnLocks) {
  TempWorld world;
  const std::string path = (world.dir() / "shared.lock").string();
  LockFile one(path), other(path);
  ASSERT_TRUE(one);
  ASSERT_TRUE(other);

  LockFile::Hold held = one.Take(0, milliseconds(0));
  ASSERT_TRUE(held);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(other.Take(0, milliseconds(200)));
  EXPECT_EQ(errno, EWOULDBLOCK);
  EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(200));
  EXPECT_TRUE(other.Take(1, milliseconds(0)));  // another lock of the same file is free

  held.Release();
  EXPECT_TRUE(other.Take(0, milliseconds(0)));
  EXPECT_EQ(ReadAll(path), "");  // the lock file holds nothing
}

TEST(LockFile, OnlyARegularFileIsUsed) {
  TempWorld world;
  const auto path = world.dir() / "shared.lock";
  std::filesystem::create_symlink(world.dir() / "elsewhere", path);
  LockFile lock(path.string());
  EXPECT_FALSE(lock);
  EXPECT_TRUE(lock.opened().notRegular);
  EXPECT_FALSE(lock.Take(0, milliseconds(0)));
  EXPECT_FALSE(std::filesystem::exists(world.dir() / "elsewhere"));
}

// A lock file that was removed, or replaced by another file or a link, is
// no longer named by its path: its locks exclude nobody who opens it now.
TEST(LockFile, StillNamedOnlyWhileItsPathLeadsToIt) {
  namespace fs = std::filesystem;
  struct Case {
    const char* name;
    std::function<void(const fs::path& path)> change;
    bool named;
  };
  const std::vector<Case> cases = {
      {"left alone", [](const fs::path&) {}, true},
      {"removed", [](const fs::path& path) { fs::remove(path); }, false},
      {"replaced by another file",
       [](const fs::path& path) {
         std::ofstream(path.string() + ".new") << "";
         fs::rename(path.string() + ".new", path);
       },
       false},
      {"replaced by a link to it",
       [](const fs::path& path) {
         fs::rename(path, path.string() + ".moved");
         fs::create_symlink(path.string() + ".moved", path);
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempWorld world;
    const fs::path path = world.dir() / "shared.lock";
    LockFile lock(path.string());
    ASSERT_TRUE(lock.Take(0, milliseconds(0)));
    c.change(path);
    EXPECT_EQ(lock.StillNamed(), c.named);
  }
}

// Two locks of one folder exclude each other, in one process as in two,
// whatever happens to the files in it; a wait ends at its bound.
TEST(FolderLock, ExcludesAnotherHolderAndOutlivesTheFilesInIt) {
  TempWorld world;
  const std::filesystem::path data = world.dir() / "data";
  std::filesystem::create_directories(data);
  const std::string folder = data.string();
  platform::FolderLock held(folder, milliseconds(0));
  ASSERT_TRUE(held);
  std::ofstream(data / "data.txt") << "x";
  std::filesystem::remove(data / "data.txt");

  const auto start = std::chrono::steady_clock::now();
  platform::FolderLock other(folder, milliseconds(200));
  EXPECT_FALSE(other);
  EXPECT_EQ(other.error(), EWOULDBLOCK);
  EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(200));

  held.Release();
  EXPECT_TRUE(platform::FolderLock(folder, milliseconds(0)));
  platform::FolderLock missing((data / "missing").string(), milliseconds(0));
  EXPECT_FALSE(missing);
  EXPECT_EQ(missing.error(), ENOENT);
  EXPECT_EQ(Names(data), std::vector<std::string>{});  // nothing is made in it
}

TEST(ReplaceFile, NewContentWholeWithTheGivenAccessAndNothingBeside) {
  TempWorld world;
  const auto path = world.dir() / "data.txt";
  std::ofstream(path, std::ios::binary) << "old\r\n";
  ASSERT_TRUE(platform::ReplaceFile(path.string(), "new\r\n", 0640));
  EXPECT_EQ(ReadAll(path), "new\r\n");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(Names(world.dir()), std::vector<std::string>{"data.txt"});

  // Where the new content cannot be written the file stays as it was.
  EXPECT_FALSE(platform::ReplaceFile((world.dir() / "missing" / "data.txt").string(), "x", 0644));
  EXPECT_EQ(ReadAll(path), "new\r\n");
}

// A content written piece by piece replaces the file whole, with its access
// and, where this process may give it (root), its owner: another user who
// writes the file still can. A writer that fails leaves the file as it was
// and nothing beside it.
TEST(ReplaceFileWith, KeepsTheAccessAndOwnerOfTheFileItReplaces) {
  TempWorld world;
  const auto path = world.dir() / "data.txt";
  std::ofstream(path, std::ios::binary) << "old\r\n";
  ASSERT_EQ(::chmod(path.c_str(), 0662), 0);
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
  }
  struct stat like {};
  ASSERT_EQ(::stat(path.c_str(), &like), 0);

  ASSERT_TRUE(platform::ReplaceFileWith(path.string(), like, [](int fd) {
    return platform::WriteAll(fd, "new", 3) && platform::WriteAll(fd, "\r\n", 2);
  }));
  EXPECT_EQ(ReadAll(path), "new\r\n");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0662u);
  if (root) {
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
  }
  EXPECT_EQ(Names(world.dir()), std::vector<std::string>{"data.txt"});

  EXPECT_FALSE(platform::ReplaceFileWith(path.string(), like, [](int) {
    errno = EIO;
    return false;
  }));
  EXPECT_EQ(ReadAll(path), "new\r\n");
  EXPECT_EQ(Names(world.dir()), std::vector<std::string>{"data.txt"});
}

// A rename never takes a name in use: both files then stay as they were.
TEST(RenameNoReplace, NeverTakesANameInUse) {
  TempWorld world;
  const auto from = world.dir() / "from.txt";
  const auto to = world.dir() / "to.txt";
  std::ofstream(from, std::ios::binary) << "moved";
  std::ofstream(to, std::ios::binary) << "there";
  EXPECT_FALSE(platform::RenameNoReplace(from.string(), to.string()));
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(ReadAll(from), "moved");
  EXPECT_EQ(ReadAll(to), "there");

  std::filesystem::remove(to);
  EXPECT_TRUE(platform::RenameNoReplace(from.string(), to.string()));
  EXPECT_EQ(ReadAll(to), "moved");
  EXPECT_EQ(Names(world.dir()), std::vector<std::string>{"to.txt"});
}

// What a replacement cut short by a killed process left is removed; other
// files of similar names stay.
TEST(ReplaceFile, LeftoversOfCutShortReplacementsAreRemoved) {
  TempWorld world;
  const auto folder = world.dir();
  for (const char* name : {"data.txt", "data.txt.tmp", "data.txt.tmpA1b2C3", "data.txt.tmpx", "data.txt.damaged",
                           "data.txt.lock", "other.txt.tmpA1b2C3"})
    std::ofstream(folder / name) << "x";
  platform::RemoveReplaceLeftovers((folder / "data.txt").string());
  EXPECT_EQ(Names(folder), (std::vector<std::string>{"data.txt", "data.txt.damaged", "data.txt.lock", "data.txt.tmpx",
                                                     "other.txt.tmpA1b2C3"}));
}

// A file that reads more bytes than its state told when it was judged
// (it grew while it was read; a file of /proc tells a size of nothing and
// reads its content) reads as nothing: what was read past the size judged
// is never handed on as the file's content.
TEST(BoundedReader, AFileThatReadsMoreThanItsStateToldReadsAsNothing) {
  const platform::FileDescriptor fd(::open("/proc/self/status", O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(fd);
  struct stat st {};
  ASSERT_EQ(::fstat(fd.get(), &st), 0);
  ASSERT_EQ(st.st_size, 0);
  bool tooLarge = false;
  errno = 0;
  const std::optional<std::string> content = platform::ReadAllWithin(fd.get(), 1 << 20, &tooLarge);
  EXPECT_FALSE(content.has_value()) << *content;
  EXPECT_EQ(errno, EFBIG);
  EXPECT_FALSE(tooLarge);
}

}  // namespace
