// The settings editor's real window on a virtual X server, driven by xdotool
// as an operator would: a page height the printer cannot take is refused, a
// margin change is saved, "关闭" ends the program with 1002. A picture of the
// window is kept in the build tree.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/registry.h"
#include "platform/testing/scoped_env.h"
#include "printing/tests/test_support.h"

extern char** environ;

namespace printing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ReadFile;
using testing::WriteFile;

const char* kTitle = "门诊收据打印配置文件修改工具";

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

// Waits up to `limit` for the process; its exit code, or -1.
int WaitFor(pid_t pid, std::chrono::milliseconds limit) {
  for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::this_thread::sleep_for(20ms);
  }
  return -1;
}

// Runs a program to its end (at most 30 s) and returns what it printed.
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

// The first window of that title, waiting until it is shown.
std::string WindowNamed(const std::string& title) {
  std::string out = XDo({"search", "--sync", "--onlyvisible", "--name", title});
  return out.substr(0, out.find('\n'));
}

class PageSetupWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists("/usr/bin/Xvfb") || !fs::exists("/usr/bin/xdotool")) GTEST_SKIP() << "no Xvfb or xdotool";
    WriteFile(file, ReadFile(fs::path(TUVAK_SOURCE_DIR) / "printing/layouts/print_config.xml"));
    ASSERT_TRUE(platform::registry::SetValue(platform::registry::Hive::LocalMachine, "SOFTWARE\\Tuvak\\Pharmecy",
                                             "PrintConfigFilePath",
                                             platform::registry::Value::String(file.string())));
    // The X server tells its display number through a pipe.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    xvfb = Spawn({"/usr/bin/Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "800x600x24",
                  "-nolisten", "tcp"});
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
    if (editor > 0 && WaitFor(editor, 0ms) == -1) {
      kill(editor, SIGTERM);
      WaitFor(editor, 5s);
    }
    if (xvfb > 0) {
      kill(xvfb, SIGTERM);
      WaitFor(xvfb, 5s);
    }
  }

  // Replaces the text of the edit at (x, y) of the window.
  void Type(int x, int y, const std::string& text) {
    XDo({"mousemove", "--sync", "--window", window, std::to_string(x), std::to_string(y), "click", "1"});
    XDo({"key", "--clearmodifiers", "ctrl+a", "BackSpace"});
    XDo({"type", "--delay", "20", text});
  }
  void Click(int x, int y) {
    XDo({"mousemove", "--sync", "--window", window, std::to_string(x), std::to_string(y), "click", "1"});
  }
  // Waits for the message box of that caption and closes it with Enter.
  bool Dismiss(const std::string& caption) {
    std::string box = WindowNamed(caption);
    if (box.empty()) return false;
    std::this_thread::sleep_for(300ms);
    XDo({"windowfocus", "--sync", box});
    XDo({"key", "Return"});
    for (int i = 0; i < 100 && !XDo({"search", "--onlyvisible", "--name", caption}).empty(); ++i)
      std::this_thread::sleep_for(50ms);
    XDo({"windowfocus", "--sync", window});
    return true;
  }

  platform::testing::TempWorld world;
  platform::testing::ScopedEnv noBridge{"NO_AT_BRIDGE", "1"};
  platform::testing::ScopedEnv noLeakCheck{"ASAN_OPTIONS", "detect_leaks=0:detect_container_overflow=0"};
  std::unique_ptr<platform::testing::ScopedEnv> display;
  fs::path file = world.dir() / "print_config.xml";
  pid_t xvfb = -1, editor = -1;
  std::string window;
};

// Positions inside the window (the dialog's fixed layout).
constexpr int kLeftMarginX = 100, kLeftMarginY = 184;
constexpr int kPageHeightX = 194, kPageHeightY = 268;
constexpr int kSaveX = 240, kCloseX = 400, kButtonsY = 378;

TEST_F(PageSetupWindowTest, RefusesAnUnprintableHeightSavesAMarginAndCloses) {
  editor = Spawn({std::string(TUVAK_BINARY_DIR) + "/bin/TuvakPageSetup"});
  ASSERT_GT(editor, 0);
  window = WindowNamed(kTitle);
  ASSERT_FALSE(window.empty());
  std::this_thread::sleep_for(500ms);
  XDo({"windowfocus", "--sync", window});

  fs::path artefacts = fs::path(TUVAK_BINARY_DIR) / "test-artefacts";
  fs::create_directories(artefacts);
  fs::path picture = artefacts / "TuvakPageSetup.png";
  fs::remove(picture);
  Output({std::string(TUVAK_BINARY_DIR) + "/bin/page_setup_screenshot", window, picture.string()});
  EXPECT_TRUE(fs::exists(picture) && fs::file_size(picture) > 1000);

  const std::string original = ReadFile(file);
  Type(kPageHeightX, kPageHeightY, "9500");
  Click(kSaveX, kButtonsY);
  ASSERT_TRUE(Dismiss("警告"));
  EXPECT_EQ(ReadFile(file), original);

  Type(kPageHeightX, kPageHeightY, "1500");
  Type(kLeftMarginX, kLeftMarginY, "15x0");  // the edit takes digits only
  Click(kSaveX, kButtonsY);
  ASSERT_TRUE(Dismiss("信息"));
  std::string saved = ReadFile(file);
  EXPECT_NE(saved.find("Left=\"150\""), std::string::npos) << saved;
  EXPECT_NE(saved.find("<PageHeight>1500</PageHeight>"), std::string::npos) << saved;

  Click(kCloseX, kButtonsY);
  EXPECT_EQ(WaitFor(editor, 10s), 1002 & 0xFF);  // the exit status keeps 8 bits
  editor = -1;
}

}  // namespace
}  // namespace printing
