#include "support/text_convert.h"
#include "engine/version_check.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "platform/registry.h"
#include "platform/testing/scoped_env.h"
#include "update_standin.h"

namespace {

using platform::testing::ScopedEnv;
using platform::testing::TempWorld;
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

TEST(CheckVersionAndUpgrade, MismatchRefusesWithoutAskingTheService) {
  TempWorld world;
  UpdateService service(world, "1.00.0200");
  std::string folder = "unchanged", message;
  EXPECT_EQ(CheckVersionAndUpgrade("1.00.0000", "1.00.0100", folder, message), -1);
  EXPECT_EQ(message,
            WStringToString(L"本地动态库版本不匹配，可能是由于自动升级之后系统没有重启造成。注册版本号为：1.00.0000,动态库版本号为：1.00.0100"));
  EXPECT_EQ(folder, "unchanged");
  EXPECT_TRUE(service.service().recorder().Records().empty());
}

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

// The component's folder as an installation has it: the upgrader beside it.
struct UpgraderBeside {
  UpgraderBeside() { SetComponentFolderForTesting(std::string(TUVAK_BINARY_DIR) + "/bin"); }
  ~UpgraderBeside() { SetComponentFolderForTesting(""); }
};

TEST(CheckVersionAndUpgrade, NewerVersionStartsTheUpgraderAndWaits) {
  TempWorld world;
  UpgraderBeside component;
  ScopedEnv noDisplay("DISPLAY", "");
  UpdateService service(world, "1.00.0200");
  std::string folder, message;
  EXPECT_EQ(CheckVersionAndUpgrade("1.00.0100", "1.00.0100", folder, message), -1);
  EXPECT_EQ(message, WStringToString(L"现有版本需要更新，更新之后需要重新启动应用程序。"));
  // Waited for: the upgrader has asked the service by now.
  EXPECT_EQ(service.Asked(), (std::vector<std::string>{"1.00.0100", "1.00.0100"}));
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

}  // namespace
