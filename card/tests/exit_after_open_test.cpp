// A HIS process that ends after opening the card devices without closing
// them: the reader kit (and the simulator behind the stand-in kit) may be
// gone before the card library's own objects go, so nothing of the card
// library may call into it then. Run as a child, under the sanitizers of
// the build.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/testing/scoped_env.h"

namespace {

namespace fs = std::filesystem;
extern "C" char** environ;

TEST(ExitAfterOpenTest, AHisThatEndsWithoutCloseEndsQuietly) {
  platform::testing::TempWorld world;
  // The MW maker's reader on the USB bus; its kit (the stand-in over the
  // card simulator) found on the library path.
  const fs::path sysfs = world.dir() / "sys";
  fs::create_directories(sysfs / "bus/hid/devices/0003:10C4:82CD.0001");
  platform::testing::ScopedEnv root("TUVAK_SYSFS_ROOT", sysfs.string());
  platform::testing::ScopedEnv kits("LD_LIBRARY_PATH", TUVAK_STANDIN_DIR);
  platform::testing::ScopedEnv config("TUVAK_SIM_CONFIG", "");
  platform::testing::ScopedEnv trace("TUVAK_SIM_TRACE", (world.dir() / "card-trace.txt").string());
  const std::string suppressions = std::string(TUVAK_SOURCE_DIR) + "/scripts/lsan.supp";
  platform::testing::ScopedEnv leaks("LSAN_OPTIONS", "suppressions=" + suppressions);

  const fs::path program = fs::read_symlink("/proc/self/exe").parent_path() / "card_exit_after_open";
  const fs::path errors = world.dir() / "child.err";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::string path = program.string();
  char* argv[] = {path.data(), nullptr};
  pid_t pid = -1;
  ASSERT_EQ(0, posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ)) << path;
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  ASSERT_EQ(pid, waitpid(pid, &status, 0));
  std::stringstream text;
  text << std::ifstream(errors).rdbuf();
  ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status) << "\n" << text.str();
  EXPECT_EQ(0, WEXITSTATUS(status)) << text.str();
  EXPECT_EQ(std::string::npos, text.str().find("Sanitizer")) << text.str();
}

}  // namespace
