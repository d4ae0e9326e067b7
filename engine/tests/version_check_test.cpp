#include "support/text_convert.h"
#include "engine/version_check.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/testing/scoped_env.h"

namespace {

using platform::testing::ScopedEnv;
using platform::testing::TempWorld;

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(CheckVersionAndUpgrade, MismatchRefusesWithoutAskingTheService) {
  TempWorld world;
  ScopedEnv record("TUVAK_FETCH_RECORD", (world.dir() / "asked").string());
  std::string folder = "unchanged", message;
  EXPECT_EQ(CheckVersionAndUpgrade("1.00.0000", "1.00.0100", folder, message), -1);
  EXPECT_EQ(message,
            WStringToString(L"本地动态库版本不匹配，可能是由于自动升级之后系统没有重启造成。注册版本号为：1.00.0000,动态库版本号为：1.00.0100"));
  EXPECT_EQ(folder, "unchanged");
  EXPECT_FALSE(std::filesystem::exists(world.dir() / "asked"));
}

TEST(CheckVersionAndUpgrade, NoNewerVersionGivesTheWholeFolder) {
  TempWorld world;
  ScopedEnv record("TUVAK_FETCH_RECORD", (world.dir() / "asked").string());
  ScopedEnv result("TUVAK_FETCH_RESULT", "0");
  std::string folder, message;
  EXPECT_EQ(CheckVersionAndUpgrade("1.00.0100", "1.00.0100", folder, message), 0);
  // The component is built into this test program.
  EXPECT_EQ(folder, ComponentFolder());
  EXPECT_TRUE(std::filesystem::exists(folder + "/engine_unit_tests")) << folder;
  EXPECT_EQ(ReadAll(world.dir() / "asked"), "1.00.0100\n");
}

// The component's folder as a run folder has it: the stand-in upgrader beside it.
struct UpgraderBeside {
  UpgraderBeside() { SetComponentFolderForTesting(TUVAK_STANDIN_DIR); }
  ~UpgraderBeside() { SetComponentFolderForTesting(""); }
};

TEST(CheckVersionAndUpgrade, NewerVersionStartsTheUpgraderAndWaits) {
  TempWorld world;
  UpgraderBeside component;
  ScopedEnv result("TUVAK_FETCH_RESULT", "1");
  ScopedEnv upgrader("TUVAK_UPGRADER_RECORD", (world.dir() / "upgrader").string());
  ScopedEnv delay("TUVAK_UPGRADER_DELAY_MS", "200");
  std::string folder, message;
  EXPECT_EQ(CheckVersionAndUpgrade("1.00.0100", "1.00.0100", folder, message), -1);
  EXPECT_EQ(message, WStringToString(L"现有版本需要更新，更新之后需要重新启动应用程序。"));
  // Waited for: the upgrader has finished by now.
  EXPECT_EQ(ReadAll(world.dir() / "upgrader"), "started\n");
}

TEST(CheckVersionAndUpgrade, FailuresPassTheServiceText) {
  ScopedEnv result("TUVAK_FETCH_RESULT", "-1");
  ScopedEnv text("TUVAK_FETCH_MESSAGE", WStringToString(L"C090001E 无法连接升级服务"));
  std::string folder, message;
  EXPECT_EQ(CheckVersionAndUpgrade("1.00.0100", "1.00.0100", folder, message), -1);
  EXPECT_EQ(message, WStringToString(L"C090001E 无法连接升级服务"));
  message.clear();
  EXPECT_EQ(CheckClientVersion("1.00.0100", "x", "y", message), -1);
  EXPECT_EQ(message, WStringToString(L"C090001E 无法连接升级服务"));
}

TEST(CheckClientVersion, NewerVersionRefusesWithoutTheUpgrader) {
  TempWorld world;
  ScopedEnv result("TUVAK_FETCH_RESULT", "1");
  ScopedEnv upgrader("TUVAK_UPGRADER_RECORD", (world.dir() / "upgrader").string());
  std::string message;
  EXPECT_EQ(CheckClientVersion("1.00.0100", "1.00.0100", "", message), -1);
  EXPECT_EQ(message, WStringToString(L"现有版本需要更新，请重新启动应用程序。"));
  EXPECT_FALSE(std::filesystem::exists(world.dir() / "upgrader"));
  ScopedEnv none("TUVAK_FETCH_RESULT", "0");
  EXPECT_EQ(CheckClientVersion("1.00.0100", "1.00.0100", "", message), 0);
}

}  // namespace
