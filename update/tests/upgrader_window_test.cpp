// The upgrader's window on a virtual X server: "升级" pressed with xdotool
// installs the newer release; pictures of the window before and after are
// kept in the build tree (test-artefacts/).
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/testing/xvfb_display.h"
#include "update/tests/update_world.h"

namespace update {
namespace {

using namespace std::chrono_literals;
using testing::UpdateWorld;
namespace fs = std::filesystem;
namespace pt = platform::testing;

class UpgraderWindow : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(x.ready()) << "Xvfb or the session bus did not start"; }
  void TearDown() override {
    if (upgrader > 0 && !pt::WaitExit(upgrader, 0ms)) pt::Stop(upgrader);
  }
  void Picture(const std::string& window, const std::string& name) {
    EXPECT_FALSE(pt::Screenshot(window, name).empty()) << name;
  }

  UpdateWorld w;
  pt::ScopedEnv noLeakCheck{"ASAN_OPTIONS", "detect_leaks=0:detect_container_overflow=0"};
  pt::XvfbDisplay x;
  pid_t upgrader = -1;
};

// "升级" in the window's fixed layout (dialog units 209, 167, 50 x 16).
constexpr int kUpdateX = 350, kUpdateY = 284, kCloseX = 431;

TEST_F(UpgraderWindow, UpdatePressedInstallsTheRelease) {
  w.AddFile("libTuvakNew.so", "new component");
  w.SetList(R"(<files><file name="libTuvakNew.so"/></files>)");
  w.Sign();
  upgrader = pt::SpawnWithOutput({std::string(TUVAK_BINARY_DIR) + "/bin/TuvakUpgrader"});
  ASSERT_GT(upgrader, 0);
  const std::string window = pt::WindowNamed(u8"系统升级");
  ASSERT_FALSE(window.empty());
  std::this_thread::sleep_for(500ms);
  Picture(window, "TuvakUpgrader");
  EXPECT_FALSE(fs::exists(w.versionDir()));
  pt::XDo({"mousemove", "--sync", "--window", window, std::to_string(kUpdateX), std::to_string(kUpdateY), "click", "1"});
  for (int i = 0; i < 500 && !fs::exists(w.versionDir() / "libTuvakNew.so"); ++i) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(testing::ReadText(w.versionDir() / "libTuvakNew.so"), "new component");
  std::this_thread::sleep_for(500ms);
  Picture(window, "TuvakUpgrader-updated");
  // The window stays until "关闭".
  EXPECT_FALSE(pt::WaitExit(upgrader, 0ms));
  pt::XDo({"mousemove", "--sync", "--window", window, std::to_string(kCloseX), std::to_string(kUpdateY), "click", "1"});
  EXPECT_EQ(pt::WaitExit(upgrader, 10s), std::optional<int>(0));
  upgrader = -1;
}

}  // namespace
}  // namespace update
