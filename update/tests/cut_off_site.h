#pragma once
// A counter for the tests of a cut-off update: 1.00.0100 laid by hand, its
// component registered by its own registration, and a release of
// 1.00.0200 served (the component, a plain file, a program, a file for the
// system folder, and an install step that copies a maker's kit and writes
// the installed version last); the upgrader cut off at a point of its run,
// and the repair an Open makes.
#include <csignal>
#include <sstream>
#include <string>

#include "platform/codepage.h"
#include "update/tests/update_world.h"
#include "update/tuvak_fetch.h"

namespace update::testing {

inline std::string TuvakReg() { return (fs::path(TUVAK_BINARY_DIR) / "bin/tuvak-reg").string(); }

// The component's class, as the test component registers it.
inline constexpr char kTestClsid[] = "{6C1F2A3B-4D5E-4F60-8A7B-9C0D1E2F3A4B}";
inline std::string TestServerKey() { return std::string("CLSID\\") + kTestClsid + "\\InprocServer32"; }

// The release's program.
inline constexpr char kSiteProgram[] = "tuvak-tool";

// An install step that makes the program executable (as a release's step
// does for the update of an earlier build, which placed it as plain data),
// copies the kit into `version`'s folder and writes the installed version
// last (then runs `stepEnd`: fails, say). The same step in every world: the
// kit's path comes with the environment.
inline std::string InstallStep(const std::string& version, const std::string& stepEnd = "") {
  const std::string folder = "\"$(dirname \"$0\")/../" + version + "/";
  return "#!/bin/sh\nset -e\nchmod 0755 -- " + folder + kSiteProgram + "\"\ncp \"$TUVAK_TEST_KIT\" " + folder +
         "\"\n" + TuvakReg() + " set HKLM 'SOFTWARE\\Tuvak\\Pharmecy' SystemVar " + version + "\n" + stepEnd;
}

// The release list of the site's releases, before its digests and sizes
// are filled in.
inline constexpr char kSiteList[] = R"(<l><file name="libTuvakRx.so" operate="register"/><file name="a.dat"/>
        <file name="tuvak-tool"/><file name="libSys.so" operate="movetosystem"/>
        <file name="setup.sh" operate="runprogram"/></l>)";

// A counter on 1.00.0100, laid by hand with its component registered by its
// own registration, and a release of 1.00.0200: the component (a library
// that registers the class), a plain file, a program, a file for the system
// folder that replaces one there, and the install step above.
struct CutOffSite {
  explicit CutOffSite(const std::string& stepEnd = "") : stepEnd_(stepEnd) {
    WriteText(w.dir() / "kits/libKit.so", "a maker's kit");
    Release(UpdateWorld::kRelease);
    WriteText(w.system() / "libSys.so", "old system library");
    WriteText(w.install() / "Upgrade/install-1.00.0100", "the step of the installed version");
    WriteText(w.install() / "1.00.0100/a.dat", "installed a");
    fs::copy_file(TUVAK_TEST_COMPONENT, w.install() / "1.00.0100/libTuvakRx.so");
    RegisterInstalled(w.install().string());
  }

  // The installed component, found through `installDir`, registers itself.
  void RegisterInstalled(const std::string& installDir) const {
    EXPECT_EQ(RunProgram({TuvakReg(), "register", installDir + "/1.00.0100/libTuvakRx.so"}), 0);
  }

  // What a site sees of the installation: the installed version, the
  // classes the component registers, every file below the install root
  // and the system folder with its digest, and "x" after a file all may
  // execute (the record of a run and the files it kept aside among them,
  // when they are there; a signature by its name alone: each signing of the
  // same list differs).
  std::string Installation() const {
    namespace reg = platform::registry;
    std::ostringstream s;
    auto text = [&](reg::Hive hive, const std::string& key, const std::string& name) {
      const auto value = reg::GetValue(hive, key, name);
      std::string t = value ? value->Text() : "(none)";
      const std::string dir = fs::canonical(w.dir()).string();
      if (t.rfind(dir, 0) == 0) t = "{dir}" + t.substr(dir.size());
      return t;
    };
    s << "SystemVar " << text(reg::Hive::LocalMachine, "SOFTWARE\\Tuvak\\Pharmecy", "SystemVar") << "\n";
    for (const std::string& key :
         {std::string("TuvakRx.Pharmecy\\CLSID"), std::string("TuvakRx.Pharmecy.2\\CLSID"), TestServerKey()})
      s << key << " " << text(reg::Hive::ClassesRoot, key, "") << "\n";
    for (const fs::path& root : {w.install(), w.system()})
      for (const std::string& name : UpdateWorld::Files(root))
        s << root.filename().string() << "/" << name << " "
          << (fs::path(name).extension() == ".sig" ? "(signature)" : Md5Hex(root / name))
          << (IsProgram(root / name) ? " x" : "") << "\n";
    return s.str();
  }

