// The road of a release to its end. A counter runs version A: the
// installation, with the makers' kits beside it, in InstallDir/A/. A release
// of version B (the same component built with another version text) is made
// by the README's steps and served by the update service. Open on A starts
// the upgrader, which installs B; the release's install step writes the
// installed version. The HIS process that ran A, making a new object through
// the ProgID, gets B's library bound to A's libraries, and its Open asks
// for a restart. The HIS, started anew, creates the object through the
// ProgID, which now names B's library in InstallDir/B/: Open goes on and a
// sale runs on B.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <set>
#include <thread>

#include "platform/registry.h"
#include "platform/testing/run_program.h"
#include "platform/testing/xvfb_display.h"
#include "tests/road/road_world.h"

namespace road {
namespace {

using platform::testing::RunProgram;
namespace pt = platform::testing;
namespace reg = platform::registry;

const std::string kA = TUVAK_COMPONENT_VERSION;
const std::string kB = TUVAK_NEXT_VERSION;
const std::string kOk = R"(<state success="true")";

std::string Tool(const char* name) { return (fs::path(TUVAK_SOURCE_DIR) / "tools/sign-release" / name).string(); }

std::set<std::string> Names(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

// Lays the files of `from` into `to`, but the names in `skip` (hard links:
// nothing writes into an installed folder).
void LayFolder(const fs::path& from, const fs::path& to, const std::set<std::string>& skip = {}) {
  fs::create_directories(to);
  for (const auto& e : fs::directory_iterator(from)) {
    const std::string name = e.path().filename().string();
    if (!e.is_regular_file() || skip.count(name)) continue;
    std::error_code error;
    fs::create_hard_link(e.path(), to / name, error);
    if (error) fs::copy_file(e.path(), to / name);
  }
}

bool SameBytes(const fs::path& a, const fs::path& b) {
  std::error_code error;
  if (fs::file_size(a, error) != fs::file_size(b, error) || error) return false;
  std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
  return std::equal(std::istreambuf_iterator<char>(x), std::istreambuf_iterator<char>(),
                    std::istreambuf_iterator<char>(y));
}

std::string Setting(reg::Hive hive, const std::string& key, const std::string& name) {
  const auto value = reg::GetValue(hive, key, name);
  return value ? value->Text() : std::string();
}

std::string InstalledVersion() { return Setting(reg::Hive::LocalMachine, "SOFTWARE\\Tuvak\\Pharmecy", "SystemVar"); }

// The library the ProgID leads to.
fs::path RegisteredLibrary() {
  const std::string clsid = Setting(reg::Hive::ClassesRoot, "TuvakRx.Pharmecy\\CLSID", "");
  return Setting(reg::Hive::ClassesRoot, "CLSID\\" + clsid + "\\InprocServer32", "");
}

// A site: version A installed in root/A/ with the makers' kits beside it,
// and the release of version B made by the README's steps: the
// installation of version B (this build's, with the component built with
// B's version text), its install step (with the site's own lines before its
// last line, when given), the file list, the signatures.
struct Site {
  // `siteStep` goes before the install step's last line (the installed
  // version written), `siteStepAfter` after it.
  explicit Site(const std::string& siteStep = "", const std::string& siteStepAfter = "") {
    LayFolder(RunFolder(), root / kA);
    std::set<std::string> notInstalled = kits;
    notInstalled.insert("libTuvakRx.so");
    LayFolder(RunFolder(), release, notInstalled);
    fs::copy_file(TUVAK_NEXT_COMPONENT, release / "libTuvakRx.so");
    EXPECT_EQ(RunProgram({Tool("make-install-step"), kB, release.string()}), 0);
    if (!siteStep.empty() || !siteStepAfter.empty()) {
      std::string text = ReadText(release / step);
      if (!siteStep.empty()) text.insert(text.rfind('\n', text.size() - 2) + 1, siteStep + "\n");
      if (!siteStepAfter.empty()) text += siteStepAfter + "\n";
      std::ofstream(release / step) << text;
    }
    EXPECT_EQ(
        RunProgram({Tool("make-filelist"), release.string(), kB, "--register", "libTuvakRx.so", "--runprogram", step}),
        0);
    EXPECT_EQ(RunProgram({Tool("sign-release"), "--new-key", key.string(), pub.string()}), 0);
    EXPECT_EQ(RunProgram({Tool("sign-release"), key.string(), release.string()}), 0);
  }

  // The world of the site, with the holder's answers for `sales` sales.
  Options WorldOptions(int sales = 1) const {
    Options options;
    options.component = root / kA;
    options.updateRelease = release;
    options.updateVersion = kB;
    options.pharmecy["InstallDir"] = root.string();
    options.pharmecy["UpdateTrustedKey"] = ReadText(pub);
    // Two card reads ask the card PIN, the division the account PIN on the pad.
    for (int i = 0; i < sales; ++i) options.dialogs.insert(options.dialogs.end(), {"keys 123456 ok", "keys 123456 ok", "wait"});
    return options;
  }

  // The installation of A alone, as before any update (InstallDir is the
  // site's, the registry store each world's own).
  void ResetToA() const {
    for (const auto& e : fs::directory_iterator(root))
      if (e.path().filename() != kA) fs::remove_all(e.path());
  }

  // Version B in root/B/ as the release holds it, with A's kits beside it.
  void ExpectBWhole() const {
    for (const std::string& name : Names(release)) {
      if (name == "filelist.xml" || fs::path(name).extension() == ".sig") continue;
      const fs::path placed = (name == step ? root / "Upgrade" : root / kB) / name;
      EXPECT_TRUE(SameBytes(placed, release / name)) << placed;
    }
    for (const std::string& kit : kits) EXPECT_TRUE(SameBytes(root / kB / kit, root / kA / kit)) << kit;
  }

  // B whole, named by the installed version and by the ProgID.
  void ExpectBInstalled() const {
    ExpectBWhole();
    EXPECT_EQ(InstalledVersion(), kB);
    EXPECT_EQ(RegisteredLibrary(), root / kB / "libTuvakRx.so");
  }

  platform::testing::TempWorld dir;
  const fs::path root = dir.dir() / "tuvak";  // InstallDir: one folder per version
  const fs::path release = dir.dir() / "release", key = dir.dir() / "key.pem", pub = dir.dir() / "public.pem";
  const std::set<std::string> kits = Names(TUVAK_STANDIN_DIR);
  const std::string step = "install-" + kB;
};

const std::vector<std::vector<std::string>> kSale = {{"Open"},
                                                     {"GetCardInfo"},
                                                     {"GetPersonInfo_Drugstore", "@person-query.xml"},
                                                     {"Divide_Drugstore", "@divide-info.xml"},
                                                     {"Trade_Drugstore"},
                                                     {"Close"}};

// The calls of kSale from `from` on, each answered with success by the
// component of `version`.
void ExpectTheSaleOn(RoadWorld::Console& his, const std::string& version, std::size_t from = 0) {
  for (std::size_t i = from; i < kSale.size(); ++i) {
    const auto& call = kSale[i];
    const std::optional<Answer> answer = his.Step(call);
    ASSERT_TRUE(answer && answer->ms >= 0) << call[0];
    EXPECT_NE(answer->document.find(kOk), std::string::npos) << call[0] << ":\n" << answer->document;
    EXPECT_NE(answer->document.find("version=\"" + version + "\""), std::string::npos)
        << call[0] << ":\n" << answer->document;
  }
}

// A HIS started anew: it creates the object through the ProgID alone and
// sells on `version`. Created so, the component is unloaded when
// his-console ends.
void ExpectANewHisSellsOn(RoadWorld& world, const std::string& version) {
  platform::testing::NoLeakCheck noLeakCheck;
  RoadWorld::Console his(world, false);
  ExpectTheSaleOn(his, version);
  his.Finish();
  EXPECT_EQ(world.consoleStatus(), 0) << ReadText(world.dir() / "console.err");
}

TEST(RoadRelease, ACounterUpdatedToTheNextVersionOpensOnItAndSells) {
  Site site;
  // A counter without a display: the upgrader takes its command-line form.
  platform::testing::ScopedEnv noDisplay("DISPLAY", "");
  RoadWorld world(site.WorldOptions());

  // Open on A: the upgrader installs B, Open asks for a restart.
  RoadWorld::Console before(world);
  const std::optional<Answer> first = before.Step({"Open"});
  ASSERT_TRUE(first && first->ms >= 0);
  EXPECT_NE(first->document.find("更新成功\n"), std::string::npos) << first->document;
  EXPECT_NE(first->document.find("现有版本需要更新，更新之后需要重新启动应用程序。"), std::string::npos)
      << first->document;

  // B's files in InstallDir/B/, its install step in InstallDir/Upgrade/.
  // The install step was waited for: it laid the makers' kits of A beside B
  // and wrote the installed version last.
  site.ExpectBWhole();
  ASSERT_EQ(InstalledVersion(), kB) << "the install step's output:\n" << ReadText(world.dir() / "console.err");
  // B's programs run: the next update starts B's upgrader.
  for (const char* program : {"TuvakUpgrader", "tuvak-reg"})
    EXPECT_EQ(access((site.root / kB / program).c_str(), X_OK), 0) << program;
  // The ProgID leads to B's library.
  EXPECT_EQ(RegisteredLibrary(), site.root / kB / "libTuvakRx.so");

  // The HIS that ran A goes on without a restart and makes a new object:
  // the ProgID loads B's library, which the loader binds to the libraries
  // of A that this process holds. Its registered version is its own, its
  // libraries are not: Open asks for the restart.
  const std::string restart = "本地动态库版本不匹配，可能是由于自动升级之后系统没有重启造成。";
  ASSERT_TRUE(before.Step({"new"}));
  const std::optional<Answer> mixed = before.Step({"Open"});
  ASSERT_TRUE(mixed && mixed->ms >= 0) << ReadText(world.dir() / "console.err");
  EXPECT_NE(mixed->document.find(R"(<state success="false")"), std::string::npos) << mixed->document;
  EXPECT_NE(mixed->document.find(restart + "动态库版本号为：" + kB + ",进程已加载的动态库" + (site.root / kA).string() + "/"),
            std::string::npos)
      << mixed->document;
  EXPECT_NE(mixed->document.find("不在组件文件夹" + (site.root / kB).string() + "中。"), std::string::npos)
      << mixed->document;
  EXPECT_NE(mixed->document.find("version=\"" + kB + "\""), std::string::npos) << mixed->document;
  before.Finish();

  // The HIS started anew: Open on B, and a sale.
  ExpectANewHisSellsOn(world, kB);

  // The update service was asked with A at the first Open and by the
  // upgrader, with B at the Open of the HIS started anew, which it found
  // current; the refused Opens did not ask.
  std::vector<std::string> checks;
  for (const auto& r : world.UpdateServiceCalls())
    if (r.operation == "checkUpdate") checks.push_back(r.arguments.at("clientVersion"));
  EXPECT_EQ(checks, (std::vector<std::string>{kA, kA, kB}));
}

// The release's install step fails (here a step the site added before its
// last line). The upgrader says so, with the step's own words, and takes
// the run back: the ProgID leads to A's library again, the installed
// version is A, B's folder is gone. The counter is not locked out: Open goes
// on with A, and so does that of a HIS started anew, whose upgrader tries
// the release the service still offers and fails the same way.
TEST(RoadRelease, AnInstallStepThatFailsLeavesTheCounterOnItsVersion) {
  Site site("echo 'the site step failed' >&2; exit 7");
  platform::testing::ScopedEnv noDisplay("DISPLAY", "");
  // Open reads the upgrader's exit code, which the leak check would take
  // over once the upgrader has loaded B's component to register it.
  platform::testing::NoLeakCheck noLeakCheck;
  RoadWorld world(site.WorldOptions());

  const auto first = world.Run({{"Open"}, {"Close"}});
  ASSERT_EQ(first.size(), 2u);
  const std::string& open = first[0].document;
  EXPECT_NE(open.find("更新失败，原有版本无变化:\r\nC010001E "), std::string::npos) << open;
  EXPECT_NE(open.find("C080003E 运行的应用程序失败:\r\n" + (site.root / "Upgrade" / site.step).string() +
                      "\r\n退出码7\r\nthe site step failed"),
            std::string::npos)
      << open;
  EXPECT_NE(open.find(kOk), std::string::npos) << open;
  EXPECT_EQ(open.find("现有版本需要更新"), std::string::npos) << open;

  auto expectA = [&] {
    EXPECT_EQ(InstalledVersion(), kA);
    EXPECT_EQ(RegisteredLibrary(), site.root / kA / "libTuvakRx.so");
    EXPECT_FALSE(fs::exists(site.root / kB));
    EXPECT_FALSE(fs::exists(site.root / "Upgrade" / site.step));
  };
  expectA();
  ExpectANewHisSellsOn(world, kA);
  expectA();
  // Each Open tried the release: A at the Open and in its upgrader, twice.
  int checks = 0;
  for (const auto& r : world.UpdateServiceCalls()) checks += r.operation == "checkUpdate";
  EXPECT_EQ(checks, 4);
}

// Two HIS processes open at once, and each starts an upgrader for the same
// release. The second waits while the first installs (here its install step
// lingers until the second has come), then finds B installed and has
// nothing to do: it fetched nothing and touched nothing. B is whole, and a
// HIS started anew opens on it and sells.
TEST(RoadRelease, TwoUpdatesOfTheSameReleaseAtOnceEndOnAWholeVersion) {
  platform::testing::TempWorld marks;
  const fs::path go = marks.dir() / "go";
  Site site("i=0; while [ ! -e '" + go.string() + "' ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i+1)); done");
  platform::testing::ScopedEnv noDisplay("DISPLAY", "");
  RoadWorld world(site.WorldOptions());
  auto checks = [&] {
    int count = 0;
    for (const auto& r : world.UpdateServiceCalls()) count += r.operation == "checkUpdate";
    return count;
  };
  auto waitFor = [](const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!done() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return done();
  };

  // Two HIS processes on A, each with its object made (a call before Open),
  // so that the registrations of A they make as they start are done.
  RoadWorld::Console first(world);
  ASSERT_TRUE(first.Step({"Close"}));
  RoadWorld::Console second(world);
  ASSERT_TRUE(second.Step({"Close"}));
  std::optional<Answer> firstOpen, secondOpen;
  std::thread one([&] { firstOpen = first.Step({"Open"}); });
  // The first upgrader is installing: B's folder is there.
  EXPECT_TRUE(waitFor([&] { return fs::exists(site.root / kB); })) << ReadText(world.dir() / "console.err");
  std::thread two([&] { secondOpen = second.Step({"Open"}); });
  // The second HIS's Open asked, then its upgrader did.
  EXPECT_TRUE(waitFor([&] { return checks() >= 4; })) << ReadText(world.dir() / "console.err");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  std::ofstream(go) << "go";
  one.join();
  two.join();
  first.Finish();
  second.Finish();

  ASSERT_TRUE(firstOpen && secondOpen);
  EXPECT_NE(firstOpen->document.find("更新成功\n"), std::string::npos) << firstOpen->document;
  EXPECT_NE(secondOpen->document.find("无更新\n"), std::string::npos) << secondOpen->document;
  for (const auto* open : {&*firstOpen, &*secondOpen})
    EXPECT_NE(open->document.find("现有版本需要更新，更新之后需要重新启动应用程序。"), std::string::npos)
        << open->document;
  // Each file of the release was fetched by one run only.
  int asked = 0;
  for (const auto& r : world.UpdateServiceCalls())
    asked += r.operation == "getFileInfo" && r.arguments.at("path") == kB + "/libTuvakRx.so";
  EXPECT_EQ(asked, 1);

  site.ExpectBInstalled();
  ExpectANewHisSellsOn(world, kB);
}

// The HIS's Open refusals that ask for a new start.
const std::string kRestartAfterUpdate = "现有版本需要更新，更新之后需要重新启动应用程序。";
const std::string kRestartAfterMismatch = "本地动态库版本不匹配，可能是由于自动升级之后系统没有重启造成。";

// The upgrader's window as the operator at the counter meets it: Open on A
// starts the upgrader, whose window comes up on the counter's display.
class RoadReleaseWindow : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(x.ready()) << "Xvfb and dbus-daemon are needed for the window tests"; }

