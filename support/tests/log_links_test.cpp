// The logs the libraries write in the data folder, run as root while the
// folder is another user's (an administrator trying the counter): a link
// that user laid at a log's name, symbolic or hard, or at the call log's
// folder, leads root nowhere. No file outside the folder changes and
// nothing is made there. Nor does a file that user laid give root's files
// its access.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "platform/testing/scoped_env.h"
#include "support/call_log.h"
#include "support/log_loss.h"
#include "support/switched_log.h"

namespace {

namespace fs = std::filesystem;
using platform::testing::TempWorld;
using support::LocalTime;
using support::SwitchedLog;

// The data folder's owner, who lays the links.
constexpr uid_t kHisUser = 65534;
constexpr gid_t kHisGroup = 65534;
const LocalTime kNow{2024, 3, 1, 9, 15, 2};

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Each entry of a folder outside the data folder: its name, content, owner
// and access.
using Snapshot = std::map<std::string, std::tuple<std::string, uid_t, gid_t, mode_t>>;
Snapshot Take(const fs::path& folder) {
  Snapshot snapshot;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    struct stat st {};
    ::lstat(entry.path().c_str(), &st);
    snapshot[entry.path().string()] = {ReadAll(entry.path()), st.st_uid, st.st_gid, st.st_mode};
  }
  return snapshot;
}

// A line written to a log the way its library writes it.
void WriteSwitched(const fs::path& path, SwitchedLog::Renewal renewal) {
  SwitchedLog log(path.string(), renewal, [&](const LocalTime& t) {
    return (path.parent_path() / ("rolled" + support::RollStamp(t) + ".dat")).string();
  });
  if (log.Renew(kNow) != SwitchedLog::Renewed::kOff) log.Write("a line\r\n");
}

struct Log {
  const char* name;  // in the data folder
  std::function<void(const fs::path& path)> write;
};

// Every log kept in the data folder, each written the way its writer does:
// the call log first, then a daily one.
const std::vector<Log>& DataFolderLogs() {
  static const std::vector<Log> logs = {
      {"Log/LCMedicareComLog.log",
       [](const fs::path&) {
         InitLog();
         LogError("a line");
       }},
      {"01.log", [](const fs::path& path) { WriteSwitched(path, SwitchedLog::Renewal::kDaily); }},
      {"loginfo.dat", [](const fs::path& path) { WriteSwitched(path, SwitchedLog::Renewal::kRollOver); }},
      {"systeminfo.dat", [](const fs::path& path) { WriteSwitched(path, SwitchedLog::Renewal::kRollOver); }},
      {"TuvakKeypad_loginfo.dat", [](const fs::path& path) { WriteSwitched(path, SwitchedLog::Renewal::kDelete); }},
  };
  return logs;
}

TEST(DataFolderLogs, ARunAsRootWritesNothingOutsideTheDataFolderThroughAnotherUsersLink) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to run as root in another user's folder";
  const std::vector<Log>& logs = DataFolderLogs();
  enum class Link { Symbolic, Hard, LogFolder };
  struct Case {
    const Log* log;
    Link link;
  };
  std::vector<Case> cases;
  for (const Log& log : logs)
    for (const Link link : {Link::Symbolic, Link::Hard}) cases.push_back({&log, link});
  cases.push_back({&logs[0], Link::LogFolder});

  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.log->name) + (c.link == Link::Symbolic ? ", a symbolic link"
                                             : c.link == Link::Hard   ? ", a hard link"
                                                                      : ", Log a link to a folder"));
    TempWorld world;
    const fs::path data = world.dataFolder();
    ASSERT_EQ(::chown(data.c_str(), kHisUser, kHisGroup), 0);
    // Root's own, which only root may read or write.
    const fs::path outside = world.dir() / "outside";
    fs::create_directory(outside);
    ASSERT_EQ(::chmod(outside.c_str(), 0700), 0);
    const fs::path rootOnly = outside / "root-only";
    std::ofstream(rootOnly, std::ios::binary) << "root's own\n";
    ASSERT_EQ(::chmod(rootOnly.c_str(), 0600), 0);

    const fs::path path = data / c.log->name;
    if (c.link == Link::LogFolder) {
      ASSERT_EQ(::symlink(outside.c_str(), (data / "Log").c_str()), 0);
      ASSERT_EQ(::lchown((data / "Log").c_str(), kHisUser, kHisGroup), 0);
    } else {
      if (path.parent_path() != data) {
        fs::create_directory(path.parent_path());
        ASSERT_EQ(::chown(path.parent_path().c_str(), kHisUser, kHisGroup), 0);
      }
      if (c.link == Link::Symbolic) {
        ASSERT_EQ(::symlink(rootOnly.c_str(), path.c_str()), 0);
        ASSERT_EQ(::lchown(path.c_str(), kHisUser, kHisGroup), 0);
      } else {
        ASSERT_EQ(::link(rootOnly.c_str(), path.c_str()), 0);
      }
    }
    const Snapshot before = Take(outside);
    c.log->write(path);
    EXPECT_EQ(Take(outside), before);
    EXPECT_EQ(ReadAll(rootOnly), "root's own\n");
  }
}

}  // namespace

