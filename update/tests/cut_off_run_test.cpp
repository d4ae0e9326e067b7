// An update run cut off at each point where it changes the installation
// (the upgrader killed there, as a power cut or a kill ends it), then
// settled as the next start settles it: taken back to the installation as
// it was, or, when only the end of the run was cut off, ended with the
// release installed.
#include <gtest/gtest.h>

#include <sstream>

#include "update/tests/update_world.h"
#include "update/tuvak_fetch.h"

namespace update {
namespace {

namespace fs = std::filesystem;
namespace reg = platform::registry;
using testing::ReadText;
using testing::UpdateWorld;
using testing::WriteText;

// A counter on 1.00.0100 and a release of 1.00.0200 as a component's: a
// library that is registered, a plain file, a file for the system folder
// that replaces one there, and an install step that copies a maker's kit
// into the new folder and writes the installed version last (and then
// fails, when it is told to).
struct Site {
  explicit Site(bool failingStep) {
    const std::string tuvakReg = (fs::path(TUVAK_BINARY_DIR) / "bin/tuvak-reg").string();
    WriteText(w.dir() / "kits/libKit.so", "a maker's kit");
    w.AddFile("component.so", ReadText(TUVAK_TEST_COMPONENT));
    w.AddFile("a.dat", "new a");
    w.AddFile("libSys.so", "new system library");
    // The same step in every world: the kit's path comes with the environment.
    w.AddFile("setup.sh", "#!/bin/sh\nset -e\ncp \"$TUVAK_TEST_KIT\" \"$(dirname \"$0\")/../" +
                              std::string(UpdateWorld::kRelease) + "/\"\n" + tuvakReg +
                              " set HKLM 'SOFTWARE\\Tuvak\\Pharmecy' SystemVar " + UpdateWorld::kRelease + "\n" +
                              (failingStep ? "exit 3\n" : ""));
    w.SetList(R"(<l><file name="component.so" operate="register"/><file name="a.dat"/>
        <file name="libSys.so" operate="movetosystem"/><file name="setup.sh" operate="runprogram"/></l>)");
    w.Sign();
    WriteText(w.system() / "libSys.so", "old system library");
    WriteText(w.install() / "Upgrade/install-1.00.0100", "the step of the installed version");
    WriteText(w.install() / "1.00.0100/a.dat", "installed a");
    reg::SetValue(reg::Hive::ClassesRoot, "TuvakTest.Thing\\CLSID", "", reg::Value::String("old"));
  }

  // What a site sees of the installation: the installed version, the
  // classes the component registers, every file below the install root
  // and the system folder with its digest (the record of a run and the
  // files it kept aside among them, when they are there).
  std::string Installation() const {
    std::ostringstream s;
    auto text = [&](reg::Hive hive, const std::string& key, const std::string& name) {
      const auto value = reg::GetValue(hive, key, name);
      std::string t = value ? value->Text() : "(none)";
      const std::string dir = w.dir().string();
      if (t.rfind(dir, 0) == 0) t = "{dir}" + t.substr(dir.size());
      return t;
    };
    s << "SystemVar " << text(reg::Hive::LocalMachine, "SOFTWARE\\Tuvak\\Pharmecy", "SystemVar") << "\n";
    for (const char* key : {"TuvakTest.Thing\\CLSID", "TuvakTest.Thing.2\\CLSID", "TuvakTest.Thing\\InprocServer32"})
      s << key << " " << text(reg::Hive::ClassesRoot, key, "") << "\n";
    for (const fs::path& root : {w.install(), w.system()})
      for (const std::string& name : UpdateWorld::Files(root))
        s << root.filename().string() << "/" << name << " " << testing::Md5Hex(root / name) << "\n";
    return s.str();
  }

  UpdateWorld w;
  platform::testing::ScopedEnv kit{"TUVAK_TEST_KIT", (w.dir() / "kits/libKit.so").string()};
};

int Repair() {
  char message[1024];
  const int result = Tvk_RepairCutOffUpdate(message);
  EXPECT_STREQ(message, "");
  return result;
}

TEST(CutOffUpdate, IsTakenBackOrEndedAtTheNextStartWhereverItWasCutOff) {
  platform::testing::ScopedEnv registers("TUVAK_TEST_CLASS", "TuvakTest.Thing");
  // The upgrader loads the component to register it.
  platform::testing::NoLeakCheck noLeakCheck;
  // The installation after a run that was not cut off.
  std::string installed;
  {
    Site site(false);
    ASSERT_EQ(testing::Upgrader({"--update"}).status, 0);
    installed = site.Installation();
  }
  struct Case {
    const char* point;
    bool failingStep;
    const char* repairCutOffAt;  // the next upgrader's repair is cut off too, here
    bool endsInstalled;
  } cases[] = {
      {"file-placed", false, nullptr, false},
      {"moved-to-system", false, nullptr, false},
      {"programs-ran", false, nullptr, false},
      // The store names the new component: only the run's end was cut off.
      {"registered", false, nullptr, true},
      {"registration-noted", false, nullptr, true},
      // A failed run, cut off while it took itself back.
      {"taking-back-files", true, nullptr, false},
      {"programs-ran", false, "taking-back-files", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.point) + (c.failingStep ? ", failing step" : "") +
                 (c.repairCutOffAt ? std::string(", repair cut off at ") + c.repairCutOffAt : ""));
    Site site(c.failingStep);
    const std::string before = site.Installation();
    {
      platform::testing::ScopedEnv cut("TUVAK_UPDATE_CUT_OFF", c.point);
      const testing::UpgraderRun run = testing::Upgrader({"--update"});
      ASSERT_EQ(run.status, -1) << "not cut off: " << run.output;
    }
    EXPECT_TRUE(fs::exists(site.w.install() / "update-undo.journal"));
    if (c.repairCutOffAt) {
      platform::testing::ScopedEnv cut("TUVAK_UPDATE_CUT_OFF", c.repairCutOffAt);
      const testing::UpgraderRun run = testing::Upgrader({"--update"});
      ASSERT_EQ(run.status, -1) << "not cut off: " << run.output;
    }
    EXPECT_EQ(Repair(), 1);
    EXPECT_EQ(site.Installation(), c.endsInstalled ? installed : before);
    // Settled once and for all.
    EXPECT_EQ(Repair(), 0);
  }
}

}  // namespace
}  // namespace update
