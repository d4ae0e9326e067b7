#include "support/text_convert.h"
#include "engine/version_check.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>

#include "support/call_log.h"
#include "platform/registry.h"
#include "platform/testing/file_text.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/xvfb_display.h"
#include "platform/window_show_bound.h"
#include "update_standin.h"

namespace {

using platform::testing::ScopedEnv;
using platform::testing::TempWorld;
using platform::testing::FileText;
namespace fs = std::filesystem;

constexpr char kComponentVersion[] = "1.00.0100";

void SetPharmecy(const std::string& name, const std::string& value) {
  namespace reg = platform::registry;
  reg::SetValue(reg::Hive::LocalMachine, "SOFTWARE\\Tuvak\\Pharmecy", name, reg::Value::String(value));
}

// The real update client against the stand-in update service serving a
// release of the given version (one with nothing in it).
class UpdateService {
 public:
  explicit UpdateService(const TempWorld& world, const std::string& version) {
    fs::create_directories(world.dir() / "release");
    fs::create_directories(world.dir() / "install");
    std::ofstream(world.dir() / "release/filelist.xml") << "<files/>";
    service_ = std::make_unique<standins::UpdateStandin>(0, (world.dir() / "release").string(), version);
    SetPharmecy("FileServer.Proxy", service_->ProxyText("-t 10000"));
    SetPharmecy("InstallDir", (world.dir() / "install").string());
    SetPharmecy("SystemVar", kComponentVersion);
  }
  // The versions the service was asked about, in turn.
  std::vector<std::string> Asked() const {
    std::vector<std::string> versions;
    for (const auto& r : service_->recorder().Records())
      if (r.operation == "checkUpdate") versions.push_back(r.arguments.at("clientVersion"));
    return versions;
  }
  standins::UpdateStandin& service() { return *service_; }

