// The upgrader's window on a virtual X server, driven as an operator would:
// "升级" installs the newer release, a failure shows its whole text, a close
// request from the window manager ends the program, and so does the end of
// the display, but never part-way through an update; a window that does not
// get onto the screen in time counts as none. Pictures of the window in each
// state are kept with the dialogs' (test-artefacts/dialogs/).
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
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

void OneFileRelease(UpdateWorld& w) {
  w.AddFile("libTuvakNew.so", "new component");
  w.SetList(R"(<files><file name="libTuvakNew.so"/></files>)");
  w.Sign();
}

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
    window = pt::WindowNamed(kTitle);
    ASSERT_FALSE(window.empty());
    ASSERT_TRUE(pt::FindAccessible(pt::WaitForAccessible(window, "push button", u8"关闭"), "push button", u8"关闭"));
  }
  void Press(const std::string& button) {
    const auto found = pt::FindAccessible(pt::AccessiblesOf(window), "push button", button);
    ASSERT_TRUE(found) << button;
    pt::ClickOn(*found);
  }
  // The result's text once it is not empty (up to 10 s): the label below
  // the instructions.
  std::string Result() {
    for (int i = 0; i < 100; ++i) {
      for (const auto& a : pt::AccessiblesOf(window))
        if (a.role == "label" && !a.text.empty() && a.text.rfind(u8"功能说明", 0) != 0) return a.text;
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
  // The window's "升级" pressed on a one-file release whose download takes
  // `download`: returns once the update has asked the service.
  void StartASlowUpdate(std::chrono::milliseconds download) {
    OneFileRelease(w);
    w.service().scenario().Set("getFileCompressed", standins::Rule::Delay(static_cast<int>(download.count())));
    Start();
    Press(u8"升级");
    for (int i = 0; i < 100 && w.service().recorder().Records().empty(); ++i) std::this_thread::sleep_for(50ms);
    ASSERT_FALSE(w.service().recorder().Records().empty()) << "the update did not start";
  }
  bool Visible() { return !pt::XDo({"search", "--onlyvisible", "--name", std::string("^") + kTitle + "$"}).empty(); }

  UpdateWorld w;
  pt::ScopedEnv noLeakCheck{"ASAN_OPTIONS", "detect_leaks=0:detect_container_overflow=0"};
  pt::XvfbDisplay x;
  const pt::WindowShowBoundSet patient{pt::kLoadedMachineWindowBound};
  pid_t upgrader = -1;
  std::string window;
};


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

// A failure shows its whole text, as the command line prints it: the chain
// of codes down to the deciding one, one link a line (no glyph of a control
// character), scrolled where it is longer than the field.
TEST_F(UpgraderWindow, AFailureShowsItsWholeChain) {
  // A file whose signature is not the release key's, under a long name: its
  // path comes twice in the chain, each time over several lines.
  const std::string name = "libTuvak" + std::string(160, 'N') + ".so";
  w.AddFile(name, "new component");
  w.SetList(R"(<files><file name=")" + name + R"("/></files>)");
  w.Sign();
  w.SignWithOtherKey(name);
  const auto printed =
      platform::testing::RunProgramCaught({std::string(TUVAK_BINARY_DIR) + "/bin/TuvakUpgrader", "--no-gui"});
  ASSERT_EQ(printed.status, 2) << printed.out;
  // The probe reads each line break as a blank.
  std::string expected;
  for (std::size_t i = 0; i + 1 < printed.out.size(); ++i)
    if (!(printed.out[i] == '\r' && printed.out[i + 1] == '\n')) expected += printed.out[i] == '\n' ? ' ' : printed.out[i];
  ASSERT_NE(expected.find("C040006E"), std::string::npos) << expected;

  Start();
  Press(u8"升级");
  EXPECT_EQ(Result(), expected);
  // A scroll bar shows inside the window (a hidden one lies outside the
  // screen, one pixel wide).
  const auto objects = pt::ObjectsOf(pt::AccessiblesOf(window), kTitle);
  ASSERT_FALSE(objects.empty());
  EXPECT_TRUE(std::any_of(objects.begin(), objects.end(), [&](const pt::Accessible& a) {
    return a.role == "scroll bar" && a.width > 1 && a.height > 1 && pt::Inside(a, objects.front());
  })) << "the text is longer than the field, and nothing scrolls it";
  Look("TuvakUpgrader-failed");
  // Closed after it: the program ends as its command line would, telling
  // the component that waits for it that the installed version is unchanged.
  Press(u8"关闭");
  EXPECT_EQ(pt::WaitExit(upgrader, 10s), std::optional<int>(2));
  upgrader = -1;
}

// A close request answers as "关闭": the program ends at once with 0.
TEST_F(UpgraderWindow, ACloseRequestEndsTheProgram) {
  Start();
  ASSERT_TRUE(pt::EndWindow(window, pt::WindowEnd::CloseFromFrame));
  EXPECT_EQ(pt::WaitExit(upgrader, 1s), std::optional<int>(0));
  upgrader = -1;
}

// Closed while an update runs: the window goes at once, while the update
// still runs, the update is not cut off part-way, and the program ends with
// 0 when it ends. The download takes long enough for a loaded machine to
// see the window go before it ends.
TEST_F(UpgraderWindow, ACloseDuringAnUpdateEndsTheProgramWhenTheUpdateEnds) {
  ASSERT_NO_FATAL_FAILURE(StartASlowUpdate(4s));
  ASSERT_TRUE(pt::EndWindow(window, pt::WindowEnd::CloseFromFrame));
  bool gone = false;
  std::optional<int> exited;
  for (const auto end = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < end;) {
    if ((gone = !Visible()) || (exited = pt::WaitExit(upgrader, 0ms))) break;
    std::this_thread::sleep_for(20ms);
  }
  if (exited) upgrader = -1;
  ASSERT_TRUE(gone) << (exited ? "the window stayed until the update ended" : "the window stayed");
  EXPECT_FALSE(fs::exists(w.versionDir() / "libTuvakNew.so")) << "the window stayed until the update ended";
  EXPECT_FALSE(pt::WaitExit(upgrader, 0ms)) << "the update was cut off";
  EXPECT_EQ(pt::WaitExit(upgrader, 30s), std::optional<int>(0));
  upgrader = -1;
  EXPECT_EQ(testing::ReadText(w.versionDir() / "libTuvakNew.so"), "new component");
}

// The X server ends while an update runs: as with a close of the window,
// the update is not cut off, and the program ends with its outcome once it
// has ended.
TEST_F(UpgraderWindow, TheEndOfTheDisplayDuringAnUpdateEndsTheProgramWhenTheUpdateEnds) {
  ASSERT_NO_FATAL_FAILURE(StartASlowUpdate(1500ms));
  x.KillServer();
  EXPECT_FALSE(pt::WaitExit(upgrader, 300ms)) << "the update was cut off";
  EXPECT_EQ(pt::WaitExit(upgrader, 30s), std::optional<int>(0));
  upgrader = -1;
  EXPECT_EQ(testing::ReadText(w.versionDir() / "libTuvakNew.so"), "new component");
}

// Where the window does not get onto the screen, nobody can press anything:
// within the dialogs' bound the upgrader counts it as no window and runs the
// update as it does without a display, printing its outcome.
enum class NoWindow {
  NeverMapped,     // a window manager that never maps it (frozen, broken)
  SilentDisplay,   // a display that takes the connection and never answers (a stopped X server)
};

void PrintTo(NoWindow why, std::ostream* out) {
  *out << (why == NoWindow::NeverMapped ? "NeverMapped" : "SilentDisplay");
}

class UpgraderWithoutItsWindow : public UpgraderWindow, public ::testing::WithParamInterface<NoWindow> {};

TEST_P(UpgraderWithoutItsWindow, RunsTheUpdateAsWithoutADisplayWithinTheBound) {
  OneFileRelease(w);
  std::unique_ptr<pt::NeverMappingWindowManager> manager;
  std::unique_ptr<pt::SilentDisplay> silent;
  if (GetParam() == NoWindow::NeverMapped) {
    manager = std::make_unique<pt::NeverMappingWindowManager>();
    ASSERT_TRUE(manager->running());
  } else {
    silent = std::make_unique<pt::SilentDisplay>();
    ASSERT_TRUE(silent->ready());
  }
  // Shorter than the release's bound, which this test would wait out.
  constexpr std::chrono::milliseconds kBound = 2s;
  const pt::WindowShowBoundSet bound(kBound);
  const fs::path printed = w.dir() / "printed.txt";
  const int out = open(printed.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(out, 0);
  const auto started = std::chrono::steady_clock::now();
  upgrader = pt::SpawnWithOutput({std::string(TUVAK_BINARY_DIR) + "/bin/TuvakUpgrader"}, out);
  close(out);
  ASSERT_GT(upgrader, 0);
  EXPECT_EQ(pt::WaitExit(upgrader, kBound + 20s), std::optional<int>(0)) << "no end within the bound";
  EXPECT_GE(std::chrono::steady_clock::now() - started, kBound) << "the window was not waited for";
  upgrader = -1;
  EXPECT_EQ(testing::ReadText(printed), u8"更新成功\n");
  EXPECT_EQ(testing::ReadText(w.versionDir() / "libTuvakNew.so"), "new component");
}

INSTANTIATE_TEST_SUITE_P(, UpgraderWithoutItsWindow, ::testing::Values(NoWindow::NeverMapped, NoWindow::SilentDisplay),
                         [](const ::testing::TestParamInfo<NoWindow>& info) {
                           return ::testing::PrintToString(info.param);
                         });

}  // namespace
}  // namespace update