  // Starts Open in the HIS and waits for the upgrader's window and buttons.
  void OpenAndFindTheWindow(RoadWorld::Console& his) {
    opening = std::thread([&his, this] { open = his.Step({"Open"}); });
    window = pt::WindowNamed(kTitle, std::chrono::seconds(60));
    ASSERT_FALSE(window.empty()) << "no upgrader's window";
    ASSERT_TRUE(pt::FindAccessible(pt::WaitForAccessible(window, "push button", "关闭"), "push button", "关闭"));
  }
  void Press(const std::string& button) {
    const auto found = pt::FindAccessible(pt::AccessiblesOf(window), "push button", button);
    ASSERT_TRUE(found) << button;
    pt::ClickOn(*found);
  }
  // The result once it begins with `start` (up to two minutes).
  std::string ResultBeginningWith(const std::string& start) {
    std::string text;
    for (int i = 0; i < 1200; ++i) {
      for (const auto& a : pt::AccessiblesOf(window))
        if (a.role == "label" && a.text.rfind("功能说明", 0) != 0) text = a.text;
      if (text.rfind(start, 0) == 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return text;
  }
  // Open's answer, once the upgrader has ended.
  std::optional<Answer> Opened() {
    if (opening.joinable()) opening.join();
    return open;
  }
  // Ends Open's wait however a test ends, before its HIS goes: the end of the
  // display ends the upgrader.
  struct OpenEnded {
    RoadReleaseWindow& test;
    ~OpenEnded() {
      if (!test.opening.joinable()) return;
      test.x.KillServer();
      test.opening.join();
    }
  };

  static constexpr const char* kTitle = "系统升级";
  pt::XvfbDisplay x;
  std::thread opening;
  std::optional<Answer> open;
  std::string window;
};

// "升级" installs B, then a "强制升级" fails and leaves the installation as
// it was (here the service's list no longer bears the release key's
// signature). The installation became B all the same: the upgrader says so,
// and Open asks for the restart rather than going on with A's libraries.
TEST_F(RoadReleaseWindow, AnUpdateThenAFailedForcedOneAsksForTheRestart) {
  Site site;
  platform::testing::NoLeakCheck noLeakCheck;
  RoadWorld world(site.WorldOptions());
  RoadWorld::Console his(world);
  OpenEnded ended{*this};
  OpenAndFindTheWindow(his);
  Press("升级");
  EXPECT_EQ(ResultBeginningWith("更新成功"), "更新成功");
  ASSERT_EQ(InstalledVersion(), kB);
  std::ofstream(site.release / "filelist.xml.sig") << "not the release key's signature";
  Press("强制升级");
  const std::string failed = ResultBeginningWith("更新失败，原有版本无变化");
  EXPECT_EQ(failed.rfind("更新失败，原有版本无变化", 0), 0u) << failed;
  Press("关闭");
  const std::optional<Answer> answer = Opened();
  ASSERT_TRUE(answer && answer->ms >= 0);
  EXPECT_NE(answer->document.find(R"(<state success="false")"), std::string::npos) << answer->document;
  EXPECT_NE(answer->document.find(kRestartAfterUpdate), std::string::npos) << answer->document;
  his.Finish();
  site.ExpectBInstalled();
}

// The counter's X server ends while the upgrader's window runs an update,
// here during the release's install step. The update is not cut off: it
// ends whole, the upgrader tells Open that it updated, Open asks for the
// restart, and the HIS started anew sells on B.
TEST_F(RoadReleaseWindow, TheEndOfTheDisplayDuringAnUpdateLetsItEndWhole) {
  platform::testing::TempWorld marks;
  const fs::path started = marks.dir() / "started", go = marks.dir() / "go";
  Site site("touch '" + started.string() + "'; i=0; while [ ! -e '" + go.string() +
            "' ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i+1)); done");
  platform::testing::NoLeakCheck noLeakCheck;
  RoadWorld world(site.WorldOptions());
  RoadWorld::Console his(world);
  OpenEnded ended{*this};
  OpenAndFindTheWindow(his);
  Press("升级");
  for (int i = 0; i < 1200 && !fs::exists(started); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_TRUE(fs::exists(started)) << "the install step did not run";
  x.KillServer();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  std::ofstream(go) << "go";
  const std::optional<Answer> answer = Opened();
  ASSERT_TRUE(answer && answer->ms >= 0);
  EXPECT_NE(answer->document.find(kRestartAfterUpdate), std::string::npos) << answer->document;
  his.Finish();
  // The upgrader ended the run and kept its outcome.
  EXPECT_NE(ReadText(world.callLog()).find("系统升级（升级，已安装版本" + kA + "）：更新成功"), std::string::npos)
      << ReadText(world.callLog());
  site.ExpectBInstalled();
  ExpectANewHisSellsOn(world, kB);
}

// A HIS started anew, and once more when its Open asks for a new start: it
// opens and sells on `version`, with no hand on the registry store or the
// folders. Where a run was cut off, its Open waits for what still runs of
// it and puts the installation right.
void ExpectANewHisSellsAfterAtMostOneRestart(RoadWorld& world, const std::string& version) {
  platform::testing::NoLeakCheck noLeakCheck;
  for (int start = 1; start <= 2; ++start) {
    RoadWorld::Console his(world, false);
    const std::optional<Answer> open = his.Step(kSale[0]);
    ASSERT_TRUE(open && open->ms >= 0) << ReadText(world.dir() / "console.err");
    if (open->document.find(kOk) != std::string::npos) {
      EXPECT_NE(open->document.find("version=\"" + version + "\""), std::string::npos) << open->document;
      ExpectTheSaleOn(his, version, 1);
      his.Finish();
      EXPECT_EQ(world.consoleStatus(), 0) << ReadText(world.dir() / "console.err");
      return;
    }
    EXPECT_TRUE(open->document.find(kRestartAfterUpdate) != std::string::npos ||
                open->document.find(kRestartAfterMismatch) != std::string::npos)
        << "start " << start << ":\n" << open->document;
    his.Finish();
  }
  ADD_FAILURE() << "no sale after the one restart asked for";
}

// The Open of a HIS whose upgrader was ended part-way: refused for a new
// start, and no result of the upgrader's (it said nothing).
void ExpectTheUpgraderEndedPartWay(const std::optional<Answer>& open) {
  ASSERT_TRUE(open && open->ms >= 0);
  EXPECT_NE(open->document.find(kRestartAfterUpdate), std::string::npos) << open->document;
  for (const char* result : {"更新成功", "无更新", "更新失败"})
    EXPECT_EQ(open->document.find(result), std::string::npos) << "the upgrader ran to its end:\n" << open->document;
}

// A line of a site step that kills (SIGKILL) the upgrader that runs it: the
// nearest process above the step of the upgrader's name.
const std::string kKillTheUpgrader =
    "u=$PPID; while [ \"$u\" -gt 1 ] && [ \"$(cat /proc/$u/comm)\" != TuvakUpgrader ]; do "
    "u=$(sed -n 's/^PPid:[[:space:]]*//p' /proc/$u/status); done; kill -KILL $u";

// Whether the process is running (a zombie counts as ended).
bool Running(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  std::getline(stat, text);
  const auto close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

bool WaitFor(const std::function<bool()>& done, std::chrono::seconds bound = std::chrono::seconds(120)) {
  const auto until = std::chrono::steady_clock::now() + bound;
  while (!done() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return done();
}

// The upgrader killed (SIGKILL: a power cut, a shutdown) at the switch of
// the ProgID to the new library: just before it, when the install step has
// written the new installed version, and just after it. A HIS started anew
// then opens and sells on one whole version: the new one when the switch
// was made (only the end of the run was cut off), else the old one, taken
// back at its Open, which updates again and asks for the one new start.
TEST(RoadCutOffUpdate, AKilledUpgraderAtTheProgIdSwitchLeavesAWholeVersion) {
  platform::testing::ScopedEnv noDisplay("DISPLAY", "");
  Site site;
  for (const char* point : {"programs-ran", "registered"}) {
    SCOPED_TRACE(point);
    site.ResetToA();
    RoadWorld world(site.WorldOptions());
    {
      platform::testing::NoLeakCheck noLeakCheck;
      platform::testing::ScopedEnv cut("TUVAK_UPDATE_CUT_OFF", point);
      RoadWorld::Console his(world);
      ExpectTheUpgraderEndedPartWay(his.Step({"Open"}));
    }
    ExpectANewHisSellsAfterAtMostOneRestart(world, kB);
    site.ExpectBInstalled();
  }
}

// The install step writes to its output after the upgrader has ended (here
// a site step ends it, once): the step is not cut off by its output going
// nowhere and runs to its end, and the next start does not put the
// installation back under it. A HIS started anew then opens and sells on
// the new version, after the one new start its Open asks for.
TEST(RoadCutOffUpdate, AnInstallStepThatWritesOutputOutlivesAKilledUpgraderAndTheUpdateEndsWhole) {
  platform::testing::TempWorld marks;
  const fs::path killed = marks.dir() / "killed", ended = marks.dir() / "step-ended";
  Site site("if [ ! -e '" + killed.string() + "' ]; then : > '" + killed.string() + "'; " + kKillTheUpgrader +
            "; i=0; while [ $i -lt 10 ]; do echo \"the site step goes on $i\"; "
            "echo 'and says so' >&2; sleep 0.2; i=$((i+1)); done; : > '" + ended.string() + "'; fi");
  platform::testing::ScopedEnv noDisplay("DISPLAY", "");
  RoadWorld world(site.WorldOptions());
  {
    platform::testing::NoLeakCheck noLeakCheck;
    RoadWorld::Console his(world);
    ExpectTheUpgraderEndedPartWay(his.Step({"Open"}));
  }
  ExpectANewHisSellsAfterAtMostOneRestart(world, kB);
  EXPECT_TRUE(WaitFor([&] { return fs::exists(ended); })) << "the step was cut off";
  site.ExpectBInstalled();
}

// The install step leaves a program running (here one that would run
// longer than any bound) and the upgrader is killed after the step wrote
// the installed version. What the step left holds nothing of the run: a HIS
// started anew does not wait for it, and opens and sells on the new version
// after the one new start its Open asks for, while that program still runs.
TEST(RoadCutOffUpdate, AProgramLeftRunningByTheStepKeepsNoHisFromSellingAfterAKilledUpgrader) {
  platform::testing::TempWorld marks;
  const fs::path killed = marks.dir() / "killed", left = marks.dir() / "left";
  Site site("", "if [ ! -e '" + killed.string() + "' ]; then : > '" + killed.string() + "'; sleep 2000 & echo $! > '" +
                    left.string() + "'; " + kKillTheUpgrader + "; fi");
  platform::testing::ScopedEnv noDisplay("DISPLAY", "");
  RoadWorld world(site.WorldOptions());
  auto leftover = [&] {
    std::ifstream in(left);
    pid_t pid = 0;
    in >> pid;
    return pid;
  };
  // What the step left is ended at the latest after a while (a wait for it
  // is then seen, not sat through) and when the test ends.
  std::atomic<bool> over{false};
  std::thread bound([&] {
    for (int i = 0; i < 2000 && !over; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (leftover() > 0) kill(leftover(), SIGKILL);
  });
  struct Ending {
    std::atomic<bool>& over;
    std::thread& bound;
    ~Ending() {
      over = true;
      bound.join();
    }
  } ending{over, bound};
  {
    platform::testing::NoLeakCheck noLeakCheck;
    RoadWorld::Console his(world);
    ExpectTheUpgraderEndedPartWay(his.Step({"Open"}));
  }
  ASSERT_GT(leftover(), 0) << "the step left nothing running";
  ASSERT_TRUE(Running(leftover()));
  const auto begun = std::chrono::steady_clock::now();
  ExpectANewHisSellsAfterAtMostOneRestart(world, kB);
  EXPECT_TRUE(Running(leftover())) << "the HIS sold only once what the step left had been ended, after "
                                   << std::chrono::duration_cast<std::chrono::seconds>(
                                          std::chrono::steady_clock::now() - begun)
                                          .count()
                                   << " s";
  site.ExpectBInstalled();
}

// A failed run (its install step fails after writing the installed version)
// is killed while it takes itself back, once the registry store is put back.
// A HIS started anew opens and sells on the version it had: its upgrader
// takes the rest back first, tries the release again, fails the same way
// and leaves that version whole.
TEST(RoadCutOffUpdate, AKilledUpgraderWhileAFailedUpdateIsTakenBackLeavesTheVersionItHad) {
  Site site("", "echo 'the site step failed' >&2; exit 7");
  platform::testing::ScopedEnv noDisplay("DISPLAY", "");
  RoadWorld world(site.WorldOptions());
  {
    platform::testing::NoLeakCheck noLeakCheck;
    platform::testing::ScopedEnv cut("TUVAK_UPDATE_CUT_OFF", "taking-back-files");
    RoadWorld::Console his(world);
    ExpectTheUpgraderEndedPartWay(his.Step({"Open"}));
  }
  ExpectANewHisSellsAfterAtMostOneRestart(world, kA);
  EXPECT_EQ(InstalledVersion(), kA);
  EXPECT_EQ(RegisteredLibrary(), site.root / kA / "libTuvakRx.so");
  EXPECT_FALSE(fs::exists(site.root / kB));
  EXPECT_FALSE(fs::exists(site.root / "Upgrade" / site.step));
}

// The HIS's terminal goes (SIGHUP to the HIS's process group) while its
// upgrader installs: the HIS ends, the upgrader and the install step run
// to their end. A HIS started anew opens and sells on the new version,
// after the one new start its Open asks for.
TEST(RoadCutOffUpdate, AHangUpOfTheHissTerminalDuringAnUpdateLeavesAWholeVersion) {
  platform::testing::TempWorld marks;
  const fs::path atStep = marks.dir() / "at-step", go = marks.dir() / "go";
  Site site(": > '" + atStep.string() + "'; i=0; while [ ! -e '" + go.string() +
            "' ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i+1)); done; "
            "i=0; while [ $i -lt 5 ]; do echo \"the site step goes on $i\"; sleep 0.2; i=$((i+1)); done");
  platform::testing::ScopedEnv noDisplay("DISPLAY", "");
  RoadWorld world(site.WorldOptions());
  {
    platform::testing::NoLeakCheck noLeakCheck;
    RoadWorld::Console his(world, true, true);
    std::optional<Answer> open;
    std::thread opening([&] { open = his.Step({"Open"}); });
    EXPECT_TRUE(WaitFor([&] { return fs::exists(atStep); })) << ReadText(world.dir() / "console.err");
    kill(-his.pid(), SIGHUP);
    // The HIS has ended (not reaped yet); its upgrader, which shares its
    // output, goes on.
    EXPECT_TRUE(WaitFor([&] {
      siginfo_t info{};
      return waitid(P_PID, static_cast<id_t>(his.pid()), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0;
    }));
    std::ofstream(go) << "go";
    opening.join();
    ASSERT_TRUE(open);
    EXPECT_LT(open->ms, 0) << "the HIS answered:\n" << open->document;
  }
  ExpectANewHisSellsAfterAtMostOneRestart(world, kB);
  site.ExpectBInstalled();
}

// The upgrader is killed after the install step wrote the new installed
// version, and an administrator completes the update by hand: the new
// component registered with its own tuvak-reg. The counter sells on the new
// version; the next update (the upgrader of the version before, as the
// counter had it) settles the record by keeping that version, finds nothing
// newer, and the counter sells on the version completed by hand afterwards.
TEST(RoadCutOffUpdate, AnUpdateCompletedByHandIsKeptByTheNextUpdateAndTheCounterSellsOnIt) {
  platform::testing::ScopedEnv noDisplay("DISPLAY", "");
  Site site;
  RoadWorld world(site.WorldOptions(2));
  {
    platform::testing::NoLeakCheck noLeakCheck;
    platform::testing::ScopedEnv cut("TUVAK_UPDATE_CUT_OFF", "programs-ran");
    RoadWorld::Console his(world);
    ExpectTheUpgraderEndedPartWay(his.Step({"Open"}));
  }
  ASSERT_EQ(InstalledVersion(), kB);
  ASSERT_TRUE(fs::exists(site.root / "update-undo.journal"));
  ASSERT_EQ(RunProgram({(site.root / kB / "tuvak-reg").string(), "register", (site.root / kB / "libTuvakRx.so").string()}),
            0);
  ExpectANewHisSellsOn(world, kB);
  {
    platform::testing::NoLeakCheck noLeakCheck;
    const pt::ProgramOutput run = pt::RunProgramCaught({(site.root / kA / "TuvakUpgrader").string(), "--update"});
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_EQ(run.out, "无更新\n");
  }
  EXPECT_FALSE(fs::exists(site.root / "update-undo.journal"));
  site.ExpectBInstalled();
  ExpectANewHisSellsOn(world, kB);
}

// "强制升级" of the installed version A with the service's release F of A:
// A's installation (its programs a byte longer, so that each differs from
// A's) made into a release by the README's steps. The upgrader is killed
// once F's upgrader is placed over A's (A's other files still there), and
// once every file of F is placed, before its install step; with F's list as
// the release tools made it before they marked the programs (signed anew
// with the site's key), once F's upgrader is placed and once the next file
// is kept aside. Either way every program in A's folder can be run from
// the moment it is placed; then a newer release B is served, and the HIS's
// Open starts A's folder's upgrader, which settles the cut-off run to one
// whole version and installs B: the HIS started anew sells on B.
TEST(RoadCutOffUpdate, AForcedUpdateOfTheInstalledVersionCutOffLeavesItsProgramsRunnableAndTheCounterSells) {
  platform::testing::ScopedEnv noDisplay("DISPLAY", "");
  Site site;
  const fs::path forced = site.dir.dir() / "release-a";
  const std::string step = "install-" + kA;
  std::set<std::string> programs;
  LayFolder(RunFolder(), forced, site.kits);
  for (const auto& e : fs::directory_iterator(forced)) {
    if ((e.status().permissions() & fs::perms::owner_exec) == fs::perms::none) continue;
    const std::string name = e.path().filename().string();
    programs.insert(name);
    // A copy of its own (the laid file is a link to the run folder's), longer by a byte.
    const fs::path copy = forced / (name + ".copy");
    fs::copy_file(e.path(), copy);
    std::ofstream(copy, std::ios::app) << '\n';
    fs::rename(copy, e.path());
  }
  ASSERT_EQ(programs.count("TuvakUpgrader"), 1u);
  ASSERT_EQ(RunProgram({Tool("make-install-step"), kA, forced.string()}), 0);
  ASSERT_EQ(
      RunProgram({Tool("make-filelist"), forced.string(), kA, "--register", "libTuvakRx.so", "--runprogram", step}), 0);
  ASSERT_EQ(RunProgram({Tool("sign-release"), site.key.string(), forced.string()}), 0);
  // The files are placed in list order (names in byte order, the step last).
  std::vector<std::string> listed;
  const std::string list = ReadText(forced / "filelist.xml");
  for (std::size_t at = 0; (at = list.find("<file name=\"", at)) != std::string::npos;) {
    at += 12;
    listed.push_back(list.substr(at, list.find('"', at) - at));
  }
  const std::size_t upgrader = std::find(listed.begin(), listed.end(), "TuvakUpgrader") - listed.begin();
  ASSERT_LT(upgrader + 2, listed.size());
  // Every file replaces one of A's: the file after the upgrader is the next
  // kept aside.
  const std::string upgraderPlaced = "file-placed@" + std::to_string(upgrader + 1);
  const std::pair<std::string, bool> cases[] = {
      // the point, and whether the list marks the programs
      {upgraderPlaced, true},
      {"file-placed@" + std::to_string(listed.size() - 1), true},
      {upgraderPlaced, false},
      {"file-kept-aside@" + std::to_string(upgrader + 2), false},
  };
  for (const auto& [point, marked] : cases) {
    SCOPED_TRACE(point + (marked ? "" : ", a list without marks"));
    const std::string mark = " executable=\"1\"";
    std::string served = ReadText(forced / "filelist.xml");
    if (!marked && served.find(mark) != std::string::npos) {
      for (std::size_t at; (at = served.find(mark)) != std::string::npos;) served.erase(at, mark.size());
      std::ofstream(forced / "filelist.xml", std::ios::trunc) << served;
      ASSERT_EQ(RunProgram({Tool("sign-release"), site.key.string(), forced.string()}), 0);
    }
    fs::remove_all(site.root);
    LayFolder(RunFolder(), site.root / kA);
    Options options = site.WorldOptions();
    options.updateRelease = forced;
    options.updateVersion = kA;
    RoadWorld world(options);
    ASSERT_EQ(RunProgram({(site.root / kA / "tuvak-reg").string(), "register", (site.root / kA / "libTuvakRx.so").string()}),
              0);
    {
      platform::testing::NoLeakCheck noLeakCheck;
      platform::testing::ScopedEnv cut("TUVAK_UPDATE_CUT_OFF", point);
      EXPECT_EQ(RunProgram({(site.root / kA / "TuvakUpgrader").string(), "--force"}), -1) << "not cut off";
    }
    ASSERT_TRUE(fs::exists(site.root / "update-undo.journal"));
    constexpr fs::perms runnable = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
    for (const std::string& name : programs)
      EXPECT_EQ(fs::status(site.root / kA / name).permissions() & runnable, runnable) << name;
    world.ServeUpdate(site.release, kB);
    ExpectANewHisSellsAfterAtMostOneRestart(world, kB);
    site.ExpectBInstalled();
    EXPECT_FALSE(fs::exists(site.root / "update-undo.journal"));
    for (const std::string& version : {kA, kB})
      for (const std::string& name : Names(site.root / version))
        EXPECT_TRUE(name.find(".part-") == std::string::npos && name.find(".previous-") == std::string::npos)
            << version << "/" << name;
  }
}

// The installation was restored together with the record of a cut-off
// update of another installation, and the update service offers a newer
// release. The upgrader that each Open starts refuses the record and
// changes nothing, and says so ("原有版本无变化", not that the version is
// incomplete): the installation is whole and the component's own, and every
// Open goes on and sells, however often the release is offered.
TEST(RoadCutOffUpdate, ARefusedRecordLetsAWholeCounterSellWhileANewerReleaseIsServed) {
  platform::testing::ScopedEnv noDisplay("DISPLAY", "");
  Site site;
  RoadWorld world(site.WorldOptions(3));
  const fs::path journal = site.root / "update-undo.journal";
  std::ofstream(journal) << "tuvak-update-journal 1\n=place =/opt/elsewhere/" + kB + "/libTuvakRx.so =\n";
  for (int start = 1; start <= 3; ++start) {
    SCOPED_TRACE("start " + std::to_string(start));
    platform::testing::NoLeakCheck noLeakCheck;
    RoadWorld::Console his(world);
    const std::optional<Answer> open = his.Step(kSale[0]);
    ASSERT_TRUE(open && open->ms >= 0) << ReadText(world.dir() / "console.err");
    const std::string& document = open->document;
    EXPECT_NE(document.find(kOk), std::string::npos) << document;
    EXPECT_NE(document.find("更新失败，原有版本无变化:\r\nC010001E "), std::string::npos) << document;
    EXPECT_NE(document.find("C010017E "), std::string::npos) << document;
    EXPECT_NE(document.find("place /opt/elsewhere/" + kB + "/libTuvakRx.so"), std::string::npos) << document;
    EXPECT_EQ(document.find("原有版本已不完整"), std::string::npos) << document;
    EXPECT_EQ(document.find(kRestartAfterUpdate), std::string::npos) << document;
    ExpectTheSaleOn(his, kA, 1);
    his.Finish();
    EXPECT_EQ(world.consoleStatus(), 0) << ReadText(world.dir() / "console.err");
  }
  EXPECT_TRUE(fs::exists(journal));
  EXPECT_EQ(InstalledVersion(), kA);
  EXPECT_EQ(RegisteredLibrary(), site.root / kA / "libTuvakRx.so");
  EXPECT_FALSE(fs::exists(site.root / kB));
}

// B installed by an update whose list was signed with the site's release
// key; then the site changes the key, and serves C signed with the new one.
// The upgrader is killed after C's install step wrote the installed
// version. A HIS started anew opens and sells on B, as it was installed,
// with no hand on the registry store or the folders.
TEST(RoadKeyChange, ACutOffAfterAChangeOfReleaseKeyLeavesTheCounterSellingOnAWholeVersion) {
  platform::testing::ScopedEnv noDisplay("DISPLAY", "");
  Site site;
  RoadWorld world(site.WorldOptions());
  {
    platform::testing::NoLeakCheck noLeakCheck;
    RoadWorld::Console his(world);
    const std::optional<Answer> open = his.Step({"Open"});
    ASSERT_TRUE(open && open->ms >= 0);
    EXPECT_NE(open->document.find("更新成功\n"), std::string::npos) << open->document;
  }
  site.ExpectBInstalled();

  // The new key, and C made by the same steps, signed with it.
  const std::string kC = "1.00.0300";
  const fs::path next = site.dir.dir() / "release-c", key = site.dir.dir() / "key-2.pem",
                 pub = site.dir.dir() / "public-2.pem";
  LayFolder(site.release, next, {site.step, "filelist.xml"});
  for (const auto& e : fs::directory_iterator(next))
    if (e.path().extension() == ".sig") fs::remove(e.path());
  const std::string step = "install-" + kC;
  ASSERT_EQ(RunProgram({Tool("make-install-step"), kC, next.string()}), 0);
  ASSERT_EQ(RunProgram({Tool("make-filelist"), next.string(), kC, "--register", "libTuvakRx.so", "--runprogram", step}),
            0);
  ASSERT_EQ(RunProgram({Tool("sign-release"), "--new-key", key.string(), pub.string()}), 0);
  ASSERT_EQ(RunProgram({Tool("sign-release"), key.string(), next.string()}), 0);
  reg::SetValue(reg::Hive::LocalMachine, "SOFTWARE\\Tuvak\\Pharmecy", "UpdateTrustedKey",
                reg::Value::String(ReadText(pub)));
  world.ServeUpdate(next, kC);
  {
    platform::testing::NoLeakCheck noLeakCheck;
    platform::testing::ScopedEnv cut("TUVAK_UPDATE_CUT_OFF", "programs-ran");
    RoadWorld::Console his(world, false);
    ExpectTheUpgraderEndedPartWay(his.Step({"Open"}));
  }
  EXPECT_EQ(InstalledVersion(), kC);
  // The service offers nothing newer than B again (C holds B's component).
  world.ServeUpdate(site.release, kB);
  ExpectANewHisSellsAfterAtMostOneRestart(world, kB);
  site.ExpectBInstalled();
  EXPECT_FALSE(fs::exists(site.root / kC));
}

}  // namespace
}  // namespace road
