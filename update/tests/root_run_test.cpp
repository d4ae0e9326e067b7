// An update or a repair run by root on an installation that another user
// may write (the registry store, its folder, InstallDir): the upgrader does
// it with that user's rights, or nothing where more than one user may; a
// HIS of root's leaves it to that user, saying so; the probe of a library
// loads the very file whose writers it counted.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <functional>
#include <future>
#include <thread>

#include "platform/registry.h"
#include "platform/testing/other_users.h"
#include "platform/testing/run_program.h"
#include "platform/testing/terminal_session.h"
#include "support/call_log.h"
#include "update/library_registration.h"
#include "update/tests/cut_off_site.h"
#include "update/update_errors.h"
#include "update/update_texts.h"

namespace update {
namespace {

namespace fs = std::filesystem;
using namespace testing;

// The installation's user, with an account (nobody), and a user without one.
constexpr uid_t kUser = 65534;
constexpr uid_t kUserWithoutAccount = 4242;
// A group without an entry: anyone may be in it.
constexpr gid_t kGroupWithoutEntry = 4343;

// The site's whole world (the store and its folder, InstallDir, the system
// folder) given to `user`, as the README lays a counter whose updates run
// as the HIS's user; its folder reachable by that user.
void HandTheSiteTo(const CutOffSite& site, uid_t user) {
  fs::permissions(site.w.dir().parent_path(), fs::perms(0755));
  ASSERT_NO_FATAL_FAILURE(HandTo(site.w.dir(), user));
}

// A folder the installation's user may write what it says into.
fs::path SaidFolder(const CutOffSite& site) {
  const fs::path said = site.w.dir() / "said";
  fs::create_directories(said);
  fs::permissions(said, fs::perms(0777));
  return said;
}

// The lines of the file the test component writes at each registration
// ("<effective user> <library>") that name `user`.
std::vector<std::string> RegisteredAs(const fs::path& file, const std::string& user) {
  std::vector<std::string> lines;
  std::istringstream in(ReadText(file));
  for (std::string line; std::getline(in, line);)
    if (line.rfind(user + " ", 0) == 0) lines.push_back(line);
  return lines;
}

std::string Names(const fs::path& folder) {
  std::ostringstream s;
  for (const std::string& name : UpdateWorld::Files(folder)) {
    struct stat st {};
    lstat((folder / name).c_str(), &st);
    s << name << " " << st.st_uid << " " << Md5Hex(folder / name) << "\n";
  }
  return s.str();
}

class UpdateRunByRoot : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
  }
};

// Root's upgrader installs a release into an installation the HIS's user
// writes: the release's step runs, and its component is loaded to be
// registered, with that user's rights; nothing as root.
TEST_F(UpdateRunByRoot, TheUpgraderRunsTheStepsAndLoadsTheLibrariesAsTheInstallationsUser) {
  CutOffSite site("id -u >\"$TUVAK_TEST_STEP_SAID\"\n");
  ASSERT_NO_FATAL_FAILURE(HandTheSiteTo(site, kUser));
  const fs::path said = SaidFolder(site);
  platform::testing::ScopedEnv step("TUVAK_TEST_STEP_SAID", (said / "step").string());
  platform::testing::ScopedEnv as("TUVAK_TEST_REGISTERED_AS", (said / "as").string());
  const UpgraderRun run = Upgrader({"--update"});
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(ReadText(said / "step"), std::to_string(kUser) + "\n");
  EXPECT_FALSE(RegisteredAs(said / "as", std::to_string(kUser)).empty()) << ReadText(said / "as");
  EXPECT_TRUE(RegisteredAs(said / "as", "0").empty()) << ReadText(said / "as");
}

// A run the HIS's user left cut off, and the system folder root's (with
// the file the run placed there, and the one it kept aside): root's
// upgrader settles it with that user's rights, which remove nothing of
// root's there.
TEST_F(UpdateRunByRoot, TheUpgraderRemovesNothingOfRootsThatTheInstallationsUserCannot) {
  CutOffSite site;
  ASSERT_NO_FATAL_FAILURE(HandTheSiteTo(site, kUser));
  ASSERT_NO_FATAL_FAILURE(CutOffAt("programs-ran"));
  ASSERT_NO_FATAL_FAILURE(HandTo(site.w.system(), 0));
  fs::permissions(site.w.system(), fs::perms(0755));
  const std::string roots = Names(site.w.system());
  site.w.service().Stop();
  const UpgraderRun run = Upgrader({"--update"});
  EXPECT_NE(run.status, 0) << run.output;
  EXPECT_EQ(Names(site.w.system()), roots) << run.output;
}

