#include "support/call_log.h"
#include "support/log_loss.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/file_replace.h"
#include "platform/shared_folder.h"
#include "support/text_convert.h"
#include "platform/testing/other_users.h"
#include "platform/testing/scoped_env.h"

namespace fs = std::filesystem;
using platform::testing::TempWorld;

namespace {

std::vector<std::string> ReadLines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// "[date time,ms LEVEL thread]message": the level left-aligned in five.
void ExpectEntry(const std::string& line, const std::string& level, const std::string& message) {
  static const std::regex head(R"(^\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2},\d{3} ([A-Z ]{5}) [^\]]+\])");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(line, m, head)) << line;
  EXPECT_EQ(m[1].str(), (level + "     ").substr(0, 5));
  EXPECT_EQ(m.suffix().str(), message);
}

}  // namespace

TEST(CallLog, OneLinePerCallInThePatternAndInUtf8) {
  TempWorld w;
  InitLog();
  const std::string path = CallLogPath();
  EXPECT_EQ(path, (w.root() / "c/TuVak/LCVN.HospSide.Client/Log/LCMedicareComLog.log").string());
  LogInfo(WStringToString(L"HIS传入串：<a/>"), "1");
  LogError("e");
  LogWarn("w");
  LogDebug("d");
  const auto lines = ReadLines(path);
  ASSERT_EQ(lines.size(), 4u);
  ExpectEntry(lines[0], "INFO", "HIS传入串：<a/>");
  ExpectEntry(lines[1], "ERROR", "e");
  ExpectEntry(lines[2], "WARN", "w");
  ExpectEntry(lines[3], "DEBUG", "d");
}

TEST(CallLog, InfoOnlyWhenTheFlagIsExactlyOne) {
  TempWorld w;
  InitLog();
  for (const char* flag : {"0", "", "true", "1 ", " 1", "01"}) LogInfo("off", flag);
  EXPECT_TRUE(ReadLines(CallLogPath()).empty());
  LogInfo("on", "1");
  const auto lines = ReadLines(CallLogPath());
  ASSERT_EQ(lines.size(), 1u);
  ExpectEntry(lines[0], "INFO", "on");
}

TEST(CallLog, InitialisingAgainKeepsOneAppenderOnTheSameFile) {
  TempWorld w;
  InitLog();
  LogError("first");
  InitLog();
  CloseLog();
  LogError("second");
  const auto lines = ReadLines(CallLogPath());
  ASSERT_EQ(lines.size(), 2u);
  ExpectEntry(lines[0], "ERROR", "first");
  ExpectEntry(lines[1], "ERROR", "second");
}

TEST(CallLog, RollsOverAt10MBKeepingAtMost13Backups) {
  TempWorld w;
  InitLog();
  // Each entry is above 10 MB, so every following entry starts a new file.
  const std::string big(10 * 1024 * 1024 + 1000, 'x');
  for (int i = 0; i < 16; ++i) LogError(big);
  LogError("last");
  const std::string path = CallLogPath();
  for (int i = 1; i <= 13; ++i) EXPECT_TRUE(fs::exists(path + "." + std::to_string(i))) << i;
  EXPECT_FALSE(fs::exists(path + ".14"));
  // The log, its backups and the roll-over's lock file.
  int files = 0;
  for (const auto& e : fs::directory_iterator(fs::path(path).parent_path())) {
    (void)e;
    ++files;
  }
  EXPECT_EQ(files, 15);
  EXPECT_TRUE(fs::is_regular_file(fs::path(path).parent_path() / "LCMedicareComLog.lock"));
  const auto lines = ReadLines(path);
  ASSERT_EQ(lines.size(), 1u);  // the file after the 16th big entry rolled
  ExpectEntry(lines[0], "ERROR", "last");
}