 private:
  std::unique_ptr<standins::UpdateStandin> service_;
};

TEST(CheckVersionAndUpgrade, NoNewerVersionGivesTheWholeFolder) {
  TempWorld world;
  UpdateService service(world, kComponentVersion);
  std::string folder, message;
  EXPECT_EQ(CheckVersionAndUpgrade("1.00.0100", "1.00.0100", folder, message), 0) << message;
  // The component is built into this test program.
  EXPECT_EQ(folder, ComponentFolder());
  EXPECT_TRUE(std::filesystem::exists(folder + "/engine_unit_tests")) << folder;
  EXPECT_EQ(service.Asked(), std::vector<std::string>{"1.00.0100"});
}

// The component's folder as the module lookup gives it in a test: "" stands
// for a lookup (dladdr) that cannot name the module's file.
struct ComponentFolderIs {
  explicit ComponentFolderIs(const std::string& folder) { SetComponentFolderForTesting(folder); }
  ~ComponentFolderIs() { SetComponentFolderForTesting(std::nullopt); }
};

// The component's folder as an installation has it: the upgrader beside it.
struct UpgraderBeside : ComponentFolderIs {
  UpgraderBeside() : ComponentFolderIs(std::string(TUVAK_BINARY_DIR) + "/bin") {}
};

// Open is refused before the service is asked, and nothing is started, when
// the registered version is not the component's or the component's folder
// is unknown.
TEST(CheckVersionAndUpgrade, RefusalsWithoutAskingTheService) {
  struct Case {
    const char* name;
    const char* registered;
    std::optional<std::string> componentFolder;  // nullopt: the real one
    const wchar_t* message;
  };
  const Case cases[] = {
      {"mismatch", "1.00.0000", std::nullopt,
       L"本地动态库版本不匹配，可能是由于自动升级之后系统没有重启造成。注册版本号为：1.00.0000,动态库版本号为：1.00.0100"},
      {"unknown folder", "1.00.0100", std::string(),
       L"无法确定医保核心组件动态库所在的文件夹，不能检查版本更新，请重新安装医保核心组件。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempWorld world;
    std::optional<ComponentFolderIs> component;
    if (c.componentFolder) component.emplace(*c.componentFolder);
    ScopedEnv noDisplay("DISPLAY", "");
    UpdateService service(world, "1.00.0200");
    // The store names what the object read: Open reads it again.
    SetPharmecy("SystemVar", c.registered);
    std::string folder = "unchanged", message;
    EXPECT_EQ(CheckVersionAndUpgrade(c.registered, "1.00.0100", folder, message), -1);
    EXPECT_EQ(message, WStringToString(c.message));
    EXPECT_EQ(folder, "unchanged");
    // Neither the check nor an upgrader (which would ask again) has run.
    EXPECT_TRUE(service.service().recorder().Records().empty());
  }
}

// A library that the component's folder holds is mapped from another folder
// (a process that made an object of the previous version before an update):
// Open is refused as after an update without a restart, before the service
// is asked.
TEST(CheckVersionAndUpgrade, ALibraryOfAnotherFolderRefusesAsAVersionMismatch) {
  TempWorld world;
  // This program runs the update library of the build's folder.
  const std::string mine = (world.dir() / "component").string();
  fs::create_directories(mine);
  std::ofstream(mine + "/libTuvakFetch.so") << "the update library of another version";
  std::ofstream(mine + "/print_format2.xml") << "<format/>";
  ComponentFolderIs component(mine);
  UpdateService service(world, "1.00.0200");
  std::string folder = "unchanged", message;
  EXPECT_EQ(CheckVersionAndUpgrade("1.00.0100", "1.00.0100", folder, message), -1);
  const std::string build = fs::canonical(std::string(TUVAK_BINARY_DIR) + "/bin").string();
  EXPECT_EQ(message, WStringToString(L"本地动态库版本不匹配，可能是由于自动升级之后系统没有重启造成。动态库版本号为：1.00.0100,"
                                     L"进程已加载的动态库") +
                         build + "/libTuvakFetch.so" + WStringToString(L"不在组件文件夹") + mine +
                         WStringToString(L"中。"));
  EXPECT_EQ(folder, "unchanged");
  EXPECT_TRUE(service.service().recorder().Records().empty());
}

// The store names another version than the component's while an update
// run holds the install root (its install step is running): Open waits for
// the run, then reads the installed version again and goes on with what it
// finds.
TEST(CheckVersionAndUpgrade, AMismatchWhileAnUpdateRunsWaitsForTheRunAndChecksAgain) {
  using namespace std::chrono_literals;
  TempWorld world;
  UpdateService service(world, kComponentVersion);
  SetPharmecy("SystemVar", "1.00.0000");
  // The run's lock: its lock folder in the install root, locked.
  std::filesystem::create_directories(world.dir() / "install" / "update.lock");
  const int run = open((world.dir() / "install" / "update.lock").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_EQ(flock(run, LOCK_EX), 0);
  std::thread installs([&] {
    std::this_thread::sleep_for(1500ms);
    SetPharmecy("SystemVar", kComponentVersion);
    close(run);
  });
  const auto begun = std::chrono::steady_clock::now();
  std::string folder, message;
  EXPECT_EQ(CheckVersionAndUpgrade("1.00.0000", kComponentVersion, folder, message), 0) << message;
  EXPECT_GE(std::chrono::steady_clock::now() - begun, 1500ms);
  EXPECT_EQ(folder, ComponentFolder());
  installs.join();
}

std::string ReadCallLog() { return FileText(CallLogPath()); }

// The real upgrader against a service that offers a release this counter
// cannot take (no release key is set): Open waits for it, and since its
// update failed with the installed version unchanged, goes on with it.
TEST(CheckVersionAndUpgrade, NewerVersionStartsTheUpgraderAndWaits) {
  TempWorld world;
  InitLog();
  UpgraderBeside component;
  ScopedEnv noDisplay("DISPLAY", "");
  UpdateService service(world, "1.00.0200");
  std::string folder, message;
  EXPECT_EQ(CheckVersionAndUpgrade("1.00.0100", "1.00.0100", folder, message), 0) << message;
  EXPECT_EQ(folder, ComponentFolder());
  // Waited for: the upgrader has asked the service by now.
  EXPECT_EQ(service.Asked(), (std::vector<std::string>{"1.00.0100", "1.00.0100"}));
  const std::string log = ReadCallLog();
  EXPECT_NE(log.find("C010007E"), std::string::npos) << log;
  // The call log is UTF-8.
  EXPECT_NE(log.find(u8"系统升级失败，原有版本无变化，继续使用现有版本1.00.0100。"), std::string::npos) << log;
}

// What the upgrader made of the installation decides: Open goes on with
// this component while the installed version is still its own and the
// upgrader changed nothing (nothing to install, an update that failed with
// the installed version unchanged, a refused record of a cut-off update);
// after any other end the HIS must start anew.
TEST(CheckVersionAndUpgrade, TheUpgradersExitCodeDecides) {
  const std::string installs = std::string(TUVAK_BINARY_DIR) +
                               "/bin/tuvak-reg set HKLM 'SOFTWARE\\Tuvak\\Pharmecy' SystemVar 1.00.0200; ";
  struct Case {
    const char* name;
    std::string body;
    int answer;
  };
  const Case cases[] = {
      {"updated", "exit 0", -1},
      {"no update", "exit 1", 0},
      {"failed, unchanged", "exit 2", 0},
      {"failed, incomplete", "exit 3", -1},
      {"unknown result", "exit 4", -1},
      {"killed", "kill -KILL $$", -1},
      {"no update, another version installed meanwhile", installs + "exit 1", -1},
      {"failed, unchanged, another version installed meanwhile", installs + "exit 2", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempWorld world;
    const fs::path mine = world.dir() / "component";
    fs::create_directories(mine);
    std::ofstream(mine / "TuvakUpgrader") << "#!/bin/sh\n" << c.body << "\n";
    fs::permissions(mine / "TuvakUpgrader", fs::perms::owner_all);
    ComponentFolderIs component(mine.string());
    UpdateService service(world, "1.00.0200");
    std::string folder, message;
    EXPECT_EQ(CheckVersionAndUpgrade("1.00.0100", "1.00.0100", folder, message), c.answer);
    EXPECT_EQ(message, c.answer == 0 ? std::string() : WStringToString(L"现有版本需要更新，更新之后需要重新启动应用程序。"));
    EXPECT_EQ(folder, mine.string());
  }
}

// A HIS of root's loads its component only from a folder nobody but root
// may change, and the upgrader lies beside it; should another user have
// come to be able to change it since (the README's layout after an update
// run as the HIS's user, whose version folders are that user's, or a
// group that may hold anyone), with a newer release served, the upgrader
// is not started: Open goes on as after an update that changed nothing,
// and the call log says why and who may write. Nor is anything started by
// its name where the upgrader looked at is no plain file.
TEST(CheckVersionAndUpgrade, AHisOfRootsStartsNoUpgraderAnotherUserMayChange) {
  constexpr uid_t kUser = 65534;
  constexpr gid_t kGroupWithoutEntry = 4343;  // anyone may be in it
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  const struct {
    const char* what;
    bool usersFolder;     // the component's folder the HIS user's, as the whole world is
    bool groupMayWrite;   // the component's folder: root's, its group (one without an entry) may write it
    bool exchanged;       // a folder at the upgrader's name when it is looked at, the program there after
    const char* writer;   // who may write it, as the call log says; nullptr: none but root
  } cases[] = {
      {"the folder the HIS user's", true, false, false, u8"用户nobody(65534)可写入:"},
      {"a folder its group may write", false, true, false, u8"组(4343)的成员可写入:"},
      {"a folder exchanged for the program once looked at", false, false, true, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempWorld world;
    InitLog();
    fs::permissions(world.dir().parent_path(), fs::perms(0755));
    UpdateService service(world, "1.00.0200");
    const fs::path said = world.dir() / "said", mine = world.dir() / "install" / kComponentVersion;
    fs::create_directories(said);
    fs::permissions(said, fs::perms(0777));
    fs::create_directories(mine);
    const fs::path program = c.exchanged ? mine / "program" : mine / "TuvakUpgrader";
    std::ofstream(program) << "#!/bin/sh\nid -u >" << (said / "ran").string() << "\nexit 1\n";
    fs::permissions(program, fs::perms(0755));
    if (c.exchanged) fs::create_directories(mine / "TuvakUpgrader");
    // The user's exchange, placed between the look and the start.
    SetAfterUpgraderLookedAtForTesting([&] {
      if (c.exchanged) {
        ASSERT_EQ(::renameat2(AT_FDCWD, program.c_str(), AT_FDCWD, (mine / "TuvakUpgrader").c_str(), RENAME_EXCHANGE),
                  0);
      }
    });
    if (c.groupMayWrite) {
      ASSERT_EQ(lchown(mine.c_str(), 0, kGroupWithoutEntry), 0);
      fs::permissions(mine, fs::perms(0775));
    }
    if (c.usersFolder) {
      for (const auto& entry : fs::recursive_directory_iterator(world.dir()))
        ASSERT_EQ(lchown(entry.path().c_str(), kUser, kUser), 0);
      ASSERT_EQ(lchown(world.dir().c_str(), kUser, kUser), 0);
    }
    ComponentFolderIs component(mine.string());
    std::string folder, message;
    const int answer = CheckVersionAndUpgrade("1.00.0100", "1.00.0100", folder, message);
    SetAfterUpgraderLookedAtForTesting(nullptr);
    EXPECT_FALSE(fs::exists(said / "ran"));
    if (c.exchanged) {
      EXPECT_EQ(answer, -1);
      EXPECT_EQ(message, WStringToString(L"现有版本需要更新，但无法启动升级程序TuvakUpgrader，请重新启动应用程序。"));
    } else {
      EXPECT_EQ(answer, 0) << message;
      const std::string log = ReadCallLog();
      EXPECT_NE(log.find(u8"以root身份运行的HIS不启动root以外的用户可写入的升级程序" + (mine / "TuvakUpgrader").string()),
                std::string::npos)
          << log;
      // The first step of the way that one may write.
      const fs::path step = c.usersFolder ? world.dir() : mine;
      EXPECT_NE(log.find(c.writer + step.string()), std::string::npos) << log;
    }
  }
}

// A folder of `world` that an upgrader may write what it says into.
fs::path SaidFolder(const TempWorld& world) {
  const fs::path said = world.dir() / "said";
  fs::create_directories(said);
  fs::permissions(said, fs::perms(0777));
  return said;
}

// The processes of a process group that have not ended (a zombie has).
std::vector<pid_t> LiveProcessesOfGroup(pid_t group) {
  std::vector<pid_t> live;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "stat");
    std::string stat;
    std::getline(in, stat);
    // "pid (name) state ppid pgrp ...": the name may hold anything.
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(stat.substr(close + 1));
    char state = 0;
    pid_t parent = 0, itsGroup = 0;
    fields >> state >> parent >> itsGroup;
    if (itsGroup == group && state != 'Z' && state != 'X') live.push_back(std::stoi(name));
  }
  return live;
}

// Open answers within its bound whatever the upgrader does: one that
// sleeps, and whose child sleeps too, is ended with everything in its
// group, and the wait is said in the call log.
TEST(CheckVersionAndUpgrade, AnUpgraderThatDoesNotEndIsEndedWithItsGroupAtTheBound) {
  // Far beyond the bound below: where the bound holds nothing, the
  // program's own last resort (40 s) ends the run, late.
  constexpr auto kAnsweredWithin = std::chrono::seconds(25);
  TempWorld world;
  InitLog();
  UpdateService service(world, "1.00.0200");
  const fs::path said = SaidFolder(world), mine = world.dir() / "install" / kComponentVersion;
  fs::create_directories(mine);
  std::ofstream(mine / "TuvakUpgrader") << "#!/bin/sh\n(sleep 40; kill -KILL 0) &\necho $$ >" << (said / "pid").string()
                                        << "\nsleep 60 &\nsleep 60\n";
  fs::permissions(mine / "TuvakUpgrader", fs::perms(0755));
  ComponentFolderIs component(mine.string());
  SetUpgraderRunBoundForTesting(std::chrono::seconds(3));
  std::string folder, message;
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(CheckVersionAndUpgrade("1.00.0100", "1.00.0100", folder, message), -1);
  const auto took = std::chrono::steady_clock::now() - started;
  SetUpgraderRunBoundForTesting(std::nullopt);
  EXPECT_LT(took, kAnsweredWithin) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
  EXPECT_EQ(message, WStringToString(L"现有版本需要更新，更新之后需要重新启动应用程序。"));
  pid_t group = 0;
  std::ifstream(said / "pid") >> group;
  ASSERT_GT(group, 0);
  // Killed already: what is left of the group goes within moments.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!LiveProcessesOfGroup(group).empty() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(LiveProcessesOfGroup(group).empty());
  EXPECT_NE(ReadCallLog().find(u8"毫秒内未结束，已结束其整个进程组"), std::string::npos) << ReadCallLog();
}

TEST(CheckVersionAndUpgrade, AnUpgraderThatCannotStartIsLogged) {
  TempWorld world;
  InitLog();
  const std::string empty = (world.dir() / "no-upgrader").string();
  fs::create_directories(empty);
  ComponentFolderIs component(empty);
  UpdateService service(world, "1.00.0200");
  std::string folder, message;
  EXPECT_EQ(CheckVersionAndUpgrade("1.00.0100", "1.00.0100", folder, message), -1);
  EXPECT_EQ(message, WStringToString(L"现有版本需要更新，但无法启动升级程序TuvakUpgrader，请重新启动应用程序。"));
  const std::string log = ReadCallLog();
  const auto at = log.find(empty + "/TuvakUpgrader");
  ASSERT_NE(at, std::string::npos) << log;
  const auto start = log.rfind('\n', at) + 1;  // 0 for the first line
  EXPECT_NE(log.substr(start, at - start).find(" ERROR "), std::string::npos) << log;
}

TEST(CheckVersionAndUpgrade, FailuresPassTheServiceText) {
  TempWorld world;
  UpdateService service(world, "1.00.0200");
  service.service().scenario().Set("FileServer.checkUpdate", standins::Rule::Refuse(1));
  const std::string expected = WStringToString(L"C090001E 检查客户机医保核心组件版本更新时发生意外错误:\r\n替身服务拒绝了 checkUpdate");
  std::string folder, message;
  EXPECT_EQ(CheckVersionAndUpgrade("1.00.0100", "1.00.0100", folder, message), -1);
  EXPECT_EQ(message, expected);
  message.clear();
  EXPECT_EQ(CheckClientVersion("1.00.0100", "x", "y", message), -1);
  EXPECT_EQ(message, expected);
}

TEST(CheckClientVersion, NewerVersionRefusesWithoutTheUpgrader) {
  TempWorld world;
  UpgraderBeside component;
  UpdateService service(world, "1.00.0200");
  std::string message;
  EXPECT_EQ(CheckClientVersion("1.00.0100", "1.00.0100", "", message), -1);
  EXPECT_EQ(message, WStringToString(L"现有版本需要更新，请重新启动应用程序。"));
  EXPECT_EQ(service.Asked(), std::vector<std::string>{"1.00.0100"});  // the upgrader did not run
  EXPECT_FALSE(fs::exists(world.dir() / "install/1.00.0200"));
  EXPECT_EQ(CheckClientVersion("1.00.0200", "1.00.0100", "", message), 0);
}

// The upgrader on a display whose window manager never maps its window,
// where nobody could press anything: the upgrader counts its window as none
// within the dialogs' bound and updates as without a display (here the
// release cannot be taken: no release key is set), and Open answers.
TEST(CheckVersionAndUpgrade, AnUpgraderWindowNeverOnTheScreenLetsOpenAnswer) {
  using namespace std::chrono_literals;
  TempWorld world;
  InitLog();
  UpgraderBeside component;
  platform::testing::XvfbDisplay x;
  ASSERT_TRUE(x.ready()) << "Xvfb and dbus-daemon are needed for the window tests";
  platform::testing::NeverMappingWindowManager manager;
  ASSERT_TRUE(manager.running());
  // The window's bound is not what is shown here: a short one spares the wait.
  const platform::testing::WindowShowBoundSet bound(2s);
  UpdateService service(world, "1.00.0200");
  std::string folder, message;
  auto open = std::async(std::launch::async,
                         [&] { return CheckVersionAndUpgrade("1.00.0100", "1.00.0100", folder, message); });
  if (open.wait_for(platform::kWindowShowBound + 10s) != std::future_status::ready) {
    ADD_FAILURE() << "Open did not answer within the bound";
    x.KillServer();  // ends the upgrader, and with it the wait
  }
  EXPECT_EQ(open.get(), 0) << message;
  EXPECT_EQ(service.Asked(), (std::vector<std::string>{"1.00.0100", "1.00.0100"}));
}

}  // namespace