// The version before the run lies in a folder of root's that a link of
// the HIS's user's (in its InstallDir) leads to; while root's upgrader
// settles a cut-off run, the link is turned to that user's own folder
// between the probe's look at the library and its load: no library is
// loaded as root.
TEST_F(UpdateRunByRoot, TheUpgraderLoadsNoLibraryAsRootWhenAVersionLinkIsTurnedAtItsProbe) {
  CutOffSite site;
  const fs::path roots = site.w.dir().parent_path() / "root-version", users = site.w.dir() / "user-version";
  fs::rename(site.w.install() / UpdateWorld::kInstalled, roots);
  fs::create_directory_symlink(roots, site.w.install() / UpdateWorld::kInstalled);
  fs::create_directories(users);
  fs::copy_file(TUVAK_TEST_COMPONENT, users / "libTuvakRx.so");
  site.RegisterInstalled(site.w.install().string());
  ASSERT_NO_FATAL_FAILURE(HandTheSiteTo(site, kUser));
  ASSERT_NO_FATAL_FAILURE(CutOffAt("programs-ran"));
  const fs::path said = SaidFolder(site);
  site.w.service().Stop();
  std::future<UpgraderRun> running;
  {
    platform::testing::ScopedEnv hold("TUVAK_UPDATE_HOLD", "registration-checked:" + said.string());
    platform::testing::ScopedEnv as("TUVAK_TEST_REGISTERED_AS", (said / "as").string());
    running = std::async(std::launch::async, [] { return Upgrader({"--update"}); });
    // The upgrader waits at the moment (or has ended without it).
    while (!fs::exists(said / "held") && running.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
    }
  }
  const bool held = fs::exists(said / "held");
  const fs::path link = site.w.install() / UpdateWorld::kInstalled;
  fs::remove(link);
  fs::create_directory_symlink(users, link);
  ASSERT_EQ(lchown(link.c_str(), kUser, kUser), 0);
  WriteText(said / "go", "");
  const UpgraderRun run = running.get();
  EXPECT_TRUE(held) << "the probe was not held: " << run.output;
  EXPECT_TRUE(RegisteredAs(said / "as", "0").empty()) << ReadText(said / "as");
  EXPECT_EQ(ReadText(said / "as").find(users.string()), std::string::npos) << ReadText(said / "as");
}

