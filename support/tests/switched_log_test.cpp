#include "support/switched_log.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/testing/scoped_env.h"
#include "support/log_loss.h"

namespace support {
namespace {

namespace fs = std::filesystem;
using Renewal = SwitchedLog::Renewal;
using Renewed = SwitchedLog::Renewed;

const LocalTime kNow{2024, 3, 1, 9, 15, 2};

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// What the file holds before (nullptr: no file; "big": above the limit),
// what Renew answers and what the file holds after (nullptr: no file).
struct Case {
  const char* name;
  Renewal renewal;
  const char* before;
  Renewed renewed;
  const char* after;
};

TEST(SwitchedLog, RenewsAsItsRuleSays) {
  const Case cases[] = {
      {"SwitchedOff", Renewal::kRollOver, nullptr, Renewed::kOff, nullptr},
      {"SmallKept", Renewal::kRollOver, "line\r\n", Renewed::kKept, "line\r\n"},
      {"LargeRolledOver", Renewal::kRollOver, "big", Renewed::kRenewed, ""},
      {"DeleteSwitchedOff", Renewal::kDelete, nullptr, Renewed::kOff, nullptr},
      {"LargeDeleted", Renewal::kDelete, "big", Renewed::kOff, nullptr},
      {"DayStarted", Renewal::kDaily, nullptr, Renewed::kRenewed, "2024-03-01\r\n"},
      {"SameDayKept", Renewal::kDaily, "2024-03-01\r\nline\r\n", Renewed::kKept, "2024-03-01\r\nline\r\n"},
      {"OtherDayRestarted", Renewal::kDaily, "2024-02-01\r\nline\r\n", Renewed::kRenewed, "2024-03-01\r\n"},
      // The first line's first ten characters are the date; nothing else of it counts.
      {"DateWithoutLineEndKept", Renewal::kDaily, "2024-03-01", Renewed::kKept, "2024-03-01"},
      {"DateWithMoreKept", Renewal::kDaily, "2024-03-01 x\nline\n", Renewed::kKept, "2024-03-01 x\nline\n"},
      {"ShortFirstLineRestarted", Renewal::kDaily, "2024-03-0\n1\r\n", Renewed::kRenewed, "2024-03-01\r\n"},
      {"EmptyDayRestarted", Renewal::kDaily, "", Renewed::kRenewed, "2024-03-01\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::testing::TempWorld world;
    const fs::path path = world.dir() / "a.log";
    const fs::path rolled = world.dir() / ("a" + RollStamp(kNow) + ".log");
    if (c.before && std::string(c.before) == "big") {
      std::ofstream(path).close();
      fs::resize_file(path, kLogRollSize + 1);
    } else if (c.before) {
      std::ofstream(path, std::ios::binary) << c.before;
    }
    SwitchedLog log(path.string(), c.renewal, [&](const LocalTime&) { return rolled.string(); });
    EXPECT_EQ(c.renewed, log.Renew(kNow));
    if (c.after) {
      EXPECT_EQ(c.after, ReadAll(path));
    } else {
      EXPECT_FALSE(fs::exists(path));
    }
    const bool rolledOver = c.renewal == Renewal::kRollOver && c.renewed == Renewed::kRenewed;
    EXPECT_EQ(rolledOver, fs::exists(rolled));
    if (rolledOver) { EXPECT_EQ(kLogRollSize + 1, fs::file_size(rolled)); }
  }
}

// Root in the data folder of another user (an administrator trying the
// counter): the log files it starts there, a day's or the one after a
// roll-over, are that user's, who goes on writing them.
TEST(SwitchedLog, AFileARunAsRootStartsInAnotherUsersFolderIsThatUsers) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to give files away";
  constexpr uid_t kOtherUser = 65534;
  constexpr gid_t kOtherGroup = 65534;
  struct OwnerCase {
    const char* name;
    Renewal renewal;
    bool big;  // there before, above the limit
  };
  for (const OwnerCase& c : {OwnerCase{"a day's log started", Renewal::kDaily, false},
                             OwnerCase{"a log rolled over", Renewal::kRollOver, true}}) {
    SCOPED_TRACE(c.name);
    platform::testing::TempWorld world;
    const fs::path folder = world.dir() / "data";
    fs::create_directories(folder);
    ASSERT_EQ(0, chown(folder.c_str(), kOtherUser, kOtherGroup));
    const fs::path path = folder / "a.log";
    if (c.big) {
      std::ofstream(path).close();
      ASSERT_EQ(0, chown(path.c_str(), kOtherUser, kOtherGroup));
      fs::resize_file(path, kLogRollSize + 1);
    }
    SwitchedLog log(path.string(), c.renewal, [&](const LocalTime&) { return (folder / "rolled.log").string(); });
    EXPECT_EQ(Renewed::kRenewed, log.Renew(kNow));
    struct stat st {};
    ASSERT_EQ(0, stat(path.c_str(), &st));
    EXPECT_EQ(st.st_uid, kOtherUser);
    EXPECT_EQ(st.st_gid, kOtherGroup);
  }
}

TEST(SwitchedLog, WritesOnlyAnExistingWritableFile) {
  platform::testing::TempWorld world;
  const fs::path path = world.dir() / "a.log";
  SwitchedLog log(path.string(), Renewal::kRollOver);
  EXPECT_FALSE(log.Write("x"));
  EXPECT_FALSE(fs::exists(path));

  std::ofstream(path).close();
  EXPECT_TRUE(log.Write("x"));
  // Read-only is the operator's word, also for root.
  ASSERT_EQ(0, chmod(path.c_str(), 0444));
  EXPECT_FALSE(log.Write("y"));
  EXPECT_EQ("x", ReadAll(path));
}

}  // namespace
}  // namespace support

