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
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>

#include "platform/registry.h"
#include "platform/testing/run_program.h"
#include "tests/road/road_world.h"

namespace road {
namespace {

using platform::testing::RunProgram;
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

TEST(RoadRelease, ACounterUpdatedToTheNextVersionOpensOnItAndSells) {
  platform::testing::TempWorld site;
  const fs::path root = site.dir() / "tuvak";  // InstallDir: one folder per version
  const fs::path release = site.dir() / "release", key = site.dir() / "key.pem", pub = site.dir() / "public.pem";
  const std::set<std::string> kits = Names(TUVAK_STANDIN_DIR);
  LayFolder(RunFolder(), root / kA);

  // The release, step by step as the README makes one: the installation of
  // version B (this build's, with the component built with B's version
  // text), its install step, the file list, the signatures.
  std::set<std::string> notInstalled = kits;
  notInstalled.insert("libTuvakRx.so");
  LayFolder(RunFolder(), release, notInstalled);
  fs::copy_file(TUVAK_NEXT_COMPONENT, release / "libTuvakRx.so");
  const std::string step = "install-" + kB;
  ASSERT_EQ(RunProgram({Tool("make-install-step"), kB, release.string()}), 0);
  ASSERT_EQ(RunProgram({Tool("make-filelist"), release.string(), kB, "--register", "libTuvakRx.so", "--runprogram", step}),
            0);
  ASSERT_EQ(RunProgram({Tool("sign-release"), "--new-key", key.string(), pub.string()}), 0);
  ASSERT_EQ(RunProgram({Tool("sign-release"), key.string(), release.string()}), 0);

  Options options;
  options.component = root / kA;
  options.updateRelease = release;
  options.updateVersion = kB;
  options.pharmecy["InstallDir"] = root.string();
  options.pharmecy["UpdateTrustedKey"] = ReadText(pub);
  // Two card reads ask the card PIN, the division the account PIN on the pad.
  options.dialogs = {"keys 123456 ok", "keys 123456 ok", "wait"};
  // A counter without a display: the upgrader takes its command-line form.
  platform::testing::ScopedEnv noDisplay("DISPLAY", "");
  RoadWorld world(options);

  // Open on A: the upgrader installs B, Open asks for a restart.
  RoadWorld::Console before(world);
  const std::optional<Answer> first = before.Step({"Open"});
  ASSERT_TRUE(first && first->ms >= 0);
  EXPECT_NE(first->document.find("更新成功\n"), std::string::npos) << first->document;
  EXPECT_NE(first->document.find("现有版本需要更新，更新之后需要重新启动应用程序。"), std::string::npos)
      << first->document;

  // B's files in InstallDir/B/, its install step in InstallDir/Upgrade/.
  for (const std::string& name : Names(release)) {
    if (name == "filelist.xml" || fs::path(name).extension() == ".sig") continue;
    const fs::path placed = (name == step ? root / "Upgrade" : root / kB) / name;
    EXPECT_TRUE(SameBytes(placed, release / name)) << placed;
  }
  // The install step is not waited for: it writes the installed version
  // last, after it laid the makers' kits of A beside B.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (Setting(reg::Hive::LocalMachine, "SOFTWARE\\Tuvak\\Pharmecy", "SystemVar") != kB &&
         std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(Setting(reg::Hive::LocalMachine, "SOFTWARE\\Tuvak\\Pharmecy", "SystemVar"), kB)
      << "the install step's output:\n" << ReadText(world.dir() / "console.err");
  for (const std::string& kit : kits) EXPECT_TRUE(SameBytes(root / kB / kit, root / kA / kit)) << kit;
  // B's programs run: the next update starts B's upgrader.
  for (const char* program : {"TuvakUpgrader", "tuvak-reg"})
    EXPECT_EQ(access((root / kB / program).c_str(), X_OK), 0) << program;
  // The ProgID leads to B's library.
  const std::string clsid = Setting(reg::Hive::ClassesRoot, "TuvakRx.Pharmecy\\CLSID", "");
  EXPECT_EQ(fs::path(Setting(reg::Hive::ClassesRoot, "CLSID\\" + clsid + "\\InprocServer32", "")),
            root / kB / "libTuvakRx.so");

  // The HIS that ran A goes on without a restart and makes a new object:
  // the ProgID loads B's library, which the loader binds to the libraries
  // of A that this process holds. Its registered version is its own, its
  // libraries are not: Open asks for the restart.
  const std::string restart = "本地动态库版本不匹配，可能是由于自动升级之后系统没有重启造成。";
  ASSERT_TRUE(before.Step({"new"}));
  const std::optional<Answer> mixed = before.Step({"Open"});
  ASSERT_TRUE(mixed && mixed->ms >= 0) << ReadText(world.dir() / "console.err");
  EXPECT_NE(mixed->document.find(R"(<state success="false")"), std::string::npos) << mixed->document;
  EXPECT_NE(mixed->document.find(restart + "动态库版本号为：" + kB + ",进程已加载的动态库" + (root / kA).string() + "/"),
            std::string::npos)
      << mixed->document;
  EXPECT_NE(mixed->document.find("不在组件文件夹" + (root / kB).string() + "中。"), std::string::npos)
      << mixed->document;
  EXPECT_NE(mixed->document.find("version=\"" + kB + "\""), std::string::npos) << mixed->document;
  before.Finish();

  // The HIS started anew: Open on B, and a sale. Created through the ProgID
  // alone, the component is unloaded when his-console ends, and the leak
  // check then counts its libraries' static state as lost.
  const char* asan = std::getenv("ASAN_OPTIONS");
  platform::testing::ScopedEnv noLeakCheck("ASAN_OPTIONS", std::string(asan ? asan : "") + ":detect_leaks=0");
  RoadWorld::Console his(world, false);
  const std::vector<std::vector<std::string>> sale = {{"Open"},
                                                      {"GetCardInfo"},
                                                      {"GetPersonInfo_Drugstore", "@person-query.xml"},
                                                      {"Divide_Drugstore", "@divide-info.xml"},
                                                      {"Trade_Drugstore"},
                                                      {"Close"}};
  for (const auto& call : sale) {
    const std::optional<Answer> answer = his.Step(call);
    ASSERT_TRUE(answer && answer->ms >= 0) << call[0];
    EXPECT_NE(answer->document.find(kOk), std::string::npos) << call[0] << ":\n" << answer->document;
    EXPECT_NE(answer->document.find("version=\"" + kB + "\""), std::string::npos) << call[0] << ":\n" << answer->document;
  }
  his.Finish();
  EXPECT_EQ(world.consoleStatus(), 0) << ReadText(world.dir() / "console.err");

  // The update service was asked with A at the first Open and by the
  // upgrader, with B at the Open of the HIS started anew, which it found
  // current; the refused Opens did not ask.
  std::vector<std::string> checks;
  for (const auto& r : world.UpdateServiceCalls())
    if (r.operation == "checkUpdate") checks.push_back(r.arguments.at("clientVersion"));
  EXPECT_EQ(checks, (std::vector<std::string>{kA, kA, kB}));
}

}  // namespace
}  // namespace road
