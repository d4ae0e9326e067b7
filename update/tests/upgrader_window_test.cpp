// The upgrader's window on a virtual X server, driven as an operator would:
// "升级" installs the newer release, a failure reads on one line, a close
// request from the window manager ends the program. Pictures of the window
// in each state are kept with the dialogs' (test-artefacts/dialogs/).
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/testing/window_layout.h"
#include "platform/testing/xvfb_display.h"
#include "update/tests/update_world.h"

namespace update {
namespace {

using namespace std::chrono_literals;
using testing::UpdateWorld;
namespace fs = std::filesystem;
namespace pt = platform::testing;

const char* const kTitle = u8"系统升级";

class UpgraderWindow : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(x.ready()) << "Xvfb or the session bus did not start"; }
  void TearDown() override {
    if (upgrader > 0 && !pt::WaitExit(upgrader, 0ms)) pt::Stop(upgrader);
  }

  // Starts the upgrader and waits for its window and buttons.
  void Start() {
    upgrader = pt::SpawnWithOutput({std::string(TUVAK_BINARY_DIR) + "/bin/TuvakUpgrader"});
    ASSERT_GT(upgrader, 0);
    window = pt::WindowNamed(kTitle, 60s);  // a loaded machine starts a sanitised GTK program slowly
    ASSERT_FALSE(window.empty());
    ASSERT_TRUE(pt::FindAccessible(pt::WaitForAccessible(window, "push button", u8"关闭"), "push button", u8"关闭"));
  }
  void Press(const std::string& button) {
    const auto found = pt::FindAccessible(pt::AccessiblesOf(window), "push button", button);
    ASSERT_TRUE(found) << button;
    pt::ClickOn(*found);
  }
  // The result line's text once it is not empty (up to 10 s).
  std::string Result() {
    for (int i = 0; i < 100; ++i) {
      for (const auto& a : pt::AccessiblesOf(window))
        if (a.role == "text" && !a.text.empty()) return a.text;
      std::this_thread::sleep_for(100ms);
    }
    return "";
  }
  // Keeps a picture and checks that every control and text is whole in
  // view and that none lies under another.
  void Look(const std::string& name) {
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(pt::Screenshot(window, name).empty()) << name;
    for (const auto& fault : pt::LayoutFaults(pt::AccessiblesOf(window), kTitle))
      ADD_FAILURE() << name << ": " << fault;
  }
  bool Visible() { return !pt::XDo({"search", "--onlyvisible", "--name", std::string("^") + kTitle + "$"}).empty(); }

  UpdateWorld w;
  pt::ScopedEnv noLeakCheck{"ASAN_OPTIONS", "detect_leaks=0:detect_container_overflow=0"};
  pt::XvfbDisplay x;
  pid_t upgrader = -1;
  std::string window;
};

void OneFileRelease(UpdateWorld& w) {
  w.AddFile("libTuvakNew.so", "new component");
  w.SetList(R"(<files><file name="libTuvakNew.so"/></files>)");
  w.Sign();
}

TEST_F(UpgraderWindow, UpdatePressedInstallsTheRelease) {
  OneFileRelease(w);
  Start();
  Look("TuvakUpgrader");
  EXPECT_FALSE(fs::exists(w.versionDir()));
  Press(u8"升级");
  EXPECT_EQ(Result(), u8"更新成功");
  EXPECT_EQ(testing::ReadText(w.versionDir() / "libTuvakNew.so"), "new component");
  Look("TuvakUpgrader-updated");
  // The window stays until "关闭".
  EXPECT_FALSE(pt::WaitExit(upgrader, 0ms));
  Press(u8"关闭");
  EXPECT_EQ(pt::WaitExit(upgrader, 10s), std::optional<int>(0));
  upgrader = -1;
}

// The result text's line breaks read as blanks on the one line: no glyph
// of a control character, nothing run together.
TEST_F(UpgraderWindow, AFailureReadsOnOneLine) {
  w.service().scenario().Set("checkUpdate", standins::Rule::Refuse(1));
  Start();
  Press(u8"升级");
  const std::string head = u8"更新失败，原有版本无变化: ";
  const std::string text = Result();
  ASSERT_EQ(text.substr(0, head.size()), head) << text;
  // The probe shows a CR or LF left in the text as a blank of its own.
  EXPECT_EQ(text.find("  "), std::string::npos) << text;
  EXPECT_NE(text[head.size()], ' ') << text;
  Look("TuvakUpgrader-failed");
}

// A close request answers as "关闭": the program ends at once with 0.
TEST_F(UpgraderWindow, ACloseRequestEndsTheProgram) {
  Start();
  ASSERT_TRUE(pt::EndWindow(window, pt::WindowEnd::CloseFromFrame));
  EXPECT_EQ(pt::WaitExit(upgrader, 1s), std::optional<int>(0));
  upgrader = -1;
}

// Closed while an update runs: the window goes at once, the update is not
// cut off part-way, and the program ends with 0 when it ends.
TEST_F(UpgraderWindow, ACloseDuringAnUpdateEndsTheProgramWhenTheUpdateEnds) {
  OneFileRelease(w);
  w.service().scenario().Set("getFileCompressed", standins::Rule::Delay(1500));
  Start();
  Press(u8"升级");
  for (int i = 0; i < 100 && w.service().recorder().Records().empty(); ++i) std::this_thread::sleep_for(50ms);
  ASSERT_FALSE(w.service().recorder().Records().empty()) << "the update did not start";
  const auto closed = std::chrono::steady_clock::now();
  ASSERT_TRUE(pt::EndWindow(window, pt::WindowEnd::CloseFromFrame));
  bool gone = false;
  while (!gone && std::chrono::steady_clock::now() - closed < 1s) {
    gone = !Visible();
    if (!gone) std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(gone) << "the window still shows a second after the close request";
  EXPECT_FALSE(fs::exists(w.versionDir() / "libTuvakNew.so"));
  EXPECT_FALSE(pt::WaitExit(upgrader, 0ms)) << "the update was cut off";
  EXPECT_EQ(pt::WaitExit(upgrader, 30s), std::optional<int>(0));
  upgrader = -1;
  EXPECT_EQ(testing::ReadText(w.versionDir() / "libTuvakNew.so"), "new component");
}

}  // namespace
}  // namespace update