namespace support {
namespace {

// A log whose lines cannot be written (here a full device) says so once to
// the system log; a read-only file, the operator's switch, says nothing.
TEST(SwitchedLog, ALostLineIsToldOnceNotPerLine) {
  std::vector<std::string> told;
  SetLogLossSink([&](const std::string& text) { told.push_back(text); });
  SwitchedLog full("/dev/full", Renewal::kDelete);
  EXPECT_FALSE(full.Write("one\r\n"));
  EXPECT_FALSE(full.Write("two\r\n"));
  ASSERT_EQ(told.size(), 1u);
  EXPECT_NE(told[0].find("/dev/full"), std::string::npos) << told[0];

  platform::testing::TempWorld w;
  const auto readOnly = w.dir() / "loginfo.dat";
  std::ofstream(readOnly) << "";
  fs::permissions(readOnly, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  EXPECT_FALSE(SwitchedLog(readOnly.string(), Renewal::kRollOver).Write("x"));
  EXPECT_EQ(told.size(), 1u);
  SetLogLossSink(nullptr);
}

}  // namespace
}  // namespace support

namespace support {
namespace {

// A roll-over whose new file cannot be made (here no descriptor is left
// for it): the old lines stay under the rolled name, and the loss of those
// to come is told, not answered as a renewal.
TEST(SwitchedLog, ARollOverWhoseNewFileCannotBeMadeSaysSo) {
  std::vector<std::string> told;
  SetLogLossSink([&](const std::string& text) { told.push_back(text); });
  platform::testing::TempWorld world;
  const fs::path path = world.dir() / "a.log";
  const fs::path rolled = world.dir() / "rolled.log";
  std::ofstream(path).close();
  fs::resize_file(path, kLogRollSize + 1);
  SwitchedLog log(path.string(), Renewal::kRollOver, [&](const LocalTime&) { return rolled.string(); });

  struct rlimit limit {};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  struct rlimit low = limit;
  low.rlim_cur = std::min<rlim_t>(limit.rlim_cur, 256);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  std::vector<int> taken;
  for (int fd; (fd = dup(0)) >= 0;) taken.push_back(fd);
  const Renewed renewed = log.Renew(kNow);
  for (const int fd : taken) close(fd);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
  SetLogLossSink(nullptr);

  EXPECT_EQ(renewed, Renewed::kCannotCreate);
  EXPECT_EQ(fs::file_size(rolled), kLogRollSize + 1);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_NE(told[0].find(path.string()), std::string::npos) << told[0];
}

}  // namespace
}  // namespace support
