// The temporary folders of tests: one that a killed process left behind is
// removed by the next that makes one; one still in use, and anything that is
// not such a folder, is left alone.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/testing/held_temp_folder.h"
#include "platform/testing/scoped_env.h"

namespace {

namespace fs = std::filesystem;
using platform::testing::HeldTempFolder;

// A held folder made by a child process that is then killed; its path.
std::string LeftByAKilledProcess() {
  int report[2];
  if (pipe(report) != 0) return "";
  const pid_t child = fork();
  if (child == 0) {
    close(report[0]);
    const auto* folder = new HeldTempFolder("probe");
    const std::string path = folder->held().string() + "\n";
    if (write(report[1], path.data(), path.size()) < 0) _exit(1);
    for (;;) pause();
  }
  close(report[1]);
  std::string path;
  char c;
  while (read(report[0], &c, 1) == 1 && c != '\n') path += c;
  close(report[0]);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  return path;
}

TEST(HeldTempFolder, OneLeftByAKilledProcessGoesWithTheNextAndNoOtherDoes) {
  platform::testing::TempWorld world;
  const fs::path tmp = world.dir() / "tmp";
  fs::create_directories(tmp);
  platform::testing::ScopedEnv tmpdir("TMPDIR", tmp.string());

  HeldTempFolder inUse("probe");
  ASSERT_TRUE(inUse.isHeld());
  EXPECT_EQ(inUse.held().parent_path(), tmp);
  EXPECT_EQ(inUse.held().filename().string().rfind("tuvak-held-probe-", 0), 0u) << inUse.held();
  // The code under test may lock the folder it uses.
  EXPECT_TRUE(platform::FolderLock(inUse.path().string(), std::chrono::milliseconds(0)));
  std::ofstream(inUse.path() / "file") << "in use";

  const std::string left = LeftByAKilledProcess();
  ASSERT_FALSE(left.empty());
  ASSERT_TRUE(fs::is_directory(left));
  std::ofstream(fs::path(left) / "file") << "left";
  // Not held folders: one under a name no sweep looks at, and a link under a
  // held name to a folder elsewhere.
  fs::create_directories(tmp / "tuvak-test-Plain1");
  fs::create_directories(world.dir() / "elsewhere");
  std::ofstream(world.dir() / "elsewhere" / "file") << "kept";
  fs::create_directory_symlink(world.dir() / "elsewhere", tmp / "tuvak-held-link");

  {
    HeldTempFolder next("probe");
    ASSERT_TRUE(next.isHeld());
    EXPECT_FALSE(fs::exists(left)) << "the folder of the killed process stayed";
    EXPECT_TRUE(fs::exists(inUse.path() / "file")) << "the folder in use went";
    EXPECT_TRUE(fs::is_directory(tmp / "tuvak-test-Plain1"));
    EXPECT_TRUE(fs::is_symlink(tmp / "tuvak-held-link"));
    EXPECT_TRUE(fs::exists(world.dir() / "elsewhere" / "file"));
  }
  // One that ended whole took its folder with it.
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(tmp)) ++entries;
  EXPECT_EQ(entries, 3u);
}

}  // namespace
