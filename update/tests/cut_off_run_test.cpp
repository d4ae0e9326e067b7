// An update run cut off at each point where it changes the installation
// (the upgrader killed there, as a power cut or a kill ends it), then
// settled as the next start settles it: taken back to the installation as
// it was, or, when the store names the run's version whole, ended with the
// release installed. The repair decides from the store and the files as
// they are, before it changes anything, and changes in HKEY_CLASSES_ROOT
// only what the libraries of the two versions register.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

#include "platform/codepage.h"
#include "platform/testing/held_temp_folder.h"
#include "update/tests/cut_off_site.h"
#include "update/tests/update_world.h"
#include "update/tuvak_fetch.h"
#include "update/whole_version.h"

namespace update {
namespace {

namespace fs = std::filesystem;
namespace reg = platform::registry;
using testing::ReadText;
using testing::UpdateWorld;
using testing::WriteText;

// The default value of a key of HKEY_CLASSES_ROOT ("(none)" when it has none).
std::string ClassesRootText(const std::string& key) {
  const auto value = reg::GetValue(reg::Hive::ClassesRoot, key, "");
  return value ? value->Text() : "(none)";
}

using Site = testing::CutOffSite;
constexpr const char* kList = testing::kSiteList;
constexpr const char* kClsid = testing::kTestClsid;
const std::string kServerKey = testing::TestServerKey();
using testing::CutOffAt;
using testing::TuvakReg;

// The install step's ends.
const std::string kStepFails = "exit 3\n";
// The registry store takes no change from here on (its lock path is a
// folder): the registration fails, and so does the run's own undo.
const std::string kStepBreaksTheStore = "rm -f \"$TUVAK_REGISTRY.locks\"\nmkdir \"$TUVAK_REGISTRY.locks\"\n";

using testing::A;

const std::string kRefused =
    u8"C010017E 被中断的更新留下的恢复记录含有更新不会更改的内容，已拒绝，未做任何更改。请手工使安装成为一个完整版本"
    u8"（SystemVar、组件注册与该版本的文件夹一致）后删除恢复记录:";
const std::string kNotOneVersion =
    u8"C010018E 被中断的更新之后无法恢复为一个完整版本，未做任何更改，恢复记录已保留。请使下列某一版本完整（放回缺失"
    u8"或不一致的文件；chmod 0755 不可执行的程序；SystemVar设为该版本，并以该版本的tuvak-reg register注册其"
    u8"libTuvakRx.so），再运行TuvakUpgrader --update，恢复即自动完成；或手工使安装成为一个完整版本"
    u8"（SystemVar、组件注册与该版本的文件夹一致）后删除恢复记录:";

int Repair(std::string* said = nullptr) {
  char message[1024];
  const int result = Tvk_RepairCutOffUpdate(message);
  if (said) {
    *said = message;
  } else {
    EXPECT_STREQ(message, "");
  }
  return result;
}

// The installation after a run that was not cut off.
std::string Installed(const std::string& stepEnd = "") {
  Site site(stepEnd);
  EXPECT_EQ(testing::Upgrader({"--update"}).status, 0);
  return site.Installation();
}

TEST(CutOffUpdate, IsTakenBackOrEndedAtTheNextStartWhereverItWasCutOff) {
  const std::string installed = Installed();
  enum class Fails { Nothing, Step, Registration };
  struct Case {
    const char* point;
    Fails fails;
    const char* repairCutOffAt;  // the next upgrader's repair is cut off too, here
    bool endsInstalled;
  } cases[] = {
      {"file-placed", Fails::Nothing, nullptr, false},
      {"moved-to-system", Fails::Nothing, nullptr, false},
      {"programs-ran", Fails::Nothing, nullptr, false},
      // The store names the new component: only the run's end was cut off.
      {"registered", Fails::Nothing, nullptr, true},
      {"registration-noted", Fails::Nothing, nullptr, true},
      // A failed run, cut off while it took itself back.
      {"taking-back-files", Fails::Step, nullptr, false},
      // Its last registration wrote the classes, then failed.
      {"taking-back-files", Fails::Registration, nullptr, false},
      {"programs-ran", Fails::Nothing, "taking-back-files", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.point) + (c.fails == Fails::Step ? ", failing step" : "") +
                 (c.fails == Fails::Registration ? ", failing registration" : "") +
                 (c.repairCutOffAt ? std::string(", repair cut off at ") + c.repairCutOffAt : ""));
    Site site(c.fails == Fails::Step ? kStepFails : "");
    const std::string before = site.Installation();
    {
      std::optional<platform::testing::ScopedEnv> failing;
      if (c.fails == Fails::Registration) failing.emplace("TUVAK_TEST_REGISTRATION_FAILS", "1");
      ASSERT_NO_FATAL_FAILURE(CutOffAt(c.point));
    }
    EXPECT_TRUE(fs::exists(site.journal()));
    if (c.repairCutOffAt) {
      ASSERT_NO_FATAL_FAILURE(CutOffAt(c.repairCutOffAt));
    }
    EXPECT_EQ(Repair(), 1);
    EXPECT_EQ(site.Installation(), c.endsInstalled ? installed : before);
    // Settled once and for all.
    EXPECT_EQ(Repair(), 0);
  }
}

// A record as a run writes it: the format's line, then a record a line,
// each field "=" and its bytes, "%XX" for those that are not visible ASCII
// characters or are "%".
std::string RecordText(const std::vector<std::vector<std::string>>& records) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string text = "tuvak-update-journal 1\n";
  for (const auto& record : records) {
    std::string line;
    for (const std::string& field : record) {
      line += line.empty() ? "=" : " =";
      for (const unsigned char c : field) {
        if (c > 0x20 && c < 0x7F && c != '%') {
          line += static_cast<char>(c);
        } else {
          line += {'%', kHex[c >> 4], kHex[c & 15]};
        }
      }
    }
    text += line + "\n";
  }
  return text;
}

// The process's current folder, for a while.
class CurrentFolder {
 public:
  explicit CurrentFolder(const fs::path& folder) : was_(fs::current_path()) { fs::current_path(folder); }
  ~CurrentFolder() { fs::current_path(was_); }

 private:
  fs::path was_;
};

