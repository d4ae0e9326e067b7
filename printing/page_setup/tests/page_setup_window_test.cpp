// The settings editor's real window on a virtual X server, driven by xdotool
// as an operator would: a page height the printer cannot take is refused, a
// margin change is saved, "关闭" ends the program with 1002. A picture of the
// window is kept in the build tree.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/registry.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/xvfb_display.h"
#include "printing/tests/test_support.h"

namespace printing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ReadFile;
using testing::WriteFile;

const char* kTitle = "门诊收据打印配置文件修改工具";

namespace pt = platform::testing;
using pt::WindowNamed;
using pt::XDo;

class PageSetupWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists("/usr/bin/Xvfb") || !fs::exists("/usr/bin/xdotool")) GTEST_SKIP() << "no Xvfb or xdotool";
    WriteFile(file, ReadFile(fs::path(TUVAK_SOURCE_DIR) / "printing/layouts/print_config.xml"));
    ASSERT_TRUE(platform::registry::SetValue(platform::registry::Hive::LocalMachine, "SOFTWARE\\Tuvak\\Pharmecy",
                                             "PrintConfigFilePath",
                                             platform::registry::Value::String(file.string())));
    ASSERT_TRUE(xvfb.ready()) << "Xvfb did not start";
  }
  void TearDown() override { pt::Stop(editor); }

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
  platform::testing::ScopedEnv noLeakCheck{"ASAN_OPTIONS", "detect_leaks=0:detect_container_overflow=0"};
  fs::path file = world.dir() / "print_config.xml";
  pt::XvfbDisplay xvfb;
  pid_t editor = -1;
  std::string window;
};

// Positions inside the window (the dialog's fixed layout).
constexpr int kLeftMarginX = 100, kLeftMarginY = 184;
constexpr int kPageHeightX = 194, kPageHeightY = 268;
constexpr int kSaveX = 240, kCloseX = 400, kButtonsY = 378;

TEST_F(PageSetupWindowTest, RefusesAnUnprintableHeightSavesAMarginAndCloses) {
  editor = pt::SpawnWithOutput({std::string(TUVAK_BINARY_DIR) + "/bin/TuvakPageSetup"});
  ASSERT_GT(editor, 0);
  window = WindowNamed(kTitle);
  ASSERT_FALSE(window.empty());
  std::this_thread::sleep_for(500ms);
  XDo({"windowfocus", "--sync", window});

  fs::path artefacts = fs::path(TUVAK_BINARY_DIR) / "test-artefacts";
  fs::create_directories(artefacts);
  fs::path picture = artefacts / "TuvakPageSetup.png";
  fs::remove(picture);
  pt::OutputOf({std::string(TUVAK_BINARY_DIR) + "/bin/page_setup_screenshot", window, picture.string()});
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
  EXPECT_EQ(pt::WaitExit(editor, 10s), 1002 & 0xFF);  // the exit status keeps 8 bits
  editor = -1;
}

}  // namespace
}  // namespace printing
