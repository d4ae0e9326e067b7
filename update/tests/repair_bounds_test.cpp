// The bounds of a repair of a cut-off update: the libraries it runs to
// learn their registration share one bound, what they start goes with
// them, and, run by root, they have the rights of whoever could have
// written them; what the upgrader says after a repair that changed the
// installation; a run whose version is whole but for its registration,
// after a version that is damaged, is finished; a record larger than any
// run writes is not read.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "update/tests/cut_off_site.h"
#include "update/update_errors.h"
#include "update/update_texts.h"

namespace update {
namespace {

namespace fs = std::filesystem;
namespace reg = platform::registry;
using namespace testing;

// A real run's record followed by a hole of 1 GiB, far more than any run
// writes: the repair does not read it, says so, changes nothing and keeps
// the record as it is.
TEST(RepairBounds, ARecordLargerThanAnyRunWritesIsNotRead) {
  CutOffSite site;
  ASSERT_NO_FATAL_FAILURE(CutOffAt("programs-ran"));
  const std::string cutOff = site.Installation();
  const std::uintmax_t written = fs::file_size(site.journal()), huge = written + (std::uintmax_t(1) << 30);
  fs::resize_file(site.journal(), huge);
  for (int repair = 1; repair <= 2; ++repair) {
    std::string said;
    EXPECT_EQ(RepairSaying(said), -1);
    EXPECT_EQ(said, Ansi(texts::kUndoRecordTooLarge) + site.journal().string()) << "repair " << repair;
    EXPECT_EQ(fs::file_size(site.journal()), huge);
  }
  fs::resize_file(site.journal(), written);
  EXPECT_EQ(site.Installation(), cutOff);
}

// Each library hangs as it loads; the repair that learns the registration
// of both versions (the record names keys the run's registration changed)
// ends within the bound of one, and changes nothing.
TEST(RepairBounds, LibrariesThatHangAsTheyLoadShareOneBound) {
  CutOffSite site;
  ASSERT_NO_FATAL_FAILURE(CutOffAt("registered"));
  // The end of the registration as a record of an earlier build notes it,
  // with the keys it changed.
  const std::string library = (site.w.install() / UpdateWorld::kRelease / "libTuvakRx.so").string();
  WriteText(site.journal(), ReadText(site.journal()) + "=registering =1 =" + library +
                                "\n=registered =0 =new =TuvakRx.Pharmecy\n");
  const std::string cutOff = site.Installation();
  platform::testing::ScopedEnv hangs("TUVAK_TEST_LOAD_HANGS", "/libTuvakRx.so");
  const auto begun = std::chrono::steady_clock::now();
  std::string said;
  EXPECT_EQ(RepairSaying(said), -1);
  const auto took = std::chrono::steady_clock::now() - begun;
  // Each its own bound of 60 s would take 120 s.
  EXPECT_LT(took, std::chrono::seconds(100)) << std::chrono::duration_cast<std::chrono::seconds>(took).count();
  EXPECT_EQ(site.Installation(), cutOff);
}

// A library that leaves a process of its own behind as it loads (a double
// fork into a session of its own; one that then runs a program with an
// empty environment, which carries no mark of the run): the process is
// gone once the repair has ended.
TEST(RepairBounds, WhatALibraryStartsAsItLoadsEndsWithTheRepair) {
  for (const char* how : {"TUVAK_TEST_LOAD_FORKS", "TUVAK_TEST_LOAD_FORKS_BARE"}) {
    SCOPED_TRACE(how);
    CutOffSite site;
    const std::string before = site.Installation();
    ASSERT_NO_FATAL_FAILURE(CutOffAt("programs-ran"));
    const fs::path left = site.w.dir() / "left";
    {
      platform::testing::ScopedEnv forks(how, left.string());
      std::string said;
      EXPECT_EQ(RepairSaying(said), 1) << said;
    }
    EXPECT_EQ(site.Installation(), before);
    std::istringstream pids(ReadText(left));
    int count = 0;
    for (pid_t pid; pids >> pid; ++count) {
      // Ended before the repair returned; its parent reaps it in its time.
      bool ended = false;
      for (int i = 0; i < 1000 && !(ended = !platform::testing::ProcessRuns(pid)); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      EXPECT_TRUE(ended) << pid << " outlived the repair";
      if (!ended) kill(pid, SIGKILL);
    }
    EXPECT_GT(count, 0) << "no library was loaded";
  }
}

// Run by root, the repair learns the registration of a library that
// another user could have written with that user's rights, and does not
// run one that more than one user could have written.
TEST(RepairBounds, ALibraryIsRunWithTheRightsOfWhoeverCouldHaveWrittenIt) {
  constexpr uid_t kOther = 65534;
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  const struct {
    const char* what;
    bool ownedByOther;
    bool groupWritable;
    const char* ranAs;  // nullptr: not run
  } cases[] = {
      {"the other user's library", true, false, "65534 "},
      {"a library its group may write", false, true, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CutOffSite site;
    const std::string before = site.Installation();
    ASSERT_NO_FATAL_FAILURE(CutOffAt("programs-ran"));
    // The other user reaches the installation, and may write where it says.
    fs::permissions(site.w.dir().parent_path(), fs::perms(0755));
    fs::permissions(site.w.dir(), fs::perms(0755));
    const fs::path said = site.w.dir() / "said";
    fs::create_directories(said);
    WriteText(said / "as", "");
    fs::permissions(said / "as", fs::perms(0666));
    const fs::path version = site.w.install() / UpdateWorld::kRelease;
    // (The version's folder stays root's: one of another user's in a
    // root's installation leaves the repair to that user.)
    if (c.ownedByOther) {
      ASSERT_EQ(lchown((version / "libTuvakRx.so").c_str(), kOther, kOther), 0);
    }
    if (c.groupWritable) {
      // A group without an entry: anyone may be in it.
      ASSERT_EQ(lchown((version / "libTuvakRx.so").c_str(), 0, 4343), 0);
      fs::permissions(version / "libTuvakRx.so", fs::perms::group_write, fs::perm_options::add);
    }
    {
      platform::testing::ScopedEnv as("TUVAK_TEST_REGISTERED_AS", (said / "as").string());
      std::string text;
      EXPECT_EQ(RepairSaying(text), 1) << text;
    }
    EXPECT_EQ(site.Installation(), before);
    const std::string ran = ReadText(said / "as");
    const std::string runLibrary = site.library(UpdateWorld::kRelease).string();
    // The version before the run is root's alone.
    EXPECT_NE(ran.find("0 " + site.library("1.00.0100").string() + "\n"), std::string::npos) << ran;
    if (c.ranAs) {
      EXPECT_NE(ran.find(c.ranAs + runLibrary + "\n"), std::string::npos) << ran;
    }
    EXPECT_EQ(ran.find("0 " + runLibrary + "\n"), std::string::npos) << ran;
    if (!c.ranAs) {
      EXPECT_EQ(ran.find(runLibrary), std::string::npos) << ran;
    }
  }
}

// The upgrader settles a run that was cut off, then cannot reach the
// update service: the installation changed, and so say its word and its
// exit code, with why nothing newer was installed.
TEST(RepairBounds, TheUpgraderSaysASettleChangedTheInstallation) {
  CutOffSite site;
  const std::string before = site.Installation();
  ASSERT_NO_FATAL_FAILURE(CutOffAt("programs-ran"));
  site.w.service().Stop();
  const UpgraderRun run = Upgrader({"--update"});
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output.rfind(u8"更新成功:\r\n被中断的更新已处理，安装现为完整版本1.00.0100\r\n", 0), 0u) << run.output;
  EXPECT_NE(run.output.find("C000002E"), std::string::npos) << run.output;
  EXPECT_EQ(site.Installation(), before);
}

// The run was cut off after its install step wrote the installed version,
// before its registration, and the version before it is damaged (its
// library cut short): the run's version, whole by its signed list, gets its
// registration, and the run is over.
TEST(RepairBounds, ARunWholeButForItsRegistrationAfterADamagedVersionIsFinished) {
  CutOffSite site;
  ASSERT_NO_FATAL_FAILURE(CutOffAt("programs-ran"));
  fs::resize_file(site.w.install() / "1.00.0100/libTuvakRx.so", 4096);
  std::string said;
  EXPECT_EQ(RepairSaying(said), 1) << said;
  EXPECT_EQ(reg::GetValue(reg::Hive::LocalMachine, "SOFTWARE\\Tuvak\\Pharmecy", "SystemVar")->Text(),
            UpdateWorld::kRelease);
  EXPECT_EQ(reg::GetValue(reg::Hive::ClassesRoot, TestServerKey(), "")->Text(),
            site.library(UpdateWorld::kRelease).string());
  EXPECT_FALSE(fs::exists(site.journal()));
  EXPECT_EQ(RepairSaying(said), 0) << said;
}

}  // namespace
}  // namespace update