namespace {

// A log rolled over by a run as root, where another user (the folder's
// owner, or a user of the folder's group) laid the full file with a
// set-user bit and execute bits: the file the roll-over starts has no
// set-id, sticky or execute bit (root's, it would run as root), and is
// writable as the folder gives; one the operator made read-only stays so.
TEST(DataFolderLogs, ARollOverByRootTakesNoSetIdOrExecuteBitFromTheFileItFound) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to roll over another user's file as root";
  struct Kind {
    const char* name;  // in the data folder
    std::uintmax_t full;
    bool switched;  // on while its file exists, off while it is read-only
    std::function<void(const fs::path& path)> write;
  };
  const std::vector<Kind> kinds = {
      {"loginfo.dat", support::kLogRollSize + 1, true,
       [](const fs::path& path) { WriteSwitched(path, SwitchedLog::Renewal::kRollOver); }},
      {"systeminfo.dat", support::kLogRollSize + 1, true,
       [](const fs::path& path) { WriteSwitched(path, SwitchedLog::Renewal::kRollOver); }},
      {"Log/LCMedicareComLog.log", 10 * 1024 * 1024, false,
       [](const fs::path&) {
         InitLog();
         LogError("a line");
       }},
  };
  struct Layout {
    const char* name;
    uid_t folderOwner;
    mode_t folderMode;
    mode_t made;  // what the new file must have at least
  };
  const std::vector<Layout> layouts = {
      {"the user's own folder", kHisUser, 0755, 0600},
      {"root's folder of the user's group", 0, 0775, 0660},
  };
  for (const Kind& kind : kinds)
    for (const Layout& layout : layouts)
      for (const mode_t found : {mode_t{04775}, mode_t{0666}, mode_t{0444}}) {
        if (found == 0444 && !kind.switched) continue;
        SCOPED_TRACE(std::string(kind.name) + " in " + layout.name + ", found " + std::to_string(found));
        TempWorld world;
        const fs::path data = world.dataFolder();
        ASSERT_EQ(::chown(data.c_str(), layout.folderOwner, kHisGroup), 0);
        ASSERT_EQ(::chmod(data.c_str(), layout.folderMode), 0);
        const fs::path path = data / kind.name;
        if (path.parent_path() != data) {
          fs::create_directory(path.parent_path());
          ASSERT_EQ(::chown(path.parent_path().c_str(), kHisUser, kHisGroup), 0);
          ASSERT_EQ(::chmod(path.parent_path().c_str(), layout.folderMode), 0);
        }
        std::ofstream(path).close();
        fs::resize_file(path, kind.full);
        ASSERT_EQ(::chown(path.c_str(), kHisUser, kHisGroup), 0);
        ASSERT_EQ(::chmod(path.c_str(), found), 0);
        struct stat before {};
        ASSERT_EQ(::lstat(path.c_str(), &before), 0);

        // A HIS that makes its files with no umask gets no write bit for
        // the others from the file found either.
        const mode_t umask = ::umask(0);
        kind.write(path);
        ::umask(umask);
        struct stat after {};
        ASSERT_EQ(::lstat(path.c_str(), &after), 0);
        ASSERT_NE(after.st_ino, before.st_ino) << "not rolled over";
        EXPECT_EQ(after.st_mode & 07111, 0u) << std::oct << (after.st_mode & 07777);
        // The others write it as the folder lets them, never as the file found did.
        EXPECT_EQ(after.st_mode & 0022 & ~layout.folderMode, 0u) << std::oct << (after.st_mode & 07777);
        if (found & 0222) {
          EXPECT_EQ(after.st_mode & layout.made, layout.made) << std::oct << (after.st_mode & 07777);
        } else {
          EXPECT_EQ(after.st_mode & 0222, 0u) << std::oct << (after.st_mode & 07777);
        }
        EXPECT_EQ(after.st_gid, kHisGroup);
      }
}

}  // namespace

namespace {

// Root's link at the data folder's name (a data folder moved to the HIS
// user's disk) leads on through a link the HIS user laid, at the end of its
// text or in the middle, to a folder of root's: a run as root makes and
// writes nothing there, and says that each log's lines are lost.
TEST(DataFolderLogs, ARunAsRootWritesNothingBehindAnotherUsersLinkWhereItsOwnLinkLeads) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to lay another user's link";
  // The call log and a log of the daily kind stand for all.
  const std::vector<Log> logs(DataFolderLogs().begin(), DataFolderLogs().begin() + 2);
  for (const char* text : {"home/a/data", "home/a/data/x"})
    for (const Log& log : logs) {
      SCOPED_TRACE(std::string(log.name) + " through " + text);
      TempWorld world;
      std::vector<std::string> told;
      support::SetLogLossSink([&](const std::string& said) { told.push_back(said); });
      const fs::path victim = world.dir() / "victim";
      fs::create_directories(victim / "x");
      ASSERT_EQ(::chmod(victim.c_str(), 0700), 0);
      const fs::path home = world.dir() / "home/a";
      fs::create_directories(home);
      ASSERT_EQ(::chown(home.c_str(), kHisUser, kHisGroup), 0);
      ASSERT_EQ(::symlink(victim.c_str(), (home / "data").c_str()), 0);
      ASSERT_EQ(::lchown((home / "data").c_str(), kHisUser, kHisGroup), 0);
      const fs::path data = world.dataFolder();
      fs::remove(data);
      fs::create_directory_symlink(world.dir() / text, data);

      const Snapshot before = Take(victim);
      log.write(data / log.name);
      support::SetLogLossSink(nullptr);
      EXPECT_EQ(Take(victim), before);
      ASSERT_EQ(told.size(), 1u) << ::testing::PrintToString(told);
      EXPECT_NE(told[0].find((data / log.name).string() + " cannot be written"), std::string::npos) << told[0];
      // The call log says whose the link is.
      if (log.name == logs[0].name) {
        EXPECT_NE(told[0].find((home / "data").string() + " is a link of user 65534's"), std::string::npos) << told[0];
      }
    }
}

}  // namespace