// Root in the data folder of another user (an administrator trying the
// counter): the call log's folder, the log and each file a roll-over starts
// are that user's, whose processes go on writing them.
TEST(CallLog, WhatARunAsRootMakesInAnotherUsersDataFolderIsThatUsers) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to give files away";
  constexpr uid_t kOtherUser = 65534;
  constexpr gid_t kOtherGroup = 65534;
  TempWorld w;
  ASSERT_EQ(chown(w.dataFolder().c_str(), kOtherUser, kOtherGroup), 0);
  InitLog();
  // An entry above 10 MB: the next starts a new file.
  LogError(std::string(10 * 1024 * 1024 + 1000, 'x'));
  LogError("after the roll-over");
  const fs::path folder = fs::path(CallLogPath()).parent_path();
  std::vector<std::string> others;
  for (const fs::path& path : {folder, folder / "LCMedicareComLog.log", folder / "LCMedicareComLog.log.1"}) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || st.st_uid != kOtherUser || st.st_gid != kOtherGroup)
      others.push_back(path.string());
  }
  EXPECT_TRUE(others.empty()) << ::testing::PrintToString(others);
  ASSERT_EQ(ReadLines(CallLogPath()).size(), 1u);
}

// The call log on a full disk: the sale's lines are lost, and that is told
// once to the system log rather than never.
TEST(CallLog, LinesLostOnAFullDiskAreToldOnce) {
  TempWorld w;
  std::vector<std::string> told;
  support::SetLogLossSink([&](const std::string& text) { told.push_back(text); });
  const std::filesystem::path path = CallLogPath();
  std::filesystem::create_directories(path.parent_path());
  std::filesystem::create_symlink("/dev/full", path);
  InitLog();
  LogError("one");
  LogError("two");
  LogWarn("three");
  ASSERT_EQ(told.size(), 1u);
  EXPECT_NE(told[0].find(path.string()), std::string::npos) << told[0];
  support::SetLogLossSink(nullptr);
}

