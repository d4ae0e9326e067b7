// The settings editor's real window on a virtual X server, driven by xdotool
// as an operator would: a page height the printer cannot take is refused
// with the lengths it may take, a margin change is saved, "关闭" ends the
// program with 1002; without the setting that names the file the editor
// says so, and "重置配置文件" loads once it is set. Pictures of the window
// and its message boxes are kept with the dialogs' (test-artefacts/dialogs/).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/registry.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/window_layout.h"
#include "platform/testing/xvfb_display.h"
#include "printing/tests/test_support.h"

namespace printing {
namespace {

namespace fs = std::filesystem;
namespace pt = platform::testing;
namespace reg = platform::registry;
using namespace std::chrono_literals;
using pt::Accessible;
using pt::XDo;
using testing::ReadFile;
using testing::WriteFile;

const char* kTitle = "门诊收据打印配置文件修改工具";
const char* kKey = "SOFTWARE\\Tuvak\\Pharmecy";

class PageSetupWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(file, ReadFile(fs::path(TUVAK_SOURCE_DIR) / "printing/layouts/print_config.xml"));
    ASSERT_TRUE(reg::SetValue(reg::Hive::LocalMachine, kKey, "PrintConfigFilePath",
                              reg::Value::String(file.string())));
    ASSERT_TRUE(xvfb.ready()) << "Xvfb did not start";
  }
  void TearDown() override { pt::Stop(editor); }

  void Start() {
    editor = pt::SpawnWithOutput({std::string(TUVAK_BINARY_DIR) + "/bin/TuvakPageSetup"});
    ASSERT_GT(editor, 0);
    window = pt::WindowNamed(kTitle, 60s);  // a loaded machine starts a sanitised GTK program slowly
    ASSERT_FALSE(window.empty());
    ASSERT_TRUE(pt::FindAccessible(pt::WaitForAccessible(window, "push button", "关闭"), "push button", "关闭"));
  }
  // The edit to the right of a caption, in its row.
  Accessible FieldOf(const std::string& caption) {
    const auto all = pt::AccessiblesOf(window);
    const auto label = pt::FindAccessible(all, "label", caption);
    Accessible field;
    EXPECT_TRUE(label) << caption;
    if (!label) return field;
    const int middle = label->y + label->height / 2;
    for (const auto& a : all)
      if (a.role == "text" && a.y <= middle && middle < a.y + a.height && a.x > label->x &&
          (field.role.empty() || a.x < field.x))
        field = a;
    EXPECT_FALSE(field.role.empty()) << "no edit beside " << caption;
    return field;
  }
  // Replaces the text of an edit.
  void Type(const Accessible& field, const std::string& text) {
    pt::ClickOn(field);
    XDo({"key", "--clearmodifiers", "ctrl+a", "BackSpace"});
    XDo({"type", "--delay", "20", text});
  }
  void Press(const std::string& button) {
    const auto found = pt::FindAccessible(pt::AccessiblesOf(window), "push button", button);
    ASSERT_TRUE(found) << button;
    pt::ClickOn(*found);
  }
  // Waits for the message box of that caption, keeps its picture, closes it
  // with Enter and answers its text ("" when none came).
  std::string Dismiss(const std::string& caption, const std::string& picture) {
    const std::string box = pt::WindowNamed(caption);
    if (box.empty()) return "";
    // The box's message: the longest text outside the editor's window (a
    // message box is named after its kind, not its caption).
    std::string text;
    for (int i = 0; i < 50 && text.empty(); ++i) {
      bool inBox = false;
      for (const auto& a : pt::AccessiblesOf(box)) {
        if (pt::IsWindow(a)) inBox = a.name != kTitle;
        if (inBox && a.role == "label" && a.text.size() > text.size()) text = a.text;
      }
      if (text.empty()) std::this_thread::sleep_for(100ms);
    }
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(pt::Screenshot(box, picture).empty()) << picture;
    XDo({"windowfocus", "--sync", box});
    XDo({"key", "Return"});
    for (int i = 0; i < 100 && !XDo({"search", "--onlyvisible", "--name", caption}).empty(); ++i)
      std::this_thread::sleep_for(50ms);
    XDo({"windowfocus", "--sync", window});
    return text;
  }
  // Keeps a picture of the window and checks that every control and text
  // is whole in view, that none lies under another, and that the window is
  // no larger than they need.
  void Look(const std::string& picture) {
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(pt::Screenshot(window, picture).empty()) << picture;
    for (const auto& fault : pt::LayoutFaults(pt::AccessiblesOf(window), kTitle))
      ADD_FAILURE() << picture << ": " << fault;
  }

