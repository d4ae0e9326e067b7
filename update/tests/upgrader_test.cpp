// The upgrader's command-line form against the stand-in update service,
// through the real settings library and update client.
#include <gtest/gtest.h>

#include <unistd.h>

#include "platform/codepage.h"
#include "support/call_log.h"
#include "update/tests/cut_off_site.h"
#include "update/tests/update_world.h"

namespace update {
namespace {

using testing::SetPharmecy;
using testing::UpdateWorld;
namespace fs = std::filesystem;

using testing::Upgrader;
using Outcome = testing::UpgraderRun;

class UpgraderCommandLine : public ::testing::Test {
 protected:
  void SetUp() override {
    w.AddFile("libTuvakNew.so", "new component");
    w.SetList(R"(<files><file name="libTuvakNew.so"/></files>)");
    w.Sign();
  }
  UpdateWorld w;
};

TEST_F(UpgraderCommandLine, InstallsTheNewerReleaseOfTheInstalledVersion) {
  const Outcome run = Upgrader({"--no-gui"});
  EXPECT_EQ(run.output, u8"更新成功\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(testing::ReadText(w.versionDir() / "libTuvakNew.so"), "new component");
  // It asked with the installed version from the settings.
  EXPECT_EQ(w.service().recorder().Records().at(1).arguments.at("clientVersion"), UpdateWorld::kInstalled);
}

TEST_F(UpgraderCommandLine, ResultsAndExitCodes) {
  SetPharmecy("SystemVar", UpdateWorld::kRelease);
  Outcome run = Upgrader({"--update"});
  EXPECT_EQ(run.output, u8"无更新\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_FALSE(fs::exists(w.versionDir()));

  run = Upgrader({"--force"});
  EXPECT_EQ(run.output, u8"更新成功\n");
  EXPECT_EQ(run.status, 0);

  SetPharmecy("NoAutoUpdate", "1");
  run = Upgrader({"--no-gui", "--force"});
  EXPECT_EQ(run.output, u8"更新失败，原有版本无变化:\r\nC000003W 客户机禁止自动更新操作\n");
  EXPECT_EQ(run.status, 2);

  EXPECT_EQ(Upgrader({"--bogus"}).status, 64);
}

// A signed release older than the installed version: "升级" (and the start
// without arguments that Open makes) refuses it, "强制升级" installs it.
TEST_F(UpgraderCommandLine, AnOlderReleaseOnlyByTheForcedUpdate) {
  SetPharmecy("SystemVar", "1.00.0300");
  for (const char* how : {"--update", "--no-gui"}) {
    const Outcome run = Upgrader({how});
    EXPECT_EQ(run.output, u8"更新失败，原有版本无变化:\r\nC010001E 客户机医保核心组件版本更新时发生意外错误:\r\n"
                          u8"C010011E 更新版本不高于已安装版本，只有强制升级才安装:更新版本1.00.0200,已安装版本1.00.0300\n")
        << how;
    EXPECT_EQ(run.status, 2) << how;
    EXPECT_FALSE(fs::exists(w.versionDir())) << how;
  }
  const Outcome run = Upgrader({"--force"});
  EXPECT_EQ(run.output, u8"更新成功\n");
  EXPECT_EQ(testing::ReadText(w.versionDir() / "libTuvakNew.so"), "new component");
}

// The line of the call log that holds `text`, from its start to the end of
// `text` ("" when there is none).
std::string CallLogLineWith(const std::string& text) {
  const std::string log = testing::ReadText(CallLogPath());
  const std::size_t at = log.find(text);
  if (at == std::string::npos) return "";
  const std::size_t start = log.rfind('\n', at);
  return log.substr(start == std::string::npos ? 0 : start + 1, at + text.size() - start - 1);
}

// Every run's outcome stays in the call log after the window or terminal
// that showed it is gone, whatever TradeFileLog says: a refusal as an error
// with its whole chain of codes, one link a line.
TEST_F(UpgraderCommandLine, EachOutcomeIsKeptInTheCallLog) {
  SetPharmecy("SystemVar", "1.00.0300");
  SetPharmecy("TradeFileLog", "0");
  EXPECT_EQ(Upgrader({"--update"}).status, 2);
  EXPECT_EQ(Upgrader({"--force"}).status, 0);
  const std::string refused = CallLogLineWith(
      u8"]系统升级（升级，已安装版本1.00.0300）：更新失败，原有版本无变化:\n"
      u8"C010001E 客户机医保核心组件版本更新时发生意外错误:\n"
      u8"C010011E 更新版本不高于已安装版本，只有强制升级才安装:更新版本1.00.0200,已安装版本1.00.0300\n");
  ASSERT_FALSE(refused.empty()) << testing::ReadText(CallLogPath());
  EXPECT_NE(refused.find(" ERROR "), std::string::npos) << refused;
  const std::string updated = CallLogLineWith(u8"]系统升级（强制升级，已安装版本1.00.0300）：更新成功\n");
  ASSERT_FALSE(updated.empty()) << testing::ReadText(CallLogPath());
  EXPECT_NE(updated.find(" INFO "), std::string::npos) << updated;
}

// How often `text` stands in the call log (or another log beside it).
int TimesInCallLog(const std::string& text, const std::string& path = CallLogPath()) {
  const std::string log = fs::exists(path) ? testing::ReadText(path) : std::string();
  int times = 0;
  for (std::size_t at = 0; (at = log.find(text, at)) != std::string::npos; at += text.size()) ++times;
  return times;
}

// Root's upgrader on an installation of the HIS's user takes that user's
// rights for the run; its outcome still goes into the data folder it was
// started with, once, apart from the call log's own lines (that user's
// words), and root's own word on the run once into the call log: a data
// folder of root's alone, and one that user may write too.
TEST(UpgraderRunByRoot, ItsOutcomeGoesOnceIntoTheCallLogOfTheDataFolderItWasStartedWith) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  constexpr uid_t kUser = 65534;
  for (const bool usersToo : {false, true}) {
    SCOPED_TRACE(usersToo ? "a data folder the user may write too" : "a data folder of root's alone");
    testing::CutOffSite site;
    fs::permissions(site.w.dir().parent_path(), fs::perms(0755));
    ASSERT_NO_FATAL_FAILURE(testing::HandTo(site.w.dir(), kUser));
    const fs::path data = fs::path(CallLogPath()).parent_path().parent_path();
    fs::create_directories(data);
    for (fs::path folder = data; folder != site.w.dir(); folder = folder.parent_path())
      ASSERT_EQ(lchown(folder.c_str(), 0, 0), 0) << folder;
    fs::permissions(data, usersToo ? fs::perms(0777) : fs::perms(0755));
    const testing::UpgraderRun run = Upgrader({"--update"});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(TimesInCallLog(u8"]系统升级（升级，已安装版本1.00.0100）：更新成功\n", HandedLinesPath()), 1);
    EXPECT_EQ(TimesInCallLog(u8"]系统升级（升级，已安装版本1.00.0100）：更新成功\n"), 0);
    EXPECT_EQ(TimesInCallLog(u8"]root的升级程序：以用户65534身份运行的系统升级已结束：更新成功\n"), 1);
  }
}

TEST_F(UpgraderCommandLine, WithoutArgumentsAndDisplayItRunsTheNormalUpdate) {
  const Outcome run = Upgrader({});
  EXPECT_EQ(run.output, u8"更新成功\n");
  EXPECT_EQ(run.status, 0);
}

// A failure after the files were placed is taken back: the installed
// version is unchanged.
TEST_F(UpgraderCommandLine, AFailureAfterPlacingTheFiles) {
  w.SetList(R"(<files><file name="libTuvakNew.so" operate="register"/></files>)");
  w.Sign();
  const Outcome run = Upgrader({"--update"});
  EXPECT_EQ(run.output.rfind(u8"更新失败，原有版本无变化:\r\nC010001E ", 0), 0u) << run.output;
  EXPECT_EQ(run.status, 2);
  EXPECT_FALSE(fs::exists(w.versionDir()));
}

}  // namespace
}  // namespace update