// Root in the data folder of another user, who swaps the call log's folder
// for a folder of its own between the moment root made the log's file and
// the moment root gives that file to its folder's owner: the file is in
// the folder root opened, a folder of root's, and stays root's.
TEST(CallLog, ALogFolderSwappedWhileARunAsRootMakesTheLogGivesNothingAway) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to run as root in another user's folder";
  constexpr uid_t kOtherUser = 65534;
  constexpr gid_t kOtherGroup = 65534;
  TempWorld w;
  const fs::path data = w.dataFolder();
  ASSERT_EQ(chown(data.c_str(), kOtherUser, kOtherGroup), 0);
  // Root's, as an administrator may have made it.
  const fs::path log = data / "Log";
  fs::create_directory(log);
  bool swapped = false;
  platform::SetBeforeShareForTesting([&](const std::string& name) {
    if (name != "LCMedicareComLog.log" || swapped) return;
    swapped = true;
    fs::rename(log, data / "Log.root");
    fs::create_directory(log);
    static_cast<void>(chown(log.c_str(), kOtherUser, kOtherGroup));
  });
  InitLog();
  LogError("a line");
  platform::SetBeforeShareForTesting(nullptr);
  ASSERT_TRUE(swapped);
  struct stat st {};
  ASSERT_EQ(lstat((data / "Log.root/LCMedicareComLog.log").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(st.st_gid, 0u);
  ASSERT_EQ(ReadLines((data / "Log.root/LCMedicareComLog.log").string()).size(), 1u);
  EXPECT_FALSE(fs::exists(log / "LCMedicareComLog.log"));
}

// A process keeps the call log open between lines. When the file it keeps
// is rolled away by another process and removed (rolled past the last
// backup), or the whole Log folder is removed, the process's next line,
// once it looks again (at most a tenth of a second later), goes to the file
// under the log's name: the one another process started, or one it makes.
TEST(CallLog, ALineAfterTheKeptFileWentGoesToTheFileTheNameLeadsToNow) {
  struct Case {
    const char* name;
    bool othersFile;  // another process started a new file under the name
    std::function<void(const fs::path& log)> away;
  };
  const std::vector<Case> cases = {
      {"rolled away and removed", true,
       [](const fs::path& log) {
         fs::rename(log, log.string() + ".1");
         fs::remove(log.string() + ".1");
       }},
      {"the Log folder removed", false, [](const fs::path& log) { fs::remove_all(log.parent_path()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempWorld w;
    std::vector<std::string> told;
    support::SetLogLossSink([&](const std::string& text) { told.push_back(text); });
    InitLog();
    LogError("before");
    const fs::path log = CallLogPath();
    c.away(log);
    if (c.othersFile) std::ofstream(log, std::ios::binary) << "another process's line\n";
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    LogError("after");
    const auto lines = ReadLines(log.string());
    ASSERT_EQ(lines.size(), c.othersFile ? 2u : 1u) << ::testing::PrintToString(lines);
    ExpectEntry(lines.back(), "ERROR", "after");
    EXPECT_TRUE(told.empty()) << ::testing::PrintToString(told);
    support::SetLogLossSink(nullptr);
  }
}

// Folders (each holding a file, so that nothing can remove or replace
// them) at every backup's name: the full log cannot be rolled over. It
// goes on taking every line, that is told once, and a roll-over is not
// tried again at every line: at most once a second.
TEST(CallLog, AFullLogThatCannotBeRolledOverTakesEveryLineWithoutATryPerLine) {
  TempWorld w;
  std::vector<std::string> told;
  support::SetLogLossSink([&](const std::string& text) { told.push_back(text); });
  const fs::path log = CallLogPath();
  fs::create_directories(log.parent_path());
  for (int i = 1; i <= 13; ++i) {
    const fs::path backup = log.string() + "." + std::to_string(i);
    fs::create_directory(backup);
    std::ofstream(backup / "kept") << "kept";
  }
  // Full: 10 MB of nothing, on no disk room.
  std::ofstream(log).close();
  fs::resize_file(log, 10 * 1024 * 1024);
  int tries = 0;
  SetBeforeRollOverForTesting([&] { ++tries; });
  const auto start = std::chrono::steady_clock::now();
  InitLog();
  constexpr int kLines = 2000;
  for (int i = 0; i < kLines; ++i) LogError("line " + std::to_string(i));
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
  SetBeforeRollOverForTesting(nullptr);
  support::SetLogLossSink(nullptr);
  EXPECT_LE(tries, 1 + static_cast<int>(seconds.count()) + 1) << "tries to roll over";
  ASSERT_EQ(told.size(), 1u) << ::testing::PrintToString(told);
  EXPECT_NE(told[0].find("cannot be rolled over"), std::string::npos) << told[0];
  const auto lines = ReadLines(log.string());
  ASSERT_FALSE(lines.empty());
  ExpectEntry(lines.back(), "ERROR", "line " + std::to_string(kLines - 1));
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& line) { return line.find("ERROR") != std::string::npos; }),
            kLines);
  for (int i = 1; i <= 13; ++i) EXPECT_TRUE(fs::exists(log.string() + "." + std::to_string(i) + "/kept")) << i;
}

// A new InitLog starts anew: a full log whose roll-over another log (of
// another data folder, before it) could not do is rolled over at its first
// line.
TEST(CallLog, ANewInitLogRollsAFullLogOverAtOnce) {
  support::SetLogLossSink([](const std::string&) {});
  {
    TempWorld blocked;
    const fs::path log = CallLogPath();
    fs::create_directories(log.parent_path());
    for (int i = 1; i <= 13; ++i) {
      fs::create_directory(log.string() + "." + std::to_string(i));
      std::ofstream(log.string() + "." + std::to_string(i) + "/kept") << "kept";
    }
    std::ofstream(log).close();
    fs::resize_file(log, 10 * 1024 * 1024);
    InitLog();
    LogError("not rolled");
    ASSERT_FALSE(fs::is_regular_file(log.string() + ".1"));
  }
  TempWorld w;
  const fs::path log = CallLogPath();
  fs::create_directories(log.parent_path());
  std::ofstream(log).close();
  fs::resize_file(log, 10 * 1024 * 1024);
  InitLog();
  LogError("rolled");
  support::SetLogLossSink(nullptr);
  EXPECT_TRUE(fs::is_regular_file(log.string() + ".1"));
  const auto lines = ReadLines(log.string());
  ASSERT_EQ(lines.size(), 1u);
  ExpectEntry(lines[0], "ERROR", "rolled");
}

// Another process of the counter rolls the full log over just before this
// one does: this one finds the log's name leading to no file, or to the new
// file the other started, and goes on with the file there now (made where
// there is none). Nothing is said, the full file stays the first backup,
// and the next full file is rolled over at once.
TEST(CallLog, ARollOverThatAnotherProcessDidFirstIsNotDoneAgain) {
  const struct {
    const char* name;
    bool othersFile;  // the other process started the new file already
  } cases[] = {{"no new file yet", false}, {"the other's new file", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempWorld w;
    std::vector<std::string> told;
    support::SetLogLossSink([&](const std::string& text) { told.push_back(text); });
    const fs::path log = CallLogPath();
    const std::string path = log.string();
    fs::create_directories(log.parent_path());
    std::ofstream(log).close();
    constexpr std::uintmax_t kFull = 10 * 1024 * 1024;
    fs::resize_file(log, kFull);
    InitLog();
    bool rolled = false;
    SetBeforeRollOverForTesting([&] {
      if (rolled) return;
      rolled = true;
      fs::rename(log, path + ".1");
      if (c.othersFile) std::ofstream(log, std::ios::binary) << "another process's line\n";
    });
    LogError("after the other's roll-over");
    ASSERT_TRUE(rolled);
    EXPECT_EQ(fs::file_size(path + ".1"), kFull);
    EXPECT_FALSE(fs::exists(path + ".2"));
    auto lines = ReadLines(path);
    ASSERT_EQ(lines.size(), c.othersFile ? 2u : 1u);
    ExpectEntry(lines.back(), "ERROR", "after the other's roll-over");

    // Full again: rolled over at the next line, held back by nothing.
    LogError(std::string(kFull, 'x'));
    LogError("next");
    SetBeforeRollOverForTesting(nullptr);
    support::SetLogLossSink(nullptr);
    EXPECT_EQ(fs::file_size(path + ".2"), kFull);
    EXPECT_GT(fs::file_size(path + ".1"), kFull);
    lines = ReadLines(path);
    ASSERT_EQ(lines.size(), 1u);
    ExpectEntry(lines[0], "ERROR", "next");
    EXPECT_TRUE(told.empty()) << ::testing::PrintToString(told);
  }
}

namespace {

// Two users of the counter's group, and the group.
constexpr uid_t kUserA = 19501;
constexpr uid_t kUserB = 19502;
constexpr gid_t kCounterGroup = 19600;

// Starts `run` in a child process as `uid`, a member of the counter's
// group: its id.
pid_t StartAs(uid_t uid, const std::function<void()>& run) {
  const pid_t child = ::fork();
  if (child == 0) {
    const gid_t groups[] = {uid, kCounterGroup};
    if (::setgroups(2, groups) != 0 || ::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0)
      ::_exit(1);
    ::umask(022);
    run();
    ::_exit(0);
  }
  return child;
}

bool Ended(pid_t child) {
  int status = 0;
  return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

// Two HIS users' processes start at once in root's data folder of their
// group while `Log` is missing: one makes `Log` or the call log, and the
// other comes between its making and its sharing. Each user's line lands,
// and so does each user's next one.
TEST(CallLog, TwoUsersMakingTheLogAtOnceEachWriteTheirLines) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to run as two users of a group";
  for (const char* held : {"Log", "LCMedicareComLog.log"}) {
    SCOPED_TRACE(held);
    TempWorld w;
    const fs::path data = w.dataFolder();
    for (fs::path at = data.parent_path(); at != w.dir().parent_path(); at = at.parent_path())
      ASSERT_EQ(chmod(at.c_str(), 0755), 0);
    ASSERT_EQ(chown(data.c_str(), 0, kCounterGroup), 0);
    ASSERT_EQ(chmod(data.c_str(), 0775), 0);
    int reached[2], go[2];
    ASSERT_EQ(pipe(reached), 0);
    ASSERT_EQ(pipe(go), 0);
    // A: held once it made `held`, until told to go on; then a line, and
    // after the next go another.
    const pid_t a = StartAs(kUserA, [&] {
      platform::SetBeforeShareForTesting([&](const std::string& name) {
        if (name != held) return;
        char byte = 0;
        if (write(reached[1], "r", 1) != 1 || read(go[0], &byte, 1) != 1) _exit(2);
      });
      InitLog();
      LogError("A's line");
      char byte = 0;
      if (read(go[0], &byte, 1) != 1) _exit(2);
      LogError("A's next line");
    });
    char byte = 0;
    ASSERT_EQ(read(reached[0], &byte, 1), 1);
    EXPECT_TRUE(Ended(StartAs(kUserB, [] {
      InitLog();
      LogError("B's line");
    })));
    ASSERT_EQ(write(go[1], "g", 1), 1);
    EXPECT_TRUE(Ended(StartAs(kUserB, [] {
      InitLog();
      LogError("B's next line");
    })));
    ASSERT_EQ(write(go[1], "g", 1), 1);
    EXPECT_TRUE(Ended(a));
    for (int fd : {reached[0], reached[1], go[0], go[1]}) close(fd);

    std::vector<std::string> messages;
    for (const std::string& line : ReadLines(CallLogPath())) messages.push_back(line.substr(line.find(']') + 1));
    std::sort(messages.begin(), messages.end());
    EXPECT_EQ(messages, (std::vector<std::string>{"A's line", "A's next line", "B's line", "B's next line"}));
  }
}

// On a file system that cannot rename without replacing (NFS, ecryptfs
// answer EINVAL), a missing data folder and `Log` are made and the lines
// kept; a process killed between the link that gives the log its name and
// the removal of its other name leaves every later line taken, another
// user's and its own user's next process's.
TEST(CallLog, WithoutARenameThatKeepsANameFreeTheLogIsMadeAndAKilledMakerCostsNoLaterLine) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to run as two users of a group";
  TempWorld w;
  const fs::path data = w.dataFolder();
  fs::remove(data);
  for (fs::path at = data.parent_path().parent_path(); at != w.dir().parent_path(); at = at.parent_path())
    ASSERT_EQ(chmod(at.c_str(), 0755), 0);
  ASSERT_EQ(chown(data.parent_path().c_str(), 0, kCounterGroup), 0);
  ASSERT_EQ(chmod(data.parent_path().c_str(), 0775), 0);
  platform::SetNoReplaceRenameRefusedForTesting(true);
  const pid_t killed = StartAs(kUserA, [] {
    platform::SetBetweenLinkAndUnlinkForTesting([] { _exit(7); });
    InitLog();
  });
  int status = 0;
  ASSERT_EQ(waitpid(killed, &status, 0), killed);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 7);
  struct stat st {};
  ASSERT_EQ(lstat(CallLogPath().c_str(), &st), 0);
  ASSERT_EQ(st.st_nlink, 2u);
  EXPECT_TRUE(Ended(StartAs(kUserB, [] {
    InitLog();
    LogError("B's line");
  })));
  EXPECT_TRUE(Ended(StartAs(kUserA, [] {
    InitLog();
    LogError("A's line");
  })));
  platform::SetNoReplaceRenameRefusedForTesting(false);

  std::vector<std::string> messages;
  for (const std::string& line : ReadLines(CallLogPath())) messages.push_back(line.substr(line.find(']') + 1));
  EXPECT_EQ(messages, (std::vector<std::string>{"B's line", "A's line"}));
  ASSERT_EQ(lstat(CallLogPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_nlink, 1u);
  for (const fs::path& folder : {data, data / "Log"}) {
    ASSERT_EQ(lstat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0775u) << folder;
    EXPECT_EQ(st.st_gid, kCounterGroup) << folder;
  }
}

namespace {

// The call log's bound, and the log laid with `size` bytes.
constexpr std::uintmax_t kFull = 10 * 1024 * 1024;
fs::path LogOfSize(std::uintmax_t size) {
  const fs::path log = CallLogPath();
  fs::create_directories(log.parent_path());
  std::ofstream(log).close();
  fs::resize_file(log, size);
  return log;
}

}  // namespace

// Two processes find the log full at once: while the first, holding the
// roll-over's lock, has found the full file at the log's name and is about
// to move the names, the second comes. The second writes its line to the
// full file and rolls nothing over; the first rolls the log over once.
TEST(CallLog, TwoProcessesFindingTheLogFullAtOnceRollItOverOnce) {
  TempWorld w;
  const fs::path log = LogOfSize(kFull - 1);
  const std::string path = log.string();
  std::ofstream(log, std::ios::app | std::ios::binary) << '\n';
  int reached[2], go[2];
  ASSERT_EQ(pipe(reached), 0);
  ASSERT_EQ(pipe(go), 0);
  const pid_t first = fork();
  if (first == 0) {
    SetWhileRollingOverForTesting([&] {
      char byte = 0;
      if (write(reached[1], "r", 1) != 1 || read(go[0], &byte, 1) != 1) _exit(2);
    });
    InitLog();
    LogError("the first's line");
    _exit(0);
  }
  char byte = 0;
  ASSERT_EQ(read(reached[0], &byte, 1), 1);
  const pid_t second = fork();
  if (second == 0) {
    InitLog();
    LogError("the second's line");
    _exit(0);
  }
  EXPECT_TRUE(Ended(second));
  ASSERT_EQ(write(go[1], "g", 1), 1);
  EXPECT_TRUE(Ended(first));
  for (int fd : {reached[0], reached[1], go[0], go[1]}) close(fd);

  EXPECT_FALSE(fs::exists(path + ".2")) << "rolled over twice";
  ASSERT_TRUE(fs::exists(path + ".1"));
  const auto backup = ReadLines(path + ".1");
  ASSERT_FALSE(backup.empty());
  ExpectEntry(backup.back(), "ERROR", "the second's line");
  const auto lines = ReadLines(path);
  ASSERT_EQ(lines.size(), 1u);
  ExpectEntry(lines[0], "ERROR", "the first's line");
}

// Another process's lines fill the log between two looks of this one: the
// next line of this one still finds the log full, and rolls it over first.
TEST(CallLog, AnotherProcesssLinesCountTowardsTheBoundAtOnce) {
  TempWorld w;
  const fs::path log = LogOfSize(kFull - 100);
  const std::string path = log.string();
  InitLog();
  LogError("under the bound");
  ASSERT_FALSE(fs::exists(path + ".1"));
  // The other process's line: past the bound.
  std::ofstream(log, std::ios::app | std::ios::binary) << std::string(200, 'o') << '\n';
  LogError("past the bound");
  ASSERT_TRUE(fs::exists(path + ".1")) << "the full log was not rolled over";
  EXPECT_LE(fs::file_size(path + ".1"), kFull + 200);
  const auto lines = ReadLines(path);
  ASSERT_EQ(lines.size(), 1u);
  ExpectEntry(lines[0], "ERROR", "past the bound");
}

// A user outside the counter's group, who may write nothing of its, holds
// an flock of `Log` (as any reader of it can) and every lock it can take
// of the roll-over's lock file: a full log is still rolled over at once.
TEST(CallLog, ALockHeldByAUserWhoMayOnlyReadHoldsNoRollOverBack) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to hold the locks as another user";
  TempWorld w;
  const fs::path log = CallLogPath();
  const std::string path = log.string();
  for (fs::path at = w.dataFolder(); at != w.dir().parent_path(); at = at.parent_path())
    ASSERT_EQ(chmod(at.c_str(), 0755), 0);
  InitLog();
  LogError("first");
  // Made at a roll-over: one that found nothing full makes it.
  const fs::path lockFile = log.parent_path() / "LCMedicareComLog.lock";
  {
    std::ofstream(log, std::ios::app).close();
    fs::resize_file(log, 10 * 1024 * 1024);
    LogError("rolls over");
    ASSERT_TRUE(fs::exists(path + ".1"));
    fs::remove(path + ".1");
  }
  platform::testing::OutsiderHoldingLocks outsider(65534, {log.parent_path(), lockFile});
  ASSERT_TRUE(outsider.holding());
  ASSERT_TRUE(outsider.held(0).flocked) << "the outsider holds no flock of Log";
  fs::resize_file(log, 10 * 1024 * 1024);
  LogError("after the full log");
  EXPECT_TRUE(outsider.Release());
  EXPECT_TRUE(fs::exists(path + ".1")) << "the full log was not rolled over";
  const auto lines = ReadLines(path);
  ASSERT_EQ(lines.size(), 1u);
  ExpectEntry(lines[0], "ERROR", "after the full log");
}

// On a file system that cannot rename without replacing, a process making
// `Log` and the call log in it is killed at each moment of its make in
// turn: `Log`'s name leads to nothing or to the folder whole and shared,
// and another user's next line lands there.
TEST(CallLog, WithoutARenameThatKeepsANameFreeAMakerKilledAtAnyMomentCostsNoOtherUsersLine) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to run as two users of a group";
  struct Case {
    const char* name;
    uid_t dataOwner;
    gid_t dataGroup;
    mode_t dataMode;
    uid_t killed;
    uid_t writer;
    mode_t logMode;
  };
  const std::vector<Case> cases = {
      {"root killed in the group's folder", 0, kCounterGroup, 0775, 0, kUserB, 0775},
      {"a member killed in the group's folder", 0, kCounterGroup, 0775, kUserA, kUserB, 0775},
      {"root killed in the owner's folder", kUserA, kUserA, 0755, 0, kUserA, 0755},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int moments = 0;
    for (int killAt = 1;; ++killAt) {
      SCOPED_TRACE(killAt);
      ASSERT_LT(killAt, 30) << "the make was never done";
      TempWorld w;
      const fs::path data = w.dataFolder();
      for (fs::path at = data.parent_path(); at != w.dir().parent_path(); at = at.parent_path())
        ASSERT_EQ(chmod(at.c_str(), 0755), 0);
      ASSERT_EQ(chown(data.c_str(), c.dataOwner, c.dataGroup), 0);
      ASSERT_EQ(chmod(data.c_str(), c.dataMode), 0);
      const pid_t maker = StartAs(c.killed, [killAt] {
        static int moment = 0;
        static int at = 0;
        at = killAt;
        const auto step = [] {
          if (++moment == at) _exit(7);
        };
        platform::SetNoReplaceRenameRefusedForTesting(true);
        platform::SetBeforeShareForTesting([step](const std::string&) { step(); });
        platform::SetBetweenLinkAndUnlinkForTesting(step);
        InitLog();
        LogError("the maker's line");
      });
      int status = 0;
      ASSERT_EQ(waitpid(maker, &status, 0), maker);
      ASSERT_TRUE(WIFEXITED(status));
      const bool killed = WEXITSTATUS(status) == 7;
      ASSERT_TRUE(killed || WEXITSTATUS(status) == 0) << WEXITSTATUS(status);
      EXPECT_TRUE(Ended(StartAs(c.writer, [] {
        platform::SetNoReplaceRenameRefusedForTesting(true);
        InitLog();
        LogError("the writer's line");
      })));
      std::vector<std::string> messages;
      for (const std::string& line : ReadLines(CallLogPath())) messages.push_back(line.substr(line.find(']') + 1));
      EXPECT_NE(std::find(messages.begin(), messages.end(), "the writer's line"), messages.end())
          << ::testing::PrintToString(messages);
      struct stat st {};
      ASSERT_EQ(lstat((data / "Log").c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, c.logMode) << std::oct << (st.st_mode & 07777);
      EXPECT_EQ(st.st_gid, c.dataGroup);
      if (!killed) break;
      moments = killAt;
    }
    // `Log` aside, shared, its marker shared, at its name; the log aside,
    // shared, linked.
    EXPECT_GE(moments, 7);
  }
}

// At a roll-over the full file is moved away before any backup is removed
// or moved: the other writers go on with a new file at once, however long
// the oldest backup takes to remove. Each backup moves one up, and the
// oldest goes.
TEST(CallLog, ARollOverMovesTheFullFileAwayFirst) {
  TempWorld w;
  const fs::path log = LogOfSize(kFull);
  const std::string path = log.string();
  for (int i = 1; i <= 13; ++i) std::ofstream(path + "." + std::to_string(i)) << "backup " << i << "\n";
  const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, log.parent_path().c_str(), IN_MOVED_FROM | IN_DELETE), 0);
  InitLog();
  LogError("after the roll-over");
  std::vector<std::string> changed;
  alignas(struct inotify_event) char events[64 * 1024];
  for (ssize_t n; (n = read(watch, events, sizeof events)) > 0;) {
    for (char* at = events; at < events + n;) {
      const auto* event = reinterpret_cast<const struct inotify_event*>(at);
      const std::string name = event->len ? event->name : "";
      if (name.rfind("LCMedicareComLog.log", 0) == 0)
        changed.push_back(std::string(event->mask & IN_DELETE ? "removed " : "moved ") + name);
      at += sizeof(struct inotify_event) + event->len;
    }
  }
  close(watch);
  ASSERT_FALSE(changed.empty());
  EXPECT_EQ(changed.front(), "moved LCMedicareComLog.log") << ::testing::PrintToString(changed);
  EXPECT_EQ(fs::file_size(path + ".1"), kFull);
  for (int i = 2; i <= 13; ++i)
    EXPECT_EQ(ReadLines(path + "." + std::to_string(i)), std::vector<std::string>{"backup " + std::to_string(i - 1)});
  EXPECT_FALSE(fs::exists(path + ".0"));
  EXPECT_FALSE(fs::exists(path + ".14"));
  const auto lines = ReadLines(path);
  ASSERT_EQ(lines.size(), 1u);
  ExpectEntry(lines[0], "ERROR", "after the roll-over");
}

// A roll-over cut short (its process killed) once it had moved the full
// file away left that file beside the backups: the next roll-over puts it
// among them before it moves the next full file away, and no file is lost.
TEST(CallLog, ARollOverCutShortIsFinishedByTheNext) {
  TempWorld w;
  const fs::path log = LogOfSize(kFull);
  const std::string path = log.string();
  std::ofstream(path + ".0") << "cut short\n";
  std::ofstream(path + ".1") << "backup 1\n";
  InitLog();
  LogError("after the roll-over");
  EXPECT_FALSE(fs::exists(path + ".0"));
  EXPECT_EQ(fs::file_size(path + ".1"), kFull);
  EXPECT_EQ(ReadLines(path + ".2"), std::vector<std::string>{"cut short"});
  EXPECT_EQ(ReadLines(path + ".3"), std::vector<std::string>{"backup 1"});
  const auto lines = ReadLines(path);
  ASSERT_EQ(lines.size(), 1u);
  ExpectEntry(lines[0], "ERROR", "after the roll-over");
}