  // The same version released again, with one file changed.
  void Rerelease() {
    w.AddFile("a.dat", "re-released a");
    w.SetList(kSiteList);
    w.Sign();
  }

  // The served release's list as the release tools made it before they
  // marked the programs (none marked executable), signed anew.
  void TakeTheMarksOff() {
    const std::string mark = " executable=\"1\"";
    std::string list = ReadText(w.release() / "filelist.xml");
    ASSERT_NE(list.find(mark), std::string::npos) << list;
    for (std::size_t at; (at = list.find(mark)) != std::string::npos;) list.erase(at, mark.size());
    w.SetList(list);
    ASSERT_NO_FATAL_FAILURE(w.SignOne("filelist.xml"));
  }

  // The release of `version` served (the list names it), each file ending
  // with `mark` (a release of its own: every file differs).
  void Release(const std::string& version, const std::string& mark = "") {
    const std::string end = mark.empty() ? mark : "\n# " + mark + "\n";
    w.AddFile("libTuvakRx.so", ReadText(TUVAK_TEST_COMPONENT) + end);
    w.AddFile("a.dat", "new a" + end);
    w.AddFile(kSiteProgram, "#!/bin/sh\nexit 0\n" + end, true);
    w.AddFile("libSys.so", "new system library" + end);
    w.AddFile("setup.sh", InstallStep(version, stepEnd_) + end);
    std::string list = kSiteList;
    list.insert(2, " version=\"" + version + "\"");
    w.SetList(list);
    w.Sign();
    if (version != served_) w.Serve(version);
    served_ = version;
  }

  fs::path journal() const { return w.install() / "update-undo.journal"; }
  fs::path library(const std::string& version) const {
    return fs::canonical(w.install()) / version / "libTuvakRx.so";
  }

  static bool IsProgram(const fs::path& file) {
    constexpr fs::perms all = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
    return (fs::symlink_status(file).permissions() & all) == all;
  }

  const std::string stepEnd_;
  std::string served_ = UpdateWorld::kRelease;
  UpdateWorld w;
  platform::testing::ScopedEnv registers{"TUVAK_TEST_CLASS", "TuvakRx.Pharmecy"};
  platform::testing::ScopedEnv clsid{"TUVAK_TEST_CLSID", kTestClsid};
  platform::testing::ScopedEnv kit{"TUVAK_TEST_KIT", (w.dir() / "kits/libKit.so").string()};
  // The upgrader and tuvak-reg load the component to register it.
  platform::testing::NoLeakCheck noLeakCheck;
};

// The upgrader killed at `point` of its run (`how`: "--force", the forced
// update). Root's upgrader that had the installation's user's process make
// the run says that process was killed, and fails with an unknown outcome.
inline void CutOffAt(const char* point, const char* how = "--update") {
  platform::testing::ScopedEnv cut("TUVAK_UPDATE_CUT_OFF", point);
  const UpgraderRun run = Upgrader({how});
  const bool usersRunKilled =
      run.status == 4 && run.output.find(u8"被信号终止:" + std::to_string(SIGKILL) + "\n") != std::string::npos;
  ASSERT_TRUE(run.status == -1 || usersRunKilled) << "not cut off: " << run.output;
}

// The repair an Open makes: its result, and what it said.
inline int RepairSaying(std::string& said) {
  char message[1024];
  const int result = Tvk_RepairCutOffUpdate(message);
  said = message;
  return result;
}

inline std::string A(const char* utf8) { return platform::Utf8ToAnsi(utf8); }

// `path` and everything below it given to `user` (links themselves), as a
// site gives its installation to the HIS's user.
inline void HandTo(const fs::path& path, uid_t user) {
  ASSERT_EQ(lchown(path.c_str(), user, user), 0) << path;
  if (!fs::is_directory(fs::symlink_status(path))) return;
  for (const auto& entry : fs::recursive_directory_iterator(path))
    ASSERT_EQ(lchown(entry.path().c_str(), user, user), 0) << entry.path();
}

}  // namespace update::testing
