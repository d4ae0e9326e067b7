// The files a program writes where other users may lay things: only a plain
// file of its own user's with one name is written or replaced, and what is
// laid at the name between its look and its write stays there as it was,
// never followed.

#include "platform/output_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/testing/file_text.h"
#include "platform/testing/scoped_env.h"

namespace fs = std::filesystem;

namespace {

constexpr uid_t kOther = 65534;

using platform::testing::FileText;

ino_t InodeAt(const fs::path& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

std::vector<std::string> NamesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// What is laid at a name, made aside first (`at`) by the caller and moved
// there in one step; `target` is a file of root's that a link leads to.
struct Lay {
  const char* what;
  std::function<void(const fs::path& at, const fs::path& target)> lay;
};

std::vector<Lay> Lays() {
  return {
      {"a link of root's own", [](const fs::path& at, const fs::path& target) { fs::create_symlink(target, at); }},
      {"another user's link",
       [](const fs::path& at, const fs::path& target) {
         fs::create_symlink(target, at);
         ASSERT_EQ(0, lchown(at.c_str(), kOther, kOther));
       }},
      {"another user's file",
       [](const fs::path& at, const fs::path&) {
         std::ofstream(at) << "user's own\n";
         ASSERT_EQ(0, chown(at.c_str(), kOther, kOther));
       }},
      {"a second name of a file of root's",
       [](const fs::path& at, const fs::path& target) { fs::create_hard_link(target, at); }},
      {"a FIFO", [](const fs::path& at, const fs::path&) { ASSERT_EQ(0, mkfifo(at.c_str(), 0644)); }},
      {"a device", [](const fs::path& at, const fs::path&) {
         ASSERT_EQ(0, mknod(at.c_str(), S_IFCHR | 0666, makedev(1, 3)));
       }},
  };
}

// The file systems an output file is put on: one that makes nameless files
// and exchanges names, and one that does neither (a FUSE mount's).
struct FileSystem {
  const char* what;
  bool withoutExchangeNorNamelessFiles;
};
constexpr FileSystem kFileSystems[] = {{"a file system that exchanges names", false},
                                       {"a file system without exchange or nameless files", true}};

// As the file system `fs`, while it lives.
class AsFileSystem {
 public:
  explicit AsFileSystem(const FileSystem& fs) {
    platform::SetWithoutExchangeNorNamelessFilesForTesting(fs.withoutExchangeNorNamelessFiles);
  }
  ~AsFileSystem() { platform::SetWithoutExchangeNorNamelessFilesForTesting(false); }
  AsFileSystem(const AsFileSystem&) = delete;
  AsFileSystem& operator=(const AsFileSystem&) = delete;
};

TEST(OutputFile, IsPutWhereNothingWasAndOverItsOwnFileAndHeldWhileItsWriterLives) {
  for (const FileSystem& kind : kFileSystems) {
    SCOPED_TRACE(kind.what);
    const AsFileSystem as(kind);
    platform::testing::TempWorld world;
    const fs::path dir = world.dir() / "out";
    fs::create_directory(dir);
    const fs::path file = dir / "ports";
    std::string problem;
    {
      platform::OutputFile first;
      ASSERT_TRUE(first.Prepare(file.string(), 0640, problem)) << problem;
      // A run ended now leaves nothing behind.
      EXPECT_TRUE(NamesIn(dir).empty());
      ASSERT_TRUE(first.Put("one\n", problem)) << problem;
      EXPECT_EQ(FileText(file), "one\n");
      struct stat st {};
      ASSERT_EQ(0, stat(file.c_str(), &st));
      EXPECT_EQ(st.st_mode & 07777, 0640u);
      // Its writer still runs: a second one leaves it.
      platform::OutputFile second;
      EXPECT_FALSE(second.Prepare(file.string(), 0644, problem));
      EXPECT_NE(problem.find("a running program writes it"), std::string::npos) << problem;
      EXPECT_EQ(FileText(file), "one\n");
    }
    // An earlier run's file is replaced.
    const ino_t earlier = InodeAt(file);
    platform::OutputFile next;
    ASSERT_TRUE(next.Prepare(file.string(), 0644, problem)) << problem;
    EXPECT_EQ(NamesIn(dir), std::vector<std::string>{"ports"});
    ASSERT_TRUE(next.Put("two\n", problem)) << problem;
    EXPECT_EQ(FileText(file), "two\n");
    EXPECT_NE(InodeAt(file), earlier);
    EXPECT_EQ(NamesIn(dir), std::vector<std::string>{"ports"});
  }
}

TEST(OutputFile, WhatIsLaidAtTheNameBeforeItIsPutStaysAsItWasLaid) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to lay another user's links and files and a device";
  for (const FileSystem& kind : kFileSystems) {
    const AsFileSystem as(kind);
    for (const bool earlier : {false, true}) {
      for (const Lay& l : Lays()) {
        SCOPED_TRACE(std::string(kind.what) + ": " + l.what + (earlier ? ", over the file looked at" : ", where nothing was"));
        platform::testing::TempWorld world;
        const fs::path dir = world.dir() / "open";
        fs::create_directory(dir);
        ASSERT_EQ(0, chmod(dir.c_str(), 01777));
        const fs::path target = world.dir() / "target";
        std::ofstream(target) << "root's own\n";
        const fs::path file = dir / "ports";
        if (earlier) std::ofstream(file) << "earlier\n";
        std::string problem;
        platform::OutputFile output;
        ASSERT_TRUE(output.Prepare(file.string(), 0644, problem)) << problem;
        l.lay(dir / "aside", target);
        ASSERT_EQ(0, rename((dir / "aside").c_str(), file.c_str()));
        const ino_t laid = InodeAt(file);
        EXPECT_FALSE(output.Put("ports\n", problem));
        EXPECT_NE(problem.find("laid at the name"), std::string::npos) << problem;
        EXPECT_EQ(InodeAt(file), laid);
        EXPECT_EQ(FileText(target), "root's own\n");
        EXPECT_EQ(NamesIn(dir), std::vector<std::string>{"ports"});
      }
    }
  }
}

TEST(OutputFile, OpenedForWritingOnlyAsWhatItWasLookedAt) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to lay another user's links and files and a device";
  for (const Lay& l : Lays()) {
    SCOPED_TRACE(l.what);
    platform::testing::TempWorld world;
    const fs::path dir = world.dir() / "open";
    fs::create_directory(dir);
    const fs::path target = world.dir() / "target";
    std::ofstream(target) << "root's own\n";
    const fs::path file = dir / "record";
    // Laid between the look at the name (nothing there) and the open.
    platform::SetBeforeOutputFileOpenForTesting([&] {
      l.lay(dir / "aside", target);
      ASSERT_EQ(0, rename((dir / "aside").c_str(), file.c_str()));
    });
    std::string problem;
    const platform::FileDescriptor fd =
        platform::OpenOutputFile(file.string(), O_WRONLY | O_APPEND | O_CREAT, 0644, problem);
    platform::SetBeforeOutputFileOpenForTesting(nullptr);
    EXPECT_FALSE(fd) << "opened";
    EXPECT_FALSE(problem.empty());
    EXPECT_EQ(FileText(target), "root's own\n");
  }
}

}  // namespace