// More than one user may write what root's upgrader would act on: it does
// nothing, and says who may write and what to do.
TEST_F(UpdateRunByRoot, TheUpgraderDoesNothingWhereSeveralUsersMayWriteAndSaysWho) {
  const struct {
    const char* what;
    uid_t storeFolder;   // the owner of the store and its folder
    uid_t installRoot;   // the owner of InstallDir and what it holds
    bool groupWritable;  // InstallDir's group (one without an entry) may write it
    std::vector<std::string> named;
  } cases[] = {
      {"the store one user's, InstallDir another's", kUserWithoutAccount, kUser, false,
       {A(u8"用户(4242)可写入:"), A(u8"用户nobody(65534)可写入:")}},
      {"InstallDir its group's", 0, 0, true, {A(u8"组(4343)的成员可写入:")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CutOffSite site;
    const std::string before = site.Installation();
    fs::permissions(site.w.dir().parent_path(), fs::perms(0755));
    ASSERT_EQ(lchown(site.w.dir().c_str(), c.storeFolder, c.storeFolder), 0);
    ASSERT_EQ(lchown((site.w.dir() / "registry.json").c_str(), c.storeFolder, c.storeFolder), 0);
    ASSERT_NO_FATAL_FAILURE(HandTo(site.w.install(), c.installRoot));
    if (c.groupWritable) {
      ASSERT_EQ(lchown(site.w.install().c_str(), c.installRoot, kGroupWithoutEntry), 0);
      fs::permissions(site.w.install(), fs::perms::group_write, fs::perm_options::add);
    }
    const UpgraderRun run = Upgrader({"--update"});
    EXPECT_EQ(run.status, 2) << run.output;
    const std::string output = platform::Utf8ToAnsi(run.output);
    EXPECT_NE(output.find(Ansi(texts::kSeveralWriters)), std::string::npos) << run.output;
    for (const std::string& named : c.named) EXPECT_NE(output.find(named), std::string::npos) << run.output;
    EXPECT_EQ(site.Installation(), before);
  }
}

// A HIS run by root meets a run that the installation's user left cut off:
// its Open's repair changes nothing and says what to do; doing it (root's
// upgrader, which takes that user's rights) settles the run. Without a
// cut-off run there is nothing to refuse.
TEST_F(UpdateRunByRoot, AHisOfRootsLeavesACutOffRunInAnotherUsersInstallationToThatUser) {
  CutOffSite site;
  const std::string before = site.Installation();
  ASSERT_NO_FATAL_FAILURE(HandTheSiteTo(site, kUser));
  std::string said;
  EXPECT_EQ(RepairSaying(said), 0) << said;
  ASSERT_NO_FATAL_FAILURE(CutOffAt("programs-ran"));
  const std::string cutOff = site.Installation();
  EXPECT_EQ(RepairSaying(said), -1);
  EXPECT_EQ(said.rfind(Ansi(texts::kOthersInstallation), 0), 0u) << said;
  EXPECT_NE(said.find(A(u8"用户nobody(65534)可写入:") + site.w.dir().string()), std::string::npos) << said;
  EXPECT_EQ(site.Installation(), cutOff);
  site.w.service().Stop();
  const UpgraderRun run = Upgrader({"--update"});
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(site.Installation(), before);
}

// Run by root in a root's installation, the repair of a cut-off run finds
// a file beside each version's component that its group may write: no
// library is run, and the refusal says why, who may write, and what to do.
TEST_F(UpdateRunByRoot, ARepairByRootSaysWhyALibraryOthersMayWriteIsNotRun) {
  CutOffSite site;
  ASSERT_NO_FATAL_FAILURE(CutOffAt("programs-ran"));
  const fs::path installedKit = site.w.install() / UpdateWorld::kInstalled / "a.dat";
  for (const fs::path& file : {installedKit, site.w.install() / UpdateWorld::kRelease / "libKit.so"}) {
    ASSERT_EQ(lchown(file.c_str(), 0, kGroupWithoutEntry), 0);
    fs::permissions(file, fs::perms::group_write, fs::perm_options::add);
  }
  const std::string cutOff = site.Installation();
  std::string said;
  EXPECT_EQ(RepairSaying(said), -1);
  EXPECT_EQ(said.rfind(Ansi(texts::kNotOneVersion), 0), 0u) << said;
  EXPECT_NE(said.find(Ansi(texts::kNotRegistrable) + (site.w.install() / UpdateWorld::kInstalled).string() +
                      "/libTuvakRx.so" + Ansi(texts::kNotRunForWriters)),
            std::string::npos)
      << said;
  EXPECT_NE(said.find(A(u8"组(4343)的成员可写入:") + fs::canonical(installedKit).string()), std::string::npos)
      << said;
  EXPECT_EQ(site.Installation(), cutOff);
}

// The run held at `point` (TUVAK_UPDATE_HOLD, in `said`) while `meanwhile`
// acts; the run's end, and whether it was held there.
UpgraderRun HeldAt(const std::string& point, const fs::path& said, const std::function<void()>& meanwhile,
                   bool& held) {
  std::future<UpgraderRun> running;
  {
    platform::testing::ScopedEnv hold("TUVAK_UPDATE_HOLD", point + ":" + said.string());
    running = std::async(std::launch::async, [] { return Upgrader({"--update"}); });
    // The upgrader waits at the moment (or has ended without it).
    while (!fs::exists(said / "held") && running.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
    }
  }
  held = fs::exists(said / "held");
  if (held) meanwhile();
  WriteText(said / "go", "");
  return running.get();
}

// `file` replaced by a file of `owner`'s with `bytes` (executable), as its
// owner renames a file of its own over it.
void ReplaceWith(const fs::path& file, const std::string& bytes, uid_t owner) {
  const fs::path laid = file.parent_path() / ".laid";
  WriteText(laid, bytes);
  fs::permissions(laid, fs::perms(0755));
  ASSERT_EQ(lchown(laid.c_str(), owner, owner), 0);
  fs::rename(laid, file);
}

// A root's installation (its store and InstallDir root's) in which a
// folder the run uses, or InstallDir itself, is another user's (an update
// run as that user left it so): root's upgrader runs and loads nothing of
// that user's as root, not even what the user lays over what the run
// placed, and installs nothing; it says that the store is root's and who
// may write the installation.
TEST_F(UpdateRunByRoot, NothingOfAnotherUsersFolderInARootsInstallationRunsOrLoadsAsRoot) {
  const struct {
    const char* what;
    std::string folder;  // below InstallDir ("": InstallDir itself), the user's
  } cases[] = {
      {"the upgrade folder", "Upgrade"},
      {"an empty folder of the next version", UpdateWorld::kRelease},
      {"InstallDir", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CutOffSite site("id -u >\"$TUVAK_TEST_STEP_SAID\"\n");
    fs::permissions(site.w.dir().parent_path(), fs::perms(0755));
    fs::permissions(site.w.dir(), fs::perms(0755));
    const fs::path said = SaidFolder(site), users = c.folder.empty() ? site.w.install() : site.w.install() / c.folder;
    fs::create_directories(users);
    ASSERT_NO_FATAL_FAILURE(HandTo(users, kUser));
    for (const char* file : {"step", "as", "swapped"}) {
      WriteText(said / file, "");
      fs::permissions(said / file, fs::perms(0666));
    }
    const std::string before = site.Installation();
    platform::testing::ScopedEnv step("TUVAK_TEST_STEP_SAID", (said / "step").string());
    platform::testing::ScopedEnv as("TUVAK_TEST_REGISTERED_AS", (said / "as").string());
    const fs::path library = site.w.install() / UpdateWorld::kRelease / "libTuvakRx.so";
    bool held = false;
    const UpgraderRun run = HeldAt("moved-to-system", said, [&] {
      // Every file is in place: the user lays its own over what it may.
      ReplaceWith(site.w.install() / "Upgrade/setup.sh", "#!/bin/sh\nid -u >" + (said / "swapped").string() + "\n",
                  kUser);
      ReplaceWith(library, ReadText(TUVAK_TEST_COMPONENT) + "\n# the user's\n", kUser);
    }, held);
    EXPECT_FALSE(held) << run.output;
    EXPECT_EQ(run.status, 2) << run.output;
    const std::string output = platform::Utf8ToAnsi(run.output);
    EXPECT_NE(output.find(Ansi(texts::kStoreRootsInstallationUsers) + "\r\n" + A(u8"用户nobody(65534)可写入:") +
                          users.string()),
              std::string::npos)
        << run.output;
    EXPECT_EQ(ReadText(said / "step") + ReadText(said / "swapped"), "");
    EXPECT_TRUE(RegisteredAs(said / "as", "0").empty()) << ReadText(said / "as");
    EXPECT_EQ(site.Installation(), before);
  }
}

// A root's installation, root's alone: what the run placed is what it
// runs and loads. A step or a component laid over the one placed (at a
// hold point, after every file is in place) is neither run nor loaded, and
// the run is taken back.
TEST_F(UpdateRunByRoot, AStepOrAComponentLaidOverTheOnePlacedIsNeitherRunNorLoaded) {
  const struct {
    const char* what;
    std::string file;  // below InstallDir
    std::string bytes;
  } cases[] = {
      {"the step", "Upgrade/setup.sh", "#!/bin/sh\necho laid >\"$TUVAK_TEST_STEP_SAID\"\n"},
      {"the component", std::string(UpdateWorld::kRelease) + "/libTuvakRx.so",
       ReadText(TUVAK_TEST_COMPONENT) + "\n# laid over it\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CutOffSite site;
    const fs::path said = SaidFolder(site);
    const std::string before = site.Installation();
    platform::testing::ScopedEnv step("TUVAK_TEST_STEP_SAID", (said / "step").string());
    platform::testing::ScopedEnv as("TUVAK_TEST_REGISTERED_AS", (said / "as").string());
    bool held = false;
    const UpgraderRun run =
        HeldAt("moved-to-system", said, [&] { ReplaceWith(site.w.install() / c.file, c.bytes, 0); }, held);
    EXPECT_TRUE(held) << run.output;
    EXPECT_EQ(run.status, 2) << run.output;
    EXPECT_FALSE(fs::exists(said / "step")) << ReadText(said / "step");
    EXPECT_EQ(ReadText(said / "as").find(UpdateWorld::kRelease), std::string::npos) << ReadText(said / "as");
    EXPECT_EQ(site.Installation(), before);
  }
}

// Root's upgrader, run from a folder of root's alone with root's sockets
// and secrets in its environment, takes the installation's user's rights
// (the README's layout): the release's step starts in that user's folder
// ("/" where it has none to enter) with that user's environment, and none
// of root's.
TEST_F(UpdateRunByRoot, TheStepStartsInTheUsersFolderWithAnEnvironmentOfItsOwn) {
  CutOffSite site("pwd >\"$TUVAK_TEST_STEP_SAID.folder\"\nenv >\"$TUVAK_TEST_STEP_SAID.environment\"\n");
  ASSERT_NO_FATAL_FAILURE(HandTheSiteTo(site, kUser));
  const fs::path said = SaidFolder(site), roots = site.w.dir().parent_path() / "roots-own";
  fs::create_directories(roots);
  fs::permissions(roots, fs::perms(0700));
  WriteText(roots / "secret.txt", "root's");
  platform::testing::ScopedEnv step("TUVAK_TEST_STEP_SAID", (said / "step").string());
  platform::testing::ScopedEnv agent("SSH_AUTH_SOCK", (roots / "agent").string());
  platform::testing::ScopedEnv cookie("XAUTHORITY", (roots / ".Xauthority").string());
  platform::testing::ScopedEnv rootsSecret("DB_PASSWORD", "root's");
  EXPECT_EQ(RunProgram({"/bin/sh", "-c", "cd \"$0\" && exec env -u DISPLAY -u WAYLAND_DISPLAY \"$1\" --update",
                        roots.string(), (fs::path(TUVAK_BINARY_DIR) / "bin/TuvakUpgrader").string()}),
            0);
  EXPECT_EQ(ReadText(said / "step.folder"), "/\n");
  const std::string environment = "\n" + ReadText(said / "step.environment");
  for (const char* gone : {"\nSSH_AUTH_SOCK=", "\nXAUTHORITY=", "\nDB_PASSWORD=", "\nTMPDIR="})
    EXPECT_EQ(environment.find(gone), std::string::npos) << gone << environment;
  const std::string registry = "\nTUVAK_REGISTRY=" + (site.w.dir() / "registry.json").string() + "\n";
  for (const std::string& kept : {std::string("\nHOME=/nonexistent\n"), std::string("\nUSER=nobody\n"), registry,
                                  std::string("\nPATH=")})
    EXPECT_NE(environment.find(kept), std::string::npos) << kept << environment;
}

// Root's upgrader with groups of root's besides its own takes the
// installation's user's rights with that user's groups alone: the step
// runs with none of root's.
TEST_F(UpdateRunByRoot, TheUpgraderKeepsNoneOfRootsGroups) {
  CutOffSite site("id -G >\"$TUVAK_TEST_STEP_SAID\"\n");
  ASSERT_NO_FATAL_FAILURE(HandTheSiteTo(site, kUser));
  const fs::path said = SaidFolder(site);
  platform::testing::ScopedEnv step("TUVAK_TEST_STEP_SAID", (said / "step").string());
  EXPECT_EQ(RunProgram({"/usr/bin/setpriv", "--groups=0,4747", "--", "/usr/bin/env", "-u", "DISPLAY", "-u",
                        "WAYLAND_DISPLAY", (fs::path(TUVAK_BINARY_DIR) / "bin/TuvakUpgrader").string(), "--update"}),
            0);
  EXPECT_EQ(ReadText(said / "step"), "65534\n");
}

// Root, in an interactive shell, updates an installation the HIS's user
// writes, whose new component pushes a line into its terminal, or reads
// what is typed there, as it loads: run by root's own upgrader, as the
// README says to update it, nothing of it reaches root's terminal (what
// root typed is left to root's shell, and nothing is pushed into it).
TEST_F(UpdateRunByRoot, TheNewComponentReachesNothingOfRootsTerminal) {
  const std::string upgrader = (fs::path(TUVAK_BINARY_DIR) / "bin/TuvakUpgrader").string();
  const std::vector<std::string> withoutDisplay = {"/usr/bin/env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY"};
  const struct {
    const char* what;
    std::vector<std::string> command;
    const char* behaviour;  // the component's, as it loads
    const char* typed;      // typed into root's terminal before the command
  } cases[] = {
      {"root's upgrader, a component that pushes", {upgrader, "--update"}, "TUVAK_TEST_LOAD_PUSHES", "typed\n"},
      {"root's upgrader, a component that reads", {upgrader, "--update"}, "TUVAK_TEST_LOAD_READS", "typed\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CutOffSite site;
    ASSERT_NO_FATAL_FAILURE(HandTheSiteTo(site, kUser));
    const fs::path said = SaidFolder(site);
    platform::testing::ScopedEnv behaviour(c.behaviour, (said / "read").string());
    std::vector<std::string> command = withoutDisplay;
    command.insert(command.end(), c.command.begin(), c.command.end());
    const platform::testing::TerminalSession session =
        platform::testing::RunInTerminal([&] { return RunProgram(command); }, c.typed);
    ASSERT_TRUE(session.ran) << session.shown;
    EXPECT_EQ(session.bodyStatus, 0) << session.shown;
    EXPECT_EQ(session.lines, c.typed) << session.shown;
    EXPECT_FALSE(fs::exists(said / "read")) << ReadText(said / "read");
  }
}

// The last line of `output` (without its line break).
std::string LastLine(const std::string& output) {
  std::string text = output;
  while (!text.empty() && text.back() == '\n') text.pop_back();
  const std::size_t at = text.rfind('\n');
  return at == std::string::npos ? text : text.substr(at + 1);
}

// The installation's user writes what its upgrader prints (the installed
// version, in the store that user writes, shown in the refusal): clearing
// root's screen, setting its window's title, hiding what follows. Root's
// upgrader shows it escaped, and its own word on the run comes last.
TEST_F(UpdateRunByRoot, WhatTheUsersRunPrintsIsShownEscapedAndRootsOwnOutcomeLast) {
  CutOffSite site;
  SetPharmecy("SystemVar", "\x1b[2J\x1b]0;t\x07\x1b[8m");
  ASSERT_NO_FATAL_FAILURE(HandTheSiteTo(site, kUser));
  const UpgraderRun run = Upgrader({"--update"});
  EXPECT_EQ(run.status, 2) << run.output;
  for (const char acting : {'\x1b', '\x07', '\r'})
    EXPECT_EQ(run.output.find(acting), std::string::npos) << int(acting) << run.output;
  EXPECT_NE(run.output.find("\\x1b[2J\\x1b]0;t\\x07\\x1b[8m"), std::string::npos) << run.output;
  EXPECT_EQ(LastLine(run.output),
            u8"root的升级程序：以用户65534身份运行的系统升级已结束：更新失败，原有版本无变化")
      << run.output;
}

// The run of the installation's user's process ended by a signal (its user
// may send it one, or it crashes): root's call log says so, and root's
// process fails, saying so last, rather than dying of it.
TEST_F(UpdateRunByRoot, ARunEndedByASignalIsSaidInRootsCallLogAndRootsProcessFails) {
  for (const int signal : {SIGKILL, SIGSEGV}) {
    SCOPED_TRACE(signal);
    CutOffSite site;
    ASSERT_NO_FATAL_FAILURE(HandTheSiteTo(site, kUser));
    platform::testing::ScopedEnv cut("TUVAK_UPDATE_CUT_OFF", "file-placed");
    platform::testing::ScopedEnv how("TUVAK_UPDATE_CUT_OFF_SIGNAL", std::to_string(signal));
    const UpgraderRun run = Upgrader({"--update"});
    EXPECT_EQ(run.status, 4) << run.output;
    const std::string said = u8"TuvakUpgrader 65534 : 被信号终止:" + std::to_string(signal);
    EXPECT_EQ(LastLine(run.output), said) << run.output;
    const std::string log = ReadText(CallLogPath());
    const std::size_t at = log.find(said);
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_NE(log.rfind(" ERROR ", at), std::string::npos) << log;
  }
}

// The release's step of the installation's user's run leaves a process in
// a session of its own: it is gone once root's upgrader has ended.
TEST_F(UpdateRunByRoot, WhatTheUsersRunLeavesRunningIsEndedWithIt) {
  CutOffSite site("setsid sleep 300 </dev/null >/dev/null 2>&1 &\necho $! >\"$TUVAK_TEST_STEP_SAID\"\n");
  ASSERT_NO_FATAL_FAILURE(HandTheSiteTo(site, kUser));
  const fs::path said = SaidFolder(site);
  platform::testing::ScopedEnv step("TUVAK_TEST_STEP_SAID", (said / "left").string());
  const UpgraderRun run = Upgrader({"--update"});
  EXPECT_EQ(run.status, 0) << run.output;
  pid_t left = 0;
  std::ifstream(said / "left") >> left;
  ASSERT_GT(left, 0);
  EXPECT_FALSE(platform::testing::ProcessRuns(left));
  if (platform::testing::ProcessRuns(left)) ::kill(left, SIGKILL);
}

// Run by root, the probe of a library is held between its look at the
// library (who could have written it) and its load, while the link on the
// way is turned to another user's library: the library loaded is the one
// looked at, with the rights it was judged by.
TEST_F(UpdateRunByRoot, TheProbeLoadsTheLibraryWhoseWritersItCounted) {
  const struct {
    const char* what;
    uid_t linkFolderOwner;  // the owner of the folder that holds the link, and of the link
    const char* ranAs;
  } cases[] = {
      {"a link of root's", 0, "0"},
      {"a link of the user's, in its folder", kUser, "65534"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    platform::testing::TempWorld world;
    platform::testing::NoLeakCheck noLeakCheck;
    fs::permissions(world.dir().parent_path(), fs::perms(0755));
    fs::permissions(world.dir(), fs::perms(0755));
    const fs::path roots = world.dir() / "roots", users = world.dir() / "users", links = world.dir() / "links";
    for (const fs::path& folder : {roots, users, links}) fs::create_directories(folder);
    fs::copy_file(TUVAK_TEST_COMPONENT, roots / "libTuvakRx.so");
    fs::copy_file(TUVAK_TEST_COMPONENT, users / "libTuvakRx.so");
    ASSERT_NO_FATAL_FAILURE(HandTo(users, kUser));
    fs::create_directory_symlink(roots, links / "version");
    ASSERT_NO_FATAL_FAILURE(HandTo(links, c.linkFolderOwner));
    const fs::path said = world.dir() / "said";
    fs::create_directories(said);
    fs::permissions(said, fs::perms(0777));
    WriteText(said / "as", "");
    fs::permissions(said / "as", fs::perms(0666));
    platform::testing::ScopedEnv hold("TUVAK_UPDATE_HOLD", "registration-checked:" + said.string());
    platform::testing::ScopedEnv as("TUVAK_TEST_REGISTERED_AS", (said / "as").string());
    std::thread turn([&] {
      for (int i = 0; i < 3000 && !fs::exists(said / "held"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      fs::remove(links / "version");
      fs::create_directory_symlink(users, links / "version");
      lchown((links / "version").c_str(), c.linkFolderOwner, c.linkFolderOwner);
      WriteText(said / "go", "");
    });
    RegistrationProbe probe;
    const auto learned = probe.WhatLibraryRegisters((links / "version/libTuvakRx.so").string());
    turn.join();
    EXPECT_TRUE(learned.has_value());
    EXPECT_EQ(ReadText(said / "as"), std::string(c.ranAs) + " " + fs::canonical(roots / "libTuvakRx.so").string() + "\n");
  }
}

// Run by root, the probe of a library that a user wrote runs with that
// user's rights: also where the caller's temporary folder is root's alone,
// and for a user without an account.
TEST_F(UpdateRunByRoot, TheProbeRunsAsTheLibrarysWriterWithATemporaryFolderItMayUse) {
  for (const uid_t writer : {kUser, kUserWithoutAccount}) {
    SCOPED_TRACE(writer);
    platform::testing::TempWorld world;
    platform::testing::NoLeakCheck noLeakCheck;
    fs::permissions(world.dir().parent_path(), fs::perms(0755));
    fs::permissions(world.dir(), fs::perms(0755));
    const fs::path version = world.dir() / "version", rootsTemporary = world.dir() / "tmp";
    fs::create_directories(version);
    fs::create_directories(rootsTemporary);
    fs::permissions(rootsTemporary, fs::perms(0700));
    fs::copy_file(TUVAK_TEST_COMPONENT, version / "libTuvakRx.so");
    ASSERT_NO_FATAL_FAILURE(HandTo(version, writer));
    const fs::path said = world.dir() / "as";
    WriteText(said, "");
    fs::permissions(said, fs::perms(0666));
    platform::testing::ScopedEnv as("TUVAK_TEST_REGISTERED_AS", said.string());
    platform::testing::ScopedEnv temporary("TMPDIR", rootsTemporary.string());
    RegistrationProbe probe;
    EXPECT_TRUE(probe.WhatLibraryRegisters((version / "libTuvakRx.so").string()).has_value());
    EXPECT_EQ(ReadText(said), std::to_string(writer) + " " + fs::canonical(version / "libTuvakRx.so").string() + "\n");
  }
}

// The layout of a HIS user's installation: the store's folder and
// InstallDir the user's, the installed version's folder root's. The user
// lays a version of its own where root's processes go, long before root
// comes: the version's folder renamed aside and a copy of its own laid at
// its name, or a version folder it made (as an update run as that user
// places one) that the store names. A HIS of root's loads nothing of it,
// and root's upgrader and tuvak-reg run from it refuse to go on (what the
// loader ran beside them before they started aside); each says whose it is
// and what to do: root's own programs, of a folder of root's.
TEST_F(UpdateRunByRoot, RootLoadsAndRunsNothingOfAVersionFolderAnotherUserLaid) {
  const struct {
    const char* how;
    bool renamed;
  } cases[] = {
      {"the version's folder renamed aside and laid again by the user", true},
      {"a version folder the user made", false},
  };
  const fs::path bin = fs::path(TUVAK_BINARY_DIR) / "bin";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    CutOffSite site;
    ASSERT_NO_FATAL_FAILURE(HandTheSiteTo(site, kUser));
    const fs::path installed = site.w.install() / UpdateWorld::kInstalled;
    ASSERT_NO_FATAL_FAILURE(HandTo(installed, 0));
    const fs::path laid = c.renamed ? installed : site.w.install() / UpdateWorld::kRelease;
    const fs::path made = site.w.dir() / "made";
    fs::create_directory(made);
    for (const fs::path& file : {fs::path(TUVAK_TEST_COMPONENT), bin / "TuvakUpgrader", bin / "tuvak-reg",
                                 bin / "libTuvakSettings.so", bin / "libTuvakFetch.so"})
      fs::copy_file(file, made / (file == TUVAK_TEST_COMPONENT ? fs::path("libTuvakRx.so") : file.filename()));
    ASSERT_NO_FATAL_FAILURE(HandTo(made, kUser));
    // Renames in InstallDir need only the user's write access to it.
    ASSERT_EQ(platform::testing::RunAs(kUser, {},
                                       [&] {
                                         std::error_code error;
                                         if (c.renamed) fs::rename(installed, site.w.install() / "aside", error);
                                         if (!error) fs::rename(made, laid, error);
                                         return !error;
                                       }),
              0);
    ASSERT_TRUE(platform::registry::Change([&](platform::registry::Edit& edit) {
      edit.SetValue(platform::registry::Hive::ClassesRoot, TestServerKey(), "",
                    platform::registry::Value::String((laid / "libTuvakRx.so").string()));
      return true;
    }));
    const fs::path said = SaidFolder(site);
    platform::testing::ScopedEnv loaded("TUVAK_TEST_LOADED_AS", (said / "loaded").string());
    const std::string whose = "nobody(65534)";
    const std::string toDo = "with root's own tuvak-reg and TuvakUpgrader, in a folder of root's";

    const platform::testing::ProgramOutput his = platform::testing::RunProgramCaught({TUVAK_HIS_CONSOLE, "new"});
    EXPECT_EQ(his.status, 1) << his.err;
    EXPECT_NE(his.err.find(whose), std::string::npos) << his.err;
    EXPECT_NE(his.err.find(toDo), std::string::npos) << his.err;
    EXPECT_FALSE(fs::exists(said / "loaded")) << ReadText(said / "loaded");

    const std::string before = site.Installation();
    const platform::testing::ProgramOutput reg = platform::testing::RunProgramCaught(
        {(laid / "tuvak-reg").string(), "set", "HKLM", "SOFTWARE\\Tuvak\\Pharmecy", "SystemVar", "9.99.9999"});
    EXPECT_EQ(reg.status, 1) << reg.err;
    EXPECT_NE(reg.err.find(whose), std::string::npos) << reg.err;
    EXPECT_NE(reg.err.find(toDo), std::string::npos) << reg.err;

    const platform::testing::ProgramOutput upgrader =
        platform::testing::RunProgramCaught({(laid / "TuvakUpgrader").string(), "--update"});
    EXPECT_EQ(upgrader.status, 2) << upgrader.err;
    EXPECT_NE(upgrader.err.find(whose), std::string::npos) << upgrader.err;
    EXPECT_NE(upgrader.err.find(toDo), std::string::npos) << upgrader.err;
    EXPECT_EQ(site.Installation(), before);
    EXPECT_FALSE(fs::exists(said / "loaded")) << ReadText(said / "loaded");
  }
}

// The store names the component by its bare name, which the loader looks
// up along its search folders (LD_LIBRARY_PATH, as root set it, first): a
// HIS of root's loads it from the first folder that holds it only where
// nobody but root may change it there, and says who may where another
// user may.
TEST_F(UpdateRunByRoot, AComponentNamedByItsBareNameIsHeldToTheSameRuleWhereTheLoaderFindsIt) {
  const struct {
    const char* what;
    uid_t owner;  // of the folder the loader finds it in
  } cases[] = {
      {"a folder of root's", 0},
      {"a folder of the HIS user's", kUser},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CutOffSite site;
    fs::permissions(site.w.dir().parent_path(), fs::perms(0755));
    fs::permissions(site.w.dir(), fs::perms(0755));
    const fs::path found = site.w.dir() / "found";
    fs::create_directories(found);
    fs::copy_file(TUVAK_TEST_COMPONENT, found / "libTuvakFoundByName.so");
    ASSERT_NO_FATAL_FAILURE(HandTo(found, c.owner));
    ASSERT_TRUE(platform::registry::Change([&](platform::registry::Edit& edit) {
      edit.SetValue(platform::registry::Hive::ClassesRoot, TestServerKey(), "",
                    platform::registry::Value::String("libTuvakFoundByName.so"));
      return true;
    }));
    const fs::path said = SaidFolder(site);
    platform::testing::ScopedEnv loaded("TUVAK_TEST_LOADED_AS", (said / "loaded").string());
    platform::testing::ScopedEnv searched("LD_LIBRARY_PATH", found.string());
    const platform::testing::ProgramOutput his = platform::testing::RunProgramCaught({TUVAK_HIS_CONSOLE, "new"});
    if (c.owner == 0) {
      EXPECT_EQ(ReadText(said / "loaded"), "0\n") << his.err;
    } else {
      EXPECT_EQ(his.status, 1) << his.err;
      EXPECT_NE(his.err.find("nobody(65534)"), std::string::npos) << his.err;
      EXPECT_NE(his.err.find((found / "libTuvakFoundByName.so").string()), std::string::npos) << his.err;
      EXPECT_FALSE(fs::exists(said / "loaded")) << ReadText(said / "loaded");
    }
  }
}

}  // namespace
}  // namespace update
