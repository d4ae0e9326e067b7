// The upgrader's window on a virtual X server: "升级" pressed with xdotool
// installs the newer release; pictures of the window before and after are
// kept in the build tree (test-artefacts/).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "update/tests/update_world.h"

namespace update {
namespace {

using namespace std::chrono_literals;
using testing::UpdateWorld;
namespace fs = std::filesystem;

pid_t Spawn(const std::vector<std::string>& argv, int outFd = -1) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (outFd >= 0) posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO);
  pid_t pid = -1;
  if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

int WaitFor(pid_t pid, std::chrono::milliseconds limit) {
  for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::this_thread::sleep_for(20ms);
  }
  return -1;
}

std::string Output(std::vector<std::string> argv) {
  int fds[2];
  if (pipe(fds) != 0) return "";
  argv.insert(argv.begin(), {"/usr/bin/timeout", "30"});
  pid_t pid = Spawn(argv, fds[1]);
  close(fds[1]);
  std::string out;
  char buffer[256];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, n);
  close(fds[0]);
  if (pid > 0) waitpid(pid, nullptr, 0);
  return out;
}

std::string XDo(std::vector<std::string> args) {
  args.insert(args.begin(), "/usr/bin/xdotool");
  return Output(args);
}

class UpgraderWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists("/usr/bin/Xvfb") || !fs::exists("/usr/bin/xdotool")) GTEST_SKIP() << "no Xvfb or xdotool";
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    xvfb = Spawn({"/usr/bin/Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "800x600x24", "-nolisten",
                  "tcp"});
    close(fds[1]);
    ASSERT_GT(xvfb, 0);
    pollfd p{fds[0], POLLIN, 0};
    std::string number;
    char c;
    while (poll(&p, 1, 15000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    ASSERT_FALSE(number.empty()) << "Xvfb did not start";
    display = std::make_unique<platform::testing::ScopedEnv>("DISPLAY", ":" + number);
  }
  void TearDown() override {
    if (upgrader > 0 && WaitFor(upgrader, 0ms) == -1) {
      kill(upgrader, SIGTERM);
      WaitFor(upgrader, 5s);
    }
    if (xvfb > 0) {
      kill(xvfb, SIGTERM);
      WaitFor(xvfb, 5s);
    }
  }
  void Picture(const std::string& window, const std::string& name) {
    const fs::path artefacts = fs::path(TUVAK_BINARY_DIR) / "test-artefacts";
    fs::create_directories(artefacts);
    const fs::path picture = artefacts / name;
    fs::remove(picture);
    Output({std::string(TUVAK_BINARY_DIR) + "/bin/page_setup_screenshot", window, picture.string()});
    EXPECT_TRUE(fs::exists(picture) && fs::file_size(picture) > 1000) << picture;
  }

  UpdateWorld w;
  platform::testing::ScopedEnv noBridge{"NO_AT_BRIDGE", "1"};
  platform::testing::ScopedEnv noLeakCheck{"ASAN_OPTIONS", "detect_leaks=0:detect_container_overflow=0"};
  std::unique_ptr<platform::testing::ScopedEnv> display;
  pid_t xvfb = -1, upgrader = -1;
};

// "升级" in the window's fixed layout (dialog units 209, 167, 50 x 16).
constexpr int kUpdateX = 350, kUpdateY = 284, kCloseX = 431;

TEST_F(UpgraderWindow, UpdatePressedInstallsTheRelease) {
  w.AddFile("libTuvakNew.so", "new component");
  w.SetList(R"(<files><file name="libTuvakNew.so"/></files>)");
  w.Sign();
  upgrader = Spawn({std::string(TUVAK_BINARY_DIR) + "/bin/TuvakUpgrader"});
  ASSERT_GT(upgrader, 0);
  std::string window = XDo({"search", "--sync", "--onlyvisible", "--name", u8"系统升级"});
  window = window.substr(0, window.find('\n'));
  ASSERT_FALSE(window.empty());
  std::this_thread::sleep_for(500ms);
  Picture(window, "TuvakUpgrader.png");
  EXPECT_FALSE(fs::exists(w.versionDir()));
  XDo({"mousemove", "--sync", "--window", window, std::to_string(kUpdateX), std::to_string(kUpdateY), "click", "1"});
  for (int i = 0; i < 500 && !fs::exists(w.versionDir() / "libTuvakNew.so"); ++i) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(testing::ReadText(w.versionDir() / "libTuvakNew.so"), "new component");
  std::this_thread::sleep_for(500ms);
  Picture(window, "TuvakUpgrader-updated.png");
  // The window stays until "关闭".
  EXPECT_EQ(WaitFor(upgrader, 0ms), -1);
  XDo({"mousemove", "--sync", "--window", window, std::to_string(kCloseX), std::to_string(kUpdateY), "click", "1"});
  EXPECT_EQ(WaitFor(upgrader, 10s), 0);
  upgrader = -1;
}

}  // namespace
}  // namespace update