  platform::testing::TempWorld world;
  platform::testing::ScopedEnv noLeakCheck{"ASAN_OPTIONS", "detect_leaks=0:detect_container_overflow=0"};
  fs::path file = world.dir() / "print_config.xml";
  pt::XvfbDisplay xvfb;
  pid_t editor = -1;
  std::string window;
};

TEST_F(PageSetupWindowTest, RefusesAnUnprintableHeightSavesAMarginAndCloses) {
  Start();
  Look("TuvakPageSetup");

  const std::string original = ReadFile(file);
  Type(FieldOf("旧板票据纸张高度"), "9500");
  Press("保存配置文件");
  EXPECT_EQ(Dismiss("警告", "TuvakPageSetup-height-refused"),
            "页面高度的设置值不正确。旧板票据纸张高度应在100到9000之间（单位十分之一毫米）。");
  EXPECT_EQ(ReadFile(file), original);

  Type(FieldOf("旧板票据纸张高度"), "1500");
  Type(FieldOf("左"), "15x0");  // the edit takes digits only
  Press("保存配置文件");
  EXPECT_EQ(Dismiss("信息", "TuvakPageSetup-saved"), "保存打印配置文件成功。");
  std::string saved = ReadFile(file);
  EXPECT_NE(saved.find("Left=\"150\""), std::string::npos) << saved;
  EXPECT_NE(saved.find("<PageHeight>1500</PageHeight>"), std::string::npos) << saved;

  Press("关闭");
  EXPECT_EQ(pt::WaitExit(editor, 10s), 1002 & 0xFF);  // the exit status keeps 8 bits
  editor = -1;
}

TEST_F(PageSetupWindowTest, WithoutTheSettingItSaysWhichAndLoadsOnceItIsSet) {
  ASSERT_TRUE(reg::DeleteValue(reg::Hive::LocalMachine, kKey, "PrintConfigFilePath"));
  Start();
  const std::string text = Dismiss("错误", "TuvakPageSetup-no-setting");
  EXPECT_NE(text.find("HKEY_LOCAL_MACHINE\\SOFTWARE\\Tuvak\\Pharmecy\\PrintConfigFilePath"), std::string::npos)
      << text;
  EXPECT_NE(text.find("重置配置文件"), std::string::npos) << text;
  EXPECT_EQ(text.find("文件不存在"), std::string::npos) << text;
  Look("TuvakPageSetup-not-loaded");

  ASSERT_TRUE(reg::SetValue(reg::Hive::LocalMachine, kKey, "PrintConfigFilePath",
                            reg::Value::String(file.string())));
  Press("重置配置文件");
  std::string height;
  for (int i = 0; i < 50 && height != "1400"; ++i) {
    std::this_thread::sleep_for(100ms);
    height = FieldOf("旧板票据纸张高度").text;
  }
  EXPECT_EQ(height, "1400");
  EXPECT_TRUE(XDo({"search", "--onlyvisible", "--name", "^错误$"}).empty()) << "the load failed again";
}

// The load error stands centred over the editor even where the window
// manager places the editor a moment after it was asked to, and closing the
// editor from its frame while the error shows ends the box and the editor at
// once: no second close is needed.
TEST_F(PageSetupWindowTest, TheLoadErrorStandsOverTheEditorAndOneCloseEndsBoth) {
  ASSERT_TRUE(reg::DeleteValue(reg::Hive::LocalMachine, kKey, "PrintConfigFilePath"));
  pt::SlowWindowManager manager(300ms);
  ASSERT_TRUE(manager.running());
  Start();
  const std::string box = pt::WindowNamed("错误");
  ASSERT_FALSE(box.empty());
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(pt::Screenshot("root", "TuvakPageSetup-load-error-over-the-editor").empty());
  const Accessible under = pt::PlaceOf(window), over = pt::PlaceOf(box);
  ASSERT_GT(under.width, 0);
  ASSERT_GT(over.width, 0);
  EXPECT_NEAR(over.x + over.width / 2, under.x + under.width / 2, 2) << "the box is not centred on the editor";
  EXPECT_NEAR(over.y + over.height / 2, under.y + under.height / 2, 2) << "the box is not centred on the editor";

  ASSERT_TRUE(pt::EndWindow(window, pt::WindowEnd::CloseFromFrame));
  EXPECT_EQ(pt::WaitExit(editor, 10s), std::optional<int>(0)) << "the close was dropped";
  editor = -1;
  EXPECT_TRUE(pt::NoWindowNamed("错误"));
}

}  // namespace
}  // namespace printing