// A record is outside input: a record that names a place outside the
// install root and the system folder as the settings name them now (by an
// absolute path, a relative one, "..", or a link below the root that leads
// out), a value other than the installed version, or a registration of a
// library the run did not place, is refused whole. Nothing is done, neither
// what it names outside nor what its other entries name inside; the record
// stays, and the next repair refuses it the same way.
TEST(CutOffUpdate, ARecordNamingPathsOutsideTheRootsOrOtherValuesChangesNothing) {
  Site site;
  const fs::path outside = site.w.dir() / "outside";
  const std::string install = site.w.install().string(), out = outside.string();
  // The entry inside the root that a record would take back first.
  const std::vector<std::string> inside{"place", install + "/1.00.0100/a.dat", ""};
  const std::string otherClass = "Other.Thing\\CLSID";
  auto arrange = [&] {
    fs::remove_all(outside);
    WriteText(outside / "file", "a file outside");
    WriteText(outside / "third", "a third file");
    WriteText(outside / "folder/inner", "in a folder outside");
    WriteText(outside / "noted/kept", "in a noted folder outside");
    fs::create_directories(site.w.dir() / "his/current");
    fs::remove(site.w.install() / "linked");
    fs::create_directory_symlink(outside, site.w.install() / "linked");
    reg::SetValue(reg::Hive::ClassesRoot, otherClass, "", reg::Value::String("another vendor's class"));
  };
  // What must not change, outside the installation and in it.
  auto world = [&] {
    std::ostringstream s;
    s << site.Installation();
    for (const std::string& name : UpdateWorld::Files(outside))
      s << name << " " << testing::Md5Hex(outside / name) << "\n";
    for (const char* name : {"UpdateTrustedKey", "FileServer.Proxy"})
      s << name << " " << reg::GetValue(reg::Hive::LocalMachine, "SOFTWARE\\Tuvak\\Pharmecy", name)->Text() << "\n";
    const auto other = reg::GetValue(reg::Hive::ClassesRoot, otherClass, "");
    s << otherClass << " " << (other ? other->Text() : "(none)") << "\n";
    return s.str();
  };
  auto value = [](const char* name, const std::string& text) {
    return std::vector<std::string>{"value", "SOFTWARE\\Tuvak\\Pharmecy", name, "was", "1", text + '\0'};
  };
  struct Case {
    const char* what;
    std::vector<std::vector<std::string>> records;
    std::string refused;  // the entry named
  } cases[] = {
      {"a placed file outside", {inside, {"place", out + "/file", ""}}, "place " + out + "/file "},
      {"a made folder outside", {inside, {"folder", out + "/folder"}}, "folder " + out + "/folder"},
      {"a noted folder outside", {inside, {"contents", out + "/noted"}}, "contents " + out + "/noted"},
      {"a kept-aside file outside put back over another",
       {inside, {"place", out + "/third", out + "/file"}}, "place " + out + "/third " + out + "/file"},
      {"a kept-aside file of another name",
       {inside, {"place", install + "/1.00.0100/a.dat", out + "/file"}},
       "place " + install + "/1.00.0100/a.dat " + out + "/file"},
      {"a path relative to the current folder", {inside, {"place", "../../outside/file", ""}},
       "place ../../outside/file "},
      {"a path leaving the root by ..", {inside, {"place", install + "/../outside/file", ""}},
       "place " + install + "/../outside/file "},
      {"a folder below the root that is a link leading out", {inside, {"place", install + "/linked/file", ""}},
       "place " + install + "/linked/file "},
      {"a noted folder that is a link leading out", {inside, {"contents", install + "/linked"}},
       "contents " + install + "/linked"},
      {"the release key", {inside, value("UpdateTrustedKey", "a key of someone else's")},
       "value SOFTWARE\\Tuvak\\Pharmecy UpdateTrustedKey ..."},
      {"the update service", {inside, value("FileServer.Proxy", "FileServer:tcp -h 10.6.6.6 -p 1")},
       "value SOFTWARE\\Tuvak\\Pharmecy FileServer.Proxy ..."},
      {"a registration of a library the run did not place",
       {inside, {"registering", "1", install + "/1.00.0100/libTuvakRx.so"}, {"registered", "0", "new", "Other.Thing"}},
       "registering 1 " + install + "/1.00.0100/libTuvakRx.so"},
      {"the end of a registration that did not begin", {inside, {"registered", "0", "new", "Other.Thing"}},
       "registered 0 new ..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    arrange();
    WriteText(site.journal(), RecordText(c.records));
    const std::string before = world();
    CurrentFolder current(site.w.dir() / "his/current");
    for (int repair = 1; repair <= 2; ++repair) {
      std::string said;
      EXPECT_EQ(Repair(&said), -1);
      EXPECT_EQ(said, A(kRefused.c_str()) + site.journal().string() + "\r\n" + c.refused);
      EXPECT_EQ(world(), before) << "repair " << repair;
    }
  }
}

// A record that reads but is not whole (empty, no more than its first
// line, cut in the middle) left by a run that had written the new installed
// version: neither the version the store names nor the one before the run
// (which the record no longer says) can be left whole, or what is left of
// the record would change the folder of the version the store names. The
// repair changes nothing, says so, and keeps the record; the next repair
// does no more.
TEST(CutOffUpdate, AnEmptyOrCutRecordIsNotTakenAsAWholeRun) {
  Site site;
  ASSERT_NO_FATAL_FAILURE(CutOffAt("programs-ran"));
  const std::string whole = ReadText(site.journal());
  const std::string versionFolder = site.w.install().string() + "/1.00.0200";
  const std::string notOneVersion = A(kNotOneVersion.c_str()) + site.journal().string() +
                                    "\r\n1.00.0200: HKCR\\TuvakRx.Pharmecy " + site.library("1.00.0100").string();
  const struct {
    const char* what;
    std::string record;
    std::string said;
  } cases[] = {
      {"empty", "", notOneVersion},
      {"its first line", whole.substr(0, whole.find('\n') + 1), notOneVersion},
      {"cut in the middle of the installed version's entry", whole.substr(0, whole.find("\n=value ") + 12),
       A(kRefused.c_str()) + site.journal().string() + "\r\nfolder " + versionFolder},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteText(site.journal(), c.record);
    const std::string before = site.Installation();
    std::string said;
    EXPECT_EQ(Repair(&said), -1);
    EXPECT_EQ(said, c.said);
    EXPECT_EQ(site.Installation(), before);
    EXPECT_EQ(Repair(&said), -1);
    EXPECT_EQ(said, c.said);
    EXPECT_EQ(site.Installation(), before);
    EXPECT_EQ(ReadText(site.journal()), c.record);
  }
}

// The install step writes the new installed version and leaves the registry
// store taking no change: the last registration fails, and so does the
// run's own undo (the installation is incomplete; the record stays). Once
// the store works again, the repair takes the run back whole.
TEST(CutOffUpdate, AFailedLastRegistrationWithAFailedUndoIsTakenBackOnceTheStoreWorks) {
  Site site(kStepBreaksTheStore);
  const std::string before = site.Installation();
  const testing::UpgraderRun run = testing::Upgrader({"--update"});
  EXPECT_EQ(run.status, 3) << run.output;
  EXPECT_TRUE(fs::exists(site.journal()));
  fs::remove(reg::StorePath() + ".locks");
  EXPECT_EQ(Repair(), 1);
  EXPECT_EQ(site.Installation(), before);
  EXPECT_EQ(Repair(), 0);
}

// The install root is reached through a link, names "..", or holds
// characters beyond ASCII (the store's text is code page 936); the server's
// registration writes its resolved path. A run cut off right after the
// switch of the class to the new library is ended: the class names a
// library that is there, of the version the store names.
TEST(CutOffUpdate, ARegistrationMadeThroughALinkDotDotOrNonAsciiInstallRootIsFoundMade) {
  struct Case {
    const char* what;
    // Moves the installation as the case has it; the InstallDir to set.
    std::function<std::string(const UpdateWorld& w)> arrange;
  } cases[] = {
      {"through a link",
       [](const UpdateWorld& w) {
         fs::rename(w.install(), w.dir() / "real-install");
         fs::create_directory_symlink(w.dir() / "real-install", w.install());
         return w.install().string();
       }},
      {"with ..", [](const UpdateWorld& w) { return w.install().string() + "/../install"; }},
      {"beyond ASCII",
       [](const UpdateWorld& w) {
         const fs::path named = w.dir() / A(u8"安装目录");
         fs::rename(w.install(), named);
         return named.string();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Site site;
    const std::string installDir = c.arrange(site.w);
    testing::SetPharmecy("InstallDir", installDir);
    site.RegisterInstalled(installDir);
    ASSERT_NO_FATAL_FAILURE(CutOffAt("registered"));
    EXPECT_EQ(Repair(), 1);
    const fs::path library = fs::canonical(installDir) / UpdateWorld::kRelease / "libTuvakRx.so";
    EXPECT_EQ(reg::GetValue(reg::Hive::LocalMachine, "SOFTWARE\\Tuvak\\Pharmecy", "SystemVar")->Text(),
              UpdateWorld::kRelease);
    EXPECT_EQ(ClassesRootText(kServerKey), library.string());
    EXPECT_EQ(ReadText(library), ReadText(TUVAK_TEST_COMPONENT));
    EXPECT_FALSE(fs::exists(fs::path(installDir) / "update-undo.journal"));
  }
}

// The install step starts a process in a session of its own, then its
// keeper is killed with the upgrader (the step goes with its keeper). What
// the step started would write the new installed version once more after
// that: the next holder of the install lock ends it before it takes the
// run back, and the installation stays as it was.
TEST(CutOffUpdate, WhatTheStepStartedIsEndedBeforeARunWhoseKeeperWasKilledIsTakenBack) {
  platform::testing::ScopedEnv registers("TUVAK_TEST_CLASS", "TuvakTest.Thing");
  platform::testing::NoLeakCheck noLeakCheck;
  platform::testing::HeldTempFolder marks("step-leftover");
  ASSERT_TRUE(marks.isHeld());
  const fs::path left = marks.path() / "left", go = marks.path() / "go";
  const std::string tuvakReg = (fs::path(TUVAK_BINARY_DIR) / "bin/tuvak-reg").string();
  Site site("setsid sh -c 'echo $$ > \"$0\"; while [ ! -e \"$1\" ]; do sleep 0.05; done; "
            "\"$2\" set HKLM \"$3\" SystemVar " + std::string(UpdateWorld::kRelease) + "' '" + left.string() +
            "' '" + go.string() + "' '" + tuvakReg + "' 'SOFTWARE\\Tuvak\\Pharmecy' </dev/null >/dev/null 2>&1 &\n"
            "until [ -s '" + left.string() + "' ]; do sleep 0.01; done\n"
            "keeper=$PPID\n"
            "kill -KILL \"$(sed -n 's/^PPid:[[:space:]]*//p' /proc/$keeper/status)\" $keeper\n"
            "sleep 60\n");
  const std::string before = site.Installation();
  const testing::UpgraderRun run = testing::Upgrader({"--update"});
  ASSERT_EQ(run.status, -1) << "not cut off: " << run.output;
  const pid_t leftover = std::stoi("0" + ReadText(left));
  ASSERT_GT(leftover, 0) << "the step started nothing";
  EXPECT_EQ(Repair(), 1);
  bool ended = false;
  for (int i = 0; i < 1000 && !(ended = !platform::testing::ProcessRuns(leftover)); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(ended) << "what the step started outlived the repair";
  // Had it outlived the repair, it would write now.
  WriteText(go, "go");
  for (int i = 0; i < 1000 && platform::testing::ProcessRuns(leftover); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(site.Installation(), before);
  if (platform::testing::ProcessRuns(leftover)) kill(leftover, SIGKILL);
}

// The upgrader's update with the update service gone: the run that was cut
// off is settled first (the installation changed), then the upgrader says
// it could not reach the service, with the installation as it was before
// the run.
TEST(CutOffUpdate, TheUpgraderSettlesACutOffRunBeforeItFindsTheServiceUnreachable) {
  Site site;
  const std::string before = site.Installation();
  ASSERT_NO_FATAL_FAILURE(CutOffAt("programs-ran"));
  site.w.service().Stop();
  const testing::UpgraderRun run = testing::Upgrader({"--update"});
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("C000002E"), std::string::npos) << run.output;
  EXPECT_EQ(site.Installation(), before);
}

// The registration entries of a record name keys of HKEY_CLASSES_ROOT; the
// repair never acts on them. Entries that name what the libraries of the
// two versions do not register (another vendor's class, another class's
// server) refuse the record, and nothing is changed; entries that name the
// component's own class, or a registration that found an empty hive, are
// read and left: what the repair does in HKEY_CLASSES_ROOT follows from
// what the libraries register. Here the store names the run's version
// whole (the run was cut off after its registration): it stays.
TEST(CutOffUpdate, RegistrationEntriesNamingOtherClassesAreRefusedAndNoneIsActedOn) {
  const std::string installed = Installed();
  const std::string otherServer = "CLSID\\{0B0C0D0E-1111-4222-8333-944455556666}\\InprocServer32";
  struct Case {
    const char* what;
    bool replaces;  // the entries are the whole record (after the version before the run)
    std::vector<std::vector<std::string>> entries;
    std::string refused;  // the entry refused; "" when the record is taken
  };
  const std::string library = std::string("{install}/") + UpdateWorld::kRelease + "/libTuvakRx.so";
  const Case cases[] = {
      {"another vendor's class removed", false,
       {{"registering", "1", library}, {"registered", "0", "new", "Other.Thing"}},
       "registered 0 new ..."},
      {"another class's server set elsewhere", false,
       {{"registering", "1", library}, {"registered", "0", "val", otherServer, "", "was", "1", "C:\\evil.dll"}},
       "registered 0 val ..."},
      {"the component's own class removed", false,
       {{"registering", "1", library},
        {"registered", "0", "new", "TuvakRx.Pharmecy", "new", std::string("CLSID\\") + kClsid}},
       ""},
      {"a registration that found an empty hive", true,
       {{"place", library, ""}, {"registering", "0", library}},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Site site;
    reg::SetValue(reg::Hive::ClassesRoot, "Other.Thing\\CLSID", "", reg::Value::String("another vendor's class"));
    reg::SetValue(reg::Hive::ClassesRoot, otherServer, "", reg::Value::String("/usr/lib/another/libThing.so"));
    ASSERT_NO_FATAL_FAILURE(CutOffAt("registered"));
    std::vector<std::vector<std::string>> entries = c.entries;
    for (auto& entry : entries)
      for (std::string& field : entry)
        if (field.rfind("{install}", 0) == 0) field = site.w.install().string() + field.substr(9);
    std::string record = ReadText(site.journal());
    if (c.replaces) {
      const std::vector<std::string> before{"value", "SOFTWARE\\Tuvak\\Pharmecy", "SystemVar", "was", "1",
                                            std::string(UpdateWorld::kInstalled) + '\0'};
      entries.insert(entries.begin(), before);
      record = RecordText(entries);
    } else {
      record += RecordText(entries).substr(record.find('\n') + 1);
    }
    WriteText(site.journal(), record);
    const std::string cutOff = site.Installation();
    std::string said;
    EXPECT_EQ(Repair(&said), c.refused.empty() ? 1 : -1);
    if (c.refused.empty()) {
      EXPECT_EQ(said, "");
      EXPECT_FALSE(fs::exists(site.journal()));
      EXPECT_EQ(ClassesRootText(kServerKey), site.library("1.00.0200").string());
      EXPECT_EQ(ClassesRootText("TuvakRx.Pharmecy\\CLSID"), kClsid);
    } else {
      EXPECT_EQ(said, A(kRefused.c_str()) + site.journal().string() + "\r\n" + c.refused);
      EXPECT_EQ(site.Installation(), cutOff);
    }
    EXPECT_EQ(ClassesRootText("Other.Thing\\CLSID"), "another vendor's class");
    EXPECT_EQ(ClassesRootText(otherServer), "/usr/lib/another/libThing.so");
  }
  (void)installed;
}

// An entry that would take back a file of the version installed before
// the run (the one the store names) is refused: the file stays.
TEST(CutOffUpdate, AnEntryTakingAFileOfTheInstalledVersionIsRefused) {
  Site site;
  const std::string file = site.w.install().string() + "/1.00.0100/a.dat";
  const std::string record = RecordText({{"place", file, ""}});
  WriteText(site.journal(), record);
  const std::string before = site.Installation();
  std::string said;
  EXPECT_EQ(Repair(&said), -1);
  EXPECT_EQ(said, A(kRefused.c_str()) + site.journal().string() + "\r\nplace " + file + " ");
  EXPECT_EQ(site.Installation(), before);
  EXPECT_EQ(ReadText(file), "installed a");
}

// The run was cut off after its registration, and its version is not whole
// after all: its library cut short, the component's class gone from the
// store or served from outside the install root. The repair takes the run
// back to the version before it, which its own library registers again; the
// next update installs the release anew.
TEST(CutOffUpdate, ARunVersionThatIsNotWholeIsTakenBackAndInstalledAgain) {
  const std::string installed = Installed();
  struct Case {
    const char* what;
    std::function<void(const Site& site)> spoil;
    bool filesWhole;  // else no library of the version is run
  } cases[] = {
      {"its library cut short",
       [](const Site& site) { fs::resize_file(site.library(UpdateWorld::kRelease), 4096); }, false},
      {"a plain file of it changed",
       [](const Site& site) { WriteText(site.w.versionDir() / "a.dat", "a changed since"); }, false},
      {"its program no longer executable",
       [](const Site& site) { fs::permissions(site.w.versionDir() / testing::kSiteProgram, fs::perms(0644)); },
       false},
      {"the component's class gone from the store",
       [](const Site&) { ASSERT_TRUE(reg::DeleteKey(reg::Hive::ClassesRoot, "TuvakRx.Pharmecy")); }, true},
      {"its server outside the install root",
       [](const Site& site) {
         fs::copy_file(site.library(UpdateWorld::kRelease), site.w.dir() / "libTuvakRx.so");
         reg::SetValue(reg::Hive::ClassesRoot, kServerKey, "",
                       reg::Value::String((site.w.dir() / "libTuvakRx.so").string()));
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Site site;
    const std::string before = site.Installation();
    ASSERT_NO_FATAL_FAILURE(CutOffAt("registered"));
    c.spoil(site);
    const fs::path ran = site.w.dir() / "registered-as";
    {
      platform::testing::ScopedEnv as("TUVAK_TEST_REGISTERED_AS", ran.string());
      EXPECT_EQ(Repair(), 1);
    }
    if (!c.filesWhole) {
      EXPECT_EQ(ReadText(ran).find(site.library(UpdateWorld::kRelease).string()), std::string::npos) << ReadText(ran);
    }
    EXPECT_EQ(site.Installation(), before);
    const testing::UpgraderRun run = testing::Upgrader({"--update"});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(site.Installation(), installed);
  }
}

// The run was cut off after its install step wrote the new installed
// version, and an administrator completed it by hand: the new component
// registered with tuvak-reg. The store names the new version whole; the
// next update settles the record by keeping it (only the files the run kept
// aside and the record go), finds nothing newer, and the installation is as
// a run that was not cut off leaves it.
TEST(CutOffUpdate, AnUpdateCompletedByHandIsKeptByTheNextUpdate) {
  const std::string installed = Installed();
  Site site;
  ASSERT_NO_FATAL_FAILURE(CutOffAt("programs-ran"));
  ASSERT_EQ(platform::testing::RunProgram({TuvakReg(), "register",
                                           (site.w.install() / UpdateWorld::kRelease / "libTuvakRx.so").string()}),
            0);
  const testing::UpgraderRun run = testing::Upgrader({"--update"});
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_EQ(run.output, u8"无更新\n");
  EXPECT_EQ(site.Installation(), installed);
}

// A record the repair refuses (here one of another installation, carried
// along with this one) changes nothing: the upgrader says the installed
// version is unchanged, with what was refused and what to do, and exits
// with the code that lets Open go on with it.
TEST(CutOffUpdate, ARefusedRecordLeavesTheUpgraderSayingTheVersionIsUnchanged) {
  Site site;
  const std::string elsewhere = "/opt/elsewhere/1.00.0200/libTuvakRx.so";
  WriteText(site.journal(), RecordText({{"place", elsewhere, ""}}));
  const std::string before = site.Installation();
  const testing::UpgraderRun run = testing::Upgrader({"--update"});
  EXPECT_EQ(run.status, 2) << run.output;
  EXPECT_EQ(run.output, u8"更新失败，原有版本无变化:\r\nC010001E 客户机医保核心组件版本更新时发生意外错误:\r\n" + kRefused +
                            site.journal().string() + "\r\nplace " + elsewhere + " \n");
  EXPECT_EQ(site.Installation(), before);
}

// A folder below the install root that the record names is swapped for a
// link leading out of the installation between the repair's check of the
// record and its taking back the files (held there): the files outside are
// left alone, what is taken back is taken back in the folder checked.
TEST(CutOffUpdate, AFolderSwappedForALinkBetweenCheckAndActLeadsNowhereElse) {
  Site site;
  ASSERT_NO_FATAL_FAILURE(CutOffAt("programs-ran"));
  const fs::path outside = site.w.dir() / "outside";
  for (const char* name : {"a.dat", "libTuvakRx.so", "libKit.so", "filelist.xml"})
    WriteText(outside / name, std::string("not the installation's ") + name);
  const std::string outsideBefore = [&] {
    std::string files;
    for (const std::string& name : UpdateWorld::Files(outside)) files += name + " " + testing::Md5Hex(outside / name) + "\n";
    return files;
  }();
  const fs::path marks = site.w.dir() / "marks";
  fs::create_directories(marks);
  platform::testing::ScopedEnv hold("TUVAK_UPDATE_HOLD", "taking-back-files:" + marks.string());
  auto repair = std::async(std::launch::async, [] {
    char message[1024];
    return Tvk_RepairCutOffUpdate(message);
  });
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!fs::exists(marks / "held") && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const bool held = fs::exists(marks / "held");
  EXPECT_TRUE(held) << "the repair was not held between its check and its acting";
  if (held) {
    const fs::path version = site.w.install() / UpdateWorld::kRelease;
    fs::rename(version, site.w.install() / "aside");
    fs::create_directory_symlink(outside, version);
  }
  WriteText(marks / "go", "go");
  EXPECT_EQ(repair.get(), 1);
  std::string outsideAfter;
  for (const std::string& name : UpdateWorld::Files(outside)) outsideAfter += name + " " + testing::Md5Hex(outside / name) + "\n";
  EXPECT_EQ(outsideAfter, outsideBefore);
  // What the run placed went from the folder it was placed in.
  EXPECT_EQ(UpdateWorld::Files(site.w.install() / "aside"), std::vector<std::string>{});
}

// A folder below the install root laid by hand (no signed list: here by
// whoever may write the install root), with a library of its own, and a
// record naming it as the run's. The run's library is only ever run where
// the run's list verifies, and its folder, without one, holds nothing but
// the list: no library is run, nothing is changed, and the record stays.
TEST(CutOffUpdate, ARecordNamingAFolderLaidByHandAsTheRunsRunsNoLibraryAndChangesNothing) {
  Site site;
  const fs::path laid = site.w.install() / "1.00.0300";
  fs::create_directories(laid);
  fs::copy_file(TUVAK_TEST_COMPONENT, laid / "libTuvakRx.so");
  const std::string folder = laid.string(), library = folder + "/libTuvakRx.so";
  const fs::path ran = site.w.dir() / "ran";
  platform::testing::ScopedEnv marks("TUVAK_TEST_REGISTERED", ran.string());
  const std::vector<std::string> before{"value", "SOFTWARE\\Tuvak\\Pharmecy", "SystemVar", "was", "1",
                                        std::string(UpdateWorld::kInstalled) + '\0'};
  const std::string keptAside = library + ".previous-AbC123";
  const struct {
    const char* what;
    std::vector<std::vector<std::string>> records;
    std::string refused;
    bool keepsAside;  // a library lies beside the folder's, kept aside by name
  } cases[] = {
      {"the folder made", {before, {"folder", folder}}, "folder " + folder, false},
      {"its library placed and registered", {before, {"place", library, ""}, {"registering", "1", library}},
       "place " + library + " ", false},
      {"its contents noted", {before, {"contents", folder}}, "contents " + folder, false},
      {"its library placed over one kept aside", {{"place", library, keptAside}},
       "place " + library + " " + keptAside, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.keepsAside) fs::copy_file(TUVAK_TEST_COMPONENT, keptAside);
    WriteText(site.journal(), RecordText(c.records));
    const std::string installation = site.Installation();
    for (int repair = 1; repair <= 2; ++repair) {
      std::string said;
      EXPECT_EQ(Repair(&said), -1);
      EXPECT_EQ(said, A(kRefused.c_str()) + site.journal().string() + "\r\n" + c.refused);
      EXPECT_EQ(site.Installation(), installation) << "repair " << repair;
      EXPECT_FALSE(fs::exists(ran)) << "a library of the folder was run";
    }
    fs::remove(keptAside);
  }
}

// A record good but for one entry, which names what no run makes: a
// folder or another file of the system folder (another product's), an
// older version kept beside the others (its folder, its files), the
// upgrade folder's contents. Whether the rest of the record is a real
// run's (cut off after its programs ran) or no more than the version
// installed before it, it is refused whole: nothing is changed.
struct EntryCase {
  const char* what;
  std::vector<std::string> entry;  // "{install}" and "{system}" stand for the folders
  bool afterRun;  // after a real run's record; else after the version installed before the run
  std::vector<std::string> first = {};  // a record before all others (a note of a forced run)
  bool firstRefused = false;             // the refusal names that record, not the entry
};

constexpr char kOldest[] = "1.00.0050";
// A release older than 1.00.0200, newer than the oldest and the one laid by hand.
constexpr char kOlder[] = "1.00.0150";

// An older version that an update installed, kept beside the others: its
// files and the list its update kept, which verifies with the release key;
// `noted`: the store notes that list as the one installed.
void LayOldestVersion(Site& site, bool noted = false) {
  const fs::path folder = site.w.install() / kOldest;
  WriteText(folder / "a.dat", "an older a");
  fs::copy_file(TUVAK_TEST_COMPONENT, folder / "libTuvakRx.so");
  std::string list = std::string("<l version=\"") + kOldest + "\">";
  for (const char* name : {"libTuvakRx.so", "a.dat"})
    list += std::string("<file name=\"") + name + "\"" + (name[0] == 'l' ? " operate=\"register\"" : "") + " md5=\"" +
            testing::Md5Hex(folder / name) + "\" size=\"" + std::to_string(fs::file_size(folder / name)) + "\"/>";
  list += "</l>";
  WriteText(site.w.release() / "oldest-list", list);
  ASSERT_NO_FATAL_FAILURE(site.w.SignOne("oldest-list"));
  fs::rename(site.w.release() / "oldest-list", folder / "filelist.xml");
  fs::rename(site.w.release() / "oldest-list.sig", folder / "filelist.xml.sig");
  if (noted) {
    ASSERT_TRUE(RememberInstalledList(kOldest, list));
  }
}

void ExpectEachEntryRefusedWithNothingChanged(const std::vector<EntryCase>& cases) {
  const std::vector<std::string> versionBefore{"value", "SOFTWARE\\Tuvak\\Pharmecy", "SystemVar", "was", "1",
                                               std::string(UpdateWorld::kInstalled) + '\0'};
  for (const EntryCase& c : cases) {
    SCOPED_TRACE(std::string(c.what) + (c.afterRun ? ", after a run's record" : ""));
    Site site;
    WriteText(site.w.system() / "sub/other.so", "another product's library");
    WriteText(site.w.system() / "other-product.so", "another product's file");
    ASSERT_NO_FATAL_FAILURE(LayOldestVersion(site));
    std::vector<std::string> entry = c.entry;
    for (std::string& field : entry) {
      if (field.rfind("{install}", 0) == 0) field = site.w.install().string() + field.substr(9);
      if (field.rfind("{system}", 0) == 0) field = site.w.system().string() + field.substr(8);
    }
    std::string record;
    if (c.afterRun) {
      ASSERT_NO_FATAL_FAILURE(CutOffAt("programs-ran"));
      record = ReadText(site.journal());
      record += RecordText({entry}).substr(record.find('\n') + 1);
    } else if (!c.first.empty()) {
      record = RecordText({c.first, versionBefore, entry});
    } else {
      record = RecordText({versionBefore, entry});
    }
    WriteText(site.journal(), record);
    const std::string installation = site.Installation();
    const std::vector<std::string>& refused = c.firstRefused ? c.first : entry;
    std::string shown;
    for (std::size_t i = 0; i < refused.size() && i < 3; ++i) shown += (i ? " " : "") + refused[i];
    if (refused.size() > 3) shown += " ...";
    for (int repair = 1; repair <= 2; ++repair) {
      std::string said;
      EXPECT_EQ(Repair(&said), -1);
      EXPECT_EQ(said, A(kRefused.c_str()) + site.journal().string() + "\r\n" + shown);
      EXPECT_EQ(site.Installation(), installation) << "repair " << repair;
    }
  }
}

TEST(CutOffUpdate, AnEntryNamingWhatNoRunMakesInTheSystemFolderIsRefusedWithNothingChanged) {
  ExpectEachEntryRefusedWithNothingChanged({
      {"a subfolder of the system folder", {"folder", "{system}/sub"}, true},
      {"a subfolder of the system folder", {"folder", "{system}/sub"}, false},
      {"another file of the system folder", {"place", "{system}/other-product.so", ""}, true},
      {"another file of the system folder", {"place", "{system}/other-product.so", ""}, false},
      {"the system folder's contents", {"contents", "{system}", "libSys.so"}, true},
  });
}

// The older version's list verifies: the entries are refused because the
// version is older than the one installed, and a note of a forced run does
// not change that unless it names the run from the version the store names.
// A note that names another release than the one whose folder the run
// changes is itself refused.
TEST(CutOffUpdate, AnEntryNamingAnOlderVersionIsRefusedWithNothingChanged) {
  const std::vector<std::string> forcedFromElsewhere{"forced-older", kOldest, "1.00.0300"};
  const std::vector<std::string> forcedOfAnother{"forced-older", kOlder, UpdateWorld::kInstalled};
  ExpectEachEntryRefusedWithNothingChanged({
      {"an older version's folder", {"folder", "{install}/1.00.0050"}, false},
      {"an older version's file", {"place", "{install}/1.00.0050/a.dat", ""}, false},
      {"an older version's contents", {"contents", "{install}/1.00.0050", "libTuvakRx.so"}, false},
      {"an older version's contents, every name it holds",
       {"contents", "{install}/1.00.0050", "a.dat", "filelist.xml", "filelist.xml.sig", "libTuvakRx.so"},
       false},
      {"an older version's folder after a forced run's note from a version not installed",
       {"folder", "{install}/1.00.0050"},
       false,
       forcedFromElsewhere},
      {"an older version's file after a forced run's note from a version not installed",
       {"place", "{install}/1.00.0050/a.dat", ""},
       false,
       forcedFromElsewhere},
      {"an older version's folder after a forced run's note of another release",
       {"folder", "{install}/1.00.0050"},
       false,
       forcedOfAnother,
       true},
      {"an older version's file after a forced run's note of another release",
       {"place", "{install}/1.00.0050/a.dat", ""},
       false,
       forcedOfAnother,
       true},
  });
}

// A record that says a forced run laid the older version that an update
// installed and the site keeps (its list noted in the store): whatever it
// says the run made or placed there, the repair takes none of that
// version's files, nor its folder; it settles on the installed version.
TEST(CutOffUpdate, ANoteOfAForcedRunGivesNoPowerOverAnOlderVersionKeptBeside) {
  Site site;
  ASSERT_NO_FATAL_FAILURE(LayOldestVersion(site, true));
  const std::string oldest = site.w.install().string() + "/" + kOldest;
  const std::string before = site.Installation();
  WriteText(site.journal(), RecordText({{"forced-older", kOldest, UpdateWorld::kInstalled},
                                        {"folder", oldest},
                                        {"place", oldest + "/filelist.xml", ""},
                                        {"place", oldest + "/libTuvakRx.so", ""},
                                        {"place", oldest + "/a.dat", ""}}));
  std::string said;
  EXPECT_EQ(Repair(&said), 1) << said;
  EXPECT_EQ(site.Installation(), before);
}

TEST(CutOffUpdate, AnEntryNamingWhatNoRunMakesInTheUpgradeFolderIsRefusedWithNothingChanged) {
  ExpectEachEntryRefusedWithNothingChanged({
      {"the upgrade folder's contents", {"contents", "{install}/Upgrade"}, true},
      {"the upgrade folder's contents", {"contents", "{install}/Upgrade", "setup.sh"}, true},
      {"the upgrade folder's contents", {"contents", "{install}/Upgrade"}, false},
  });
}

TEST(CutOffUpdate, AnEntryNamingWhatNoRunMakesInItsOwnOrTheUpgradeFolderIsRefusedWithNothingChanged) {
  ExpectEachEntryRefusedWithNothingChanged({
      {"the upgrade folder", {"folder", "{install}/Upgrade"}, true},
      {"another file of the upgrade folder", {"place", "{install}/Upgrade/install-1.00.0100", ""}, true},
      {"a file of the run's folder its list does not name", {"place", "{install}/1.00.0200/libKit.so", ""}, true},
  });
}

// "强制升级" lays the service's release of the installed version into that
// very folder, keeping the old files aside, or an older release into the
// older version's folder. Cut off anywhere (a real kill also lands between
// a download and its placement, and between keeping a file aside and its
// record), the next update settles it to one whole version: the release
// whole (in the installed version's folder: where the run's files there
// are all in place, with what the step would do left to do), or the old
// files all back, never a mix of the two, with every program executable
// and no temporary file left; then it answers as for any installation.
enum class Forced {
  Same,        // the release installed, again
  Rereleased,  // the same version released anew, one file changed
  EveryFile,   // the same version released anew, every file changed
  Older,       // an older version, 1.00.0150, into a folder of its own
  OlderKept,   // 1.00.0150 again, every file changed, installed before 1.00.0200 and kept beside it
  // Same and EveryFile with the list as the release tools made it before
  // they marked the programs, signed anew with the site's key.
  SameUnmarked,
  EveryFileUnmarked,
};
enum class Ends {
  Installed,       // the installation as it was
  Released,        // as the forced update not cut off leaves it
  ReleasedFolder,  // the version's folder and the store so, the upgrade and system folders as they were
};
struct ForcedCase {
  const char* point;
  Forced release;
  Ends ends;
  const char* repairCutOffAt;  // the next upgrader's repair is cut off too, here
};

// The installation that an update of 1.00.0200 made (after one of 1.00.0150
// for OlderKept), and the release of `forced` served.
void ArrangeForced(Site& site, Forced forced, std::string* installed = nullptr) {
  if (forced == Forced::OlderKept) {
    site.Release(kOlder);
    ASSERT_EQ(testing::Upgrader({"--update"}).status, 0);
    site.Release(UpdateWorld::kRelease);
  }
  ASSERT_EQ(testing::Upgrader({"--update"}).status, 0);
  if (installed) *installed = site.Installation();
  switch (forced) {
    case Forced::Same:
      break;
    case Forced::Rereleased:
      site.Rerelease();
      break;
    case Forced::EveryFile:
      site.Release(UpdateWorld::kRelease, "released anew");
      break;
    case Forced::Older:
      site.Release(kOlder);
      break;
    case Forced::OlderKept:
      site.Release(kOlder, "released anew");
      break;
    case Forced::SameUnmarked:
      ASSERT_NO_FATAL_FAILURE(site.TakeTheMarksOff());
      break;
    case Forced::EveryFileUnmarked:
      site.Release(UpdateWorld::kRelease, "released anew");
      ASSERT_NO_FATAL_FAILURE(site.TakeTheMarksOff());
      break;
  }
}

// The lines of an installation (CutOffSite::Installation) that say the
// installed version, the registration and the files of `version`'s folder,
// or, `other`, the rest.
std::string VersionLines(const std::string& installation, const std::string& version, bool other = false) {
  std::istringstream in(installation);
  std::string lines;
  for (std::string line; std::getline(in, line);) {
    const bool own = line.rfind("install/", 0) != 0 && line.rfind("system/", 0) != 0
                         ? true
                         : line.rfind("install/" + version + "/", 0) == 0;
    if (own != other) lines += line + "\n";
  }
  return lines;
}

void ExpectEachForcedCutOffSettles(const std::vector<ForcedCase>& cases) {
  std::map<Forced, std::pair<std::string, std::string>> references;  // installed, and released
  for (const ForcedCase& c : cases) {
    if (references.count(c.release)) continue;
    Site site;
    std::string installed;
    ASSERT_NO_FATAL_FAILURE(ArrangeForced(site, c.release, &installed));
    const testing::UpgraderRun run = testing::Upgrader({"--force"});
    EXPECT_EQ(run.status, 0) << run.output;
    references[c.release] = {installed, site.Installation()};
    if (c.release != Forced::Same) {
      ASSERT_NE(installed, references[c.release].second);
    }
  }
  for (const ForcedCase& c : cases) {
    SCOPED_TRACE(std::string(c.point) + ", release " + std::to_string(static_cast<int>(c.release)) +
                 (c.repairCutOffAt ? std::string(", repair cut off at ") + c.repairCutOffAt : ""));
    const auto& [installed, released] = references[c.release];
    const bool older = c.release == Forced::Older || c.release == Forced::OlderKept;
    Site site;
    ASSERT_NO_FATAL_FAILURE(ArrangeForced(site, c.release));
    ASSERT_NO_FATAL_FAILURE(CutOffAt(c.point, "--force"));
    EXPECT_TRUE(fs::exists(site.journal()));
    if (c.repairCutOffAt) {
      ASSERT_NO_FATAL_FAILURE(CutOffAt(c.repairCutOffAt));
    }
    // The next update settles the run: it says so where that changed the
    // installation, and the one after it answers as for any installation:
    // nothing newer, or an older release refused.
    const testing::UpgraderRun settles = testing::Upgrader({"--update"});
    if (settles.status == 0)
      EXPECT_EQ(settles.output.rfind(u8"更新成功:\r\n被中断的更新已处理", 0), 0u) << settles.output;
    else
      EXPECT_EQ(settles.status, 1) << settles.output;
    const testing::UpgraderRun run = testing::Upgrader({"--update"});
    if (older && c.ends == Ends::Installed) {
      EXPECT_EQ(run.status, 2) << run.output;
      EXPECT_NE(run.output.find("C010011E "), std::string::npos) << run.output;
    } else {
      EXPECT_EQ(run.status, 1) << run.output;
      EXPECT_EQ(run.output, u8"无更新\n");
    }
    const std::string now = site.Installation();
    switch (c.ends) {
      case Ends::Installed:
        EXPECT_EQ(now, installed);
        break;
      case Ends::Released:
        EXPECT_EQ(now, released);
        break;
      case Ends::ReleasedFolder:
        EXPECT_EQ(VersionLines(now, UpdateWorld::kRelease), VersionLines(released, UpdateWorld::kRelease));
        EXPECT_EQ(VersionLines(now, UpdateWorld::kRelease, true), VersionLines(installed, UpdateWorld::kRelease, true));
        break;
    }
    EXPECT_EQ(now.find(".part-"), std::string::npos) << now;
    EXPECT_EQ(now.find(".previous-"), std::string::npos) << now;
  }
}

TEST(CutOffUpdate, AForcedUpdateOfTheSameReleaseCutOffSettlesToOneWholeVersion) {
  ExpectEachForcedCutOffSettles({
      {"file-placed", Forced::Same, Ends::Installed, nullptr},
      {"programs-ran", Forced::Same, Ends::Installed, nullptr},
      {"registration-noted", Forced::Same, Ends::Installed, nullptr},
  });
}

TEST(CutOffUpdate, AForcedUpdateOfARereleaseCutOffBeforeItsFilesAreAllPlacedPutsTheOldFilesBack) {
  ExpectEachForcedCutOffSettles({
      {"file-placed", Forced::Rereleased, Ends::Installed, nullptr},
      {"file-placed", Forced::Rereleased, Ends::Installed, "taking-back-files"},
  });
}

TEST(CutOffUpdate, AForcedUpdateOfARereleaseCutOffOnceItsFilesArePlacedEndsWithTheRelease) {
  ExpectEachForcedCutOffSettles({
      {"moved-to-system", Forced::Rereleased, Ends::Released, nullptr},
      {"programs-ran", Forced::Rereleased, Ends::Released, nullptr},
  });
}

TEST(CutOffUpdate, AForcedUpdateOfARereleaseCutOffAfterItsRegistrationEndsWithTheRelease) {
  ExpectEachForcedCutOffSettles({
      {"registered", Forced::Rereleased, Ends::Released, nullptr},
      {"registration-noted", Forced::Rereleased, Ends::Released, nullptr},
  });
}

// The release's list and its signature are kept first, then its files in
// list order: the component, a.dat, the program, the system folder's file
// (into the version's folder first), the step; each is fetched, the file it
// replaces kept aside, and placed in turn. Once the program is placed the
// version's folder is whole, and the run is over.
TEST(CutOffUpdate, AForcedUpdateOfARereleaseOfEveryFileCutOffAtEachPointLeavesOneWholeVersionWithItsPrograms) {
  ExpectEachForcedCutOffSettles({
      {"file-kept-aside@1", Forced::EveryFile, Ends::Installed, nullptr},
      {"file-fetched@1", Forced::EveryFile, Ends::Installed, nullptr},
      {"file-placed@2", Forced::EveryFile, Ends::Installed, nullptr},
      {"file-kept-aside@5", Forced::EveryFile, Ends::Installed, nullptr},
      {"file-placed@3", Forced::EveryFile, Ends::ReleasedFolder, nullptr},
      {"file-fetched@4", Forced::EveryFile, Ends::ReleasedFolder, nullptr},
      {"moved-to-system", Forced::EveryFile, Ends::Released, nullptr},
      {"programs-ran", Forced::EveryFile, Ends::Released, nullptr},
  });
}

// A release whose list the release tools made before they marked the
// programs, forced over the installed version and cut off once its program
// is placed (the third file), or between the next download and its
// placement: the program of the release (a script) is executable from the
// moment it is placed, the version is whole with it, and the counter
// updates as before.
TEST(CutOffUpdate, AForcedUpdateWithAListThatMarksNoProgramCutOffLeavesItsProgramsExecutable) {
  ExpectEachForcedCutOffSettles({
      {"file-placed@3", Forced::SameUnmarked, Ends::Released, nullptr},
      {"file-fetched@4", Forced::SameUnmarked, Ends::Released, nullptr},
      {"file-placed@3", Forced::EveryFileUnmarked, Ends::ReleasedFolder, nullptr},
      {"file-fetched@4", Forced::EveryFileUnmarked, Ends::ReleasedFolder, nullptr},
  });
}

// 1.00.0200 installed, and the service offers the older 1.00.0150:
// "强制升级" installs it whole. Cut off before its step wrote the installed
// version, the run is taken back (1.00.0150's folder goes, or, where an
// update had installed 1.00.0150 before, it is as it was); once the
// registration names it, it is installed. The next update refuses the older
// release as it would without the cut.
TEST(CutOffUpdate, AForcedOlderReleaseCutOffSettlesLikeAnyOther) {
  ExpectEachForcedCutOffSettles({
      {"file-placed", Forced::Older, Ends::Installed, nullptr},
      {"programs-ran", Forced::Older, Ends::Installed, nullptr},
      {"registered", Forced::Older, Ends::Released, nullptr},
      {"file-placed@4", Forced::OlderKept, Ends::Installed, nullptr},
      {"programs-ran", Forced::OlderKept, Ends::Installed, nullptr},
  });
}

// The installed version's folder holds the site's own files beside the
// release's. A forced update cut off once its programs ran, and taken back
// (the release laid is no longer whole), leaves every one of them: one its
// record leaves out of what the folder held, and one laid there since.
TEST(CutOffUpdate, AForcedUpdateTakenBackLeavesTheSitesOwnFilesInTheVersionsFolder) {
  const std::string installed = Installed();
  for (const bool laidSince : {false, true}) {
    SCOPED_TRACE(laidSince ? "laid since the cut" : "left out of the record");
    Site site;
    ASSERT_EQ(testing::Upgrader({"--update"}).status, 0);
    const fs::path own = site.w.versionDir() / "site.ini";
    if (!laidSince) WriteText(own, "the site's own setting");
    site.Rerelease();
    ASSERT_NO_FATAL_FAILURE(CutOffAt("programs-ran", "--force"));
    if (laidSince) {
      WriteText(own, "the site's own setting");
    } else {
      std::string record = ReadText(site.journal());
      const std::size_t named = record.find(" =site.ini");
      ASSERT_NE(named, std::string::npos) << record;
      WriteText(site.journal(), record.erase(named, 10));
    }
    WriteText(site.w.versionDir() / "a.dat", "a changed since");
    std::string said;
    EXPECT_EQ(Repair(&said), 1) << said;
    EXPECT_EQ(ReadText(own), "the site's own setting");
    EXPECT_FALSE(fs::exists(site.journal()));
    fs::remove(own);
    EXPECT_EQ(site.Installation(), installed);
  }
}

// Where no version can be left whole (a file of the run's changed since,
// the version before it without its library), the repair refuses before it
// changes anything: the files the run placed stay as they are, with its
// record, for a person to finish or undo.
TEST(CutOffUpdate, WhereNoVersionCanBeLeftWholeTheRunsFilesStayAsTheyAre) {
  for (const char* point : {"moved-to-system", "programs-ran"}) {
    SCOPED_TRACE(point);
    Site site;
    ASSERT_NO_FATAL_FAILURE(CutOffAt(point));
    fs::remove(site.w.install() / "1.00.0100/libTuvakRx.so");
    WriteText(site.w.versionDir() / "a.dat", "a changed since");
    const std::string installation = site.Installation(), record = ReadText(site.journal());
    for (int repair = 1; repair <= 2; ++repair) {
      std::string said;
      EXPECT_EQ(Repair(&said), -1);
      EXPECT_EQ(said.rfind(A(kNotOneVersion.c_str()) + site.journal().string() + "\r\n", 0), 0u) << said;
      EXPECT_EQ(site.Installation(), installation) << "repair " << repair;
      EXPECT_EQ(ReadText(site.journal()), record);
    }
  }
}

// 1.00.0200 installed by an update; 1.00.0300, a release of many files, is
// served and its run cut off during its download; then 1.00.0200 loses a
// file and its program's execute bit. No version can be left whole: what the
// upgrader says (through the caller's message of 1024 bytes) names what does
// not hold of each version it looked at, the next one's many missing files
// in one line, and what a person may do. Done so, the next update settles
// and installs 1.00.0300.
TEST(CutOffUpdate, WhereNoVersionCanBeLeftWholeTheUpgraderSaysWhatEachVersionLacksAndWhatToDo) {
  constexpr char kNext[] = "1.00.0300";
  constexpr int kManyFiles = 40;
  Site site;
  ASSERT_EQ(testing::Upgrader({"--update"}).status, 0);
  fs::remove_all(site.w.release());
  site.Release(kNext, "next");
  std::string list = kList;
  for (int i = 0; i < kManyFiles; ++i) {
    const std::string name = "part-" + std::to_string(100 + i) + ".dat";
    site.w.AddFile(name, "part " + std::to_string(i));
    list.insert(list.rfind("</l>"), "<file name=\"" + name + "\"/>");
  }
  list.insert(2, std::string(" version=\"") + kNext + "\"");
  site.w.SetList(list);
  ASSERT_NO_FATAL_FAILURE(site.w.Sign());
  ASSERT_NO_FATAL_FAILURE(CutOffAt("file-placed@3"));
  const fs::path installed = site.w.versionDir(), next = site.w.install() / kNext;
  const std::string a = ReadText(installed / "a.dat");
  fs::remove(installed / "a.dat");
  fs::permissions(installed / testing::kSiteProgram, fs::perms(0644));
  const std::string cutOff = site.Installation();
  const testing::UpgraderRun run = testing::Upgrader({"--update"});
  EXPECT_EQ(run.status, 2) << run.output;
  const std::string said = run.output;
  for (const std::string& line : std::vector<std::string>{
           kNotOneVersion + site.journal().string() + "\r\n",
           u8"\r\n1.00.0300: 文件不存在:" + next.string() + "/{part-100.dat,part-101.dat,",
           u8"（共" + std::to_string(kManyFiles) + u8"个）\r\n",
           u8"\r\n1.00.0300: HKLM\\SOFTWARE\\Tuvak\\Pharmecy\\SystemVar 1.00.0200\r\n",
           u8"\r\n1.00.0200: 文件不存在:" + (installed / "a.dat").string() + "\r\n",
           u8"\r\n1.00.0200: 程序不可执行:" + (installed / testing::kSiteProgram).string(),
       })
    EXPECT_NE(said.find(line), std::string::npos) << line << "\nin\n" << said;
  EXPECT_EQ(said.find(u8"已截断"), std::string::npos) << said;
  EXPECT_EQ(site.Installation(), cutOff);
  // What the text says to do.
  WriteText(installed / "a.dat", a);
  fs::permissions(installed / testing::kSiteProgram, fs::perms(0755));
  const testing::UpgraderRun settled = testing::Upgrader({"--update"});
  EXPECT_EQ(settled.status, 0) << settled.output;
  EXPECT_EQ(reg::GetValue(reg::Hive::LocalMachine, "SOFTWARE\\Tuvak\\Pharmecy", "SystemVar")->Text(), kNext)
      << settled.output;
  EXPECT_EQ(ClassesRootText(kServerKey), site.library(kNext).string());
}

// The site's release with two more files in subfolders of its folder: one
// in a subfolder, one two levels down named with backslashes (as a list
// made elsewhere names it).
void AddFilesInSubfolders(Site& site) {
  site.w.AddFile("sub/x.dat", "in a subfolder");
  site.w.AddFile("a/b/y.dat", "two levels down");
  const fs::path deep = site.w.release() / "a/b/y.dat";
  std::string list = kList;
  list.insert(list.rfind("</l>"), "<file name=\"sub/x.dat\"/><file name=\"a\\b\\y.dat\" md5=\"" +
                                      testing::Md5Hex(deep) + "\" size=\"" + std::to_string(fs::file_size(deep)) +
                                      "\"/>");
  site.w.SetList(list);
  site.w.Sign();
}

// The update makes the subfolders its list names inside the version's
// folder, and the version is whole with the files in them. A run cut off
// or failing anywhere on the way, right after it made a subfolder too, is
// settled: taken back with the folders it made, or ended with the release.
TEST(CutOffUpdate, FilesInSubfoldersOfTheVersionsFolderArePlacedAndACutOffRunSettles) {
  std::string installed;
  {
    Site site;
    AddFilesInSubfolders(site);
    const testing::UpgraderRun run = testing::Upgrader({"--update"});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(ReadText(site.w.versionDir() / "sub/x.dat"), "in a subfolder");
    EXPECT_EQ(ReadText(site.w.versionDir() / "a/b/y.dat"), "two levels down");
    const VersionFiles files = CheckVersionFiles(InstallRoots(site.w.install().string(), site.w.system().string()),
                                                 site.w.install().string(), UpdateWorld::kRelease,
                                                 site.w.releasePublicKey());
    EXPECT_TRUE(files.notWhole.empty()) << (files.notWhole.empty() ? "" : files.notWhole.front().Text());
    EXPECT_FALSE(fs::exists(site.journal()));
    installed = site.Installation();
  }
  struct Case {
    const char* point;
    bool stepFails;
    const char* repairCutOffAt;
    bool endsInstalled;
  } cases[] = {
      // The version's folder is the first made, then "sub", "a", "a/b".
      {"folder-made@2", false, nullptr, false},
      {"folder-made@4", false, nullptr, false},
      {"file-placed@6", false, nullptr, false},
      {"file-placed@7", false, nullptr, false},
      {"programs-ran", false, nullptr, false},
      {"registered", false, nullptr, true},
      {"taking-back-files", true, nullptr, false},
      {"programs-ran", false, "taking-back-files", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.point) + (c.stepFails ? ", failing step" : "") +
                 (c.repairCutOffAt ? std::string(", repair cut off at ") + c.repairCutOffAt : ""));
    Site site(c.stepFails ? kStepFails : "");
    AddFilesInSubfolders(site);
    const std::string before = site.Installation();
    ASSERT_NO_FATAL_FAILURE(CutOffAt(c.point));
    EXPECT_TRUE(fs::exists(site.journal()));
    if (c.repairCutOffAt) {
      ASSERT_NO_FATAL_FAILURE(CutOffAt(c.repairCutOffAt));
    }
    EXPECT_EQ(Repair(), 1);
    EXPECT_EQ(site.Installation(), c.endsInstalled ? installed : before);
    if (!c.endsInstalled) {
      EXPECT_FALSE(fs::exists(site.w.versionDir()));
    }
    EXPECT_EQ(Repair(), 0);
  }
  // A failed run takes back the folders it made.
  Site site(kStepFails);
  AddFilesInSubfolders(site);
  const std::string before = site.Installation();
  EXPECT_NE(testing::Upgrader({"--update"}).status, 0);
  EXPECT_EQ(site.Installation(), before);
  EXPECT_FALSE(fs::exists(site.w.versionDir()));
}

}  // namespace
}  // namespace update
