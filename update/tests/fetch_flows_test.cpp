// The update client's exports against the stand-in update service.
#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <thread>

#include "platform/codepage.h"
#include "platform/testing/other_users.h"
#include "support/call_log.h"
#include "support/ice_settings.h"
#include "update/tests/update_world.h"
#include "update/install_lock.h"
#include "update/installation.h"
#include "update/tuvak_fetch.h"
#include "update/update_errors.h"
#include "update/update_flows.h"

namespace update {
namespace {

using testing::ReadText;
using testing::SetPharmecy;
using testing::UpdateWorld;
namespace fs = std::filesystem;

std::string A(const char* utf8) { return platform::Utf8ToAnsi(utf8); }

const std::string kUpdate = A(u8"C010001E 客户机医保核心组件版本更新时发生意外错误:") + "\r\n";
const std::string kAll = A(u8"C030001E 下载所有下载组件时发生意外错误:") + "\r\n";
const std::string kOne = A(u8"C040002E 下载并校验单个文件时发生意外错误:") + "\r\n";
const std::string kMismatch = A(u8"C040001E 下载文件的摘要信息与原摘要信息不一致:");

class FetchFlows : public ::testing::Test {
 protected:
  int Update(const char* version = UpdateWorld::kInstalled, int force = 0) {
    std::memset(message, 'x', sizeof message);
    return ClientAutoUpdate(version, force, message);
  }
  int Check(const char* version = UpdateWorld::kInstalled) {
    std::memset(message, 'x', sizeof message);
    std::memset(newVersion, 0, sizeof newVersion);
    return CheckVersion(version, newVersion, message);
  }
  // One plain file "a.dat" in the release.
  void OneFile(const std::string& bytes = "the bytes of a") {
    w.AddFile("a.dat", bytes);
    w.SetList(R"(<files><file name="a.dat"/></files>)");
    w.Sign();
  }
  std::string Message() const { return message; }

  UpdateWorld w;
  char message[1024];
  char newVersion[64];
};

TEST_F(FetchFlows, NewerReleaseIsDownloadedVerifiedPlacedRegisteredAndStarted) {
  const fs::path marker = w.dir() / "registered", started = w.dir() / "started";
  platform::testing::ScopedEnv registered("TUVAK_TEST_REGISTERED", marker.string());
  w.AddFile("TuvakThing.dat", std::string(250000, 'q'));  // three chunks
  w.AddFile("component.so", ReadText(TUVAK_TEST_COMPONENT));
  w.AddFile("setup.sh", "#!/bin/sh\necho started > " + started.string() + "\n");
  w.AddFile("libSys.so", "system library");
  w.AddFile("empty.dat", "");
  w.SetList(R"(<?xml version="1.0" encoding="UTF-16"?><update><group><file name="TuvakThing.dat" operate=""/>
      <file name="component.so" operate="register"/></group><other name="x.dat"/>
      <file name="setup.sh" operate="runprogram"/><file name="libSys.so" operate="movetosystem"/>
      <file name="empty.dat"/></update>)");
  w.Sign();

  EXPECT_EQ(Update(), 1) << Message();
  EXPECT_EQ(Message(), "");
  EXPECT_EQ(UpdateWorld::Files(w.versionDir()), (std::vector<std::string>{"TuvakThing.dat", "component.so", "empty.dat",
                                                                          "filelist.xml", "filelist.xml.sig"}));
  // The version keeps its signed list, as the service gave it.
  for (const char* name : {"filelist.xml", "filelist.xml.sig"})
    EXPECT_EQ(ReadText(w.versionDir() / name), ReadText(w.release() / name)) << name;
  EXPECT_EQ(UpdateWorld::Files(w.install() / "Upgrade"), std::vector<std::string>{"setup.sh"});
  EXPECT_EQ(UpdateWorld::Files(w.system()), std::vector<std::string>{"libSys.so"});
  for (const char* name : {"TuvakThing.dat", "component.so", "empty.dat"})
    EXPECT_EQ(ReadText(w.versionDir() / name), ReadText(w.release() / name)) << name;
  EXPECT_EQ(ReadText(w.system() / "libSys.so"), "system library");
  EXPECT_EQ(ReadText(marker), "registered\n");
  struct stat st {};
  ASSERT_EQ(stat((w.install() / "Upgrade/setup.sh").c_str(), &st), 0);
  EXPECT_TRUE(st.st_mode & S_IXUSR);
  for (int i = 0; i < 250 && ReadText(started).empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(ReadText(started), "started\n");

  // Every request as the service's 3.3 run time expects it.
  const auto records = w.service().recorder().Records();
  ASSERT_FALSE(records.empty());
  for (const auto& r : records) {
    EXPECT_EQ(r.mode, 1) << r.operation;  // Nonmutating
    EXPECT_EQ(r.encoding, "1.0") << r.operation;
  }
}

TEST_F(FetchFlows, NothingToUpdateTouchesNothing) {
  OneFile();
  EXPECT_EQ(Update(UpdateWorld::kRelease), 0);
  EXPECT_EQ(Message(), "");
  EXPECT_TRUE(UpdateWorld::Files(w.install()).empty());
  EXPECT_FALSE(fs::exists(w.versionDir()));
  // Forced, the same version is installed anew.
  EXPECT_EQ(Update(UpdateWorld::kRelease, 1), 1) << Message();
  EXPECT_EQ(UpdateWorld::Files(w.versionDir()), (std::vector<std::string>{"a.dat", "filelist.xml", "filelist.xml.sig"}));
}

TEST_F(FetchFlows, CheckVersionNamesTheServicesVersion) {
  OneFile();
  EXPECT_EQ(Check(), 1);
  EXPECT_EQ(std::string(newVersion), UpdateWorld::kRelease);
  EXPECT_EQ(Message(), "");
  EXPECT_EQ(Check(UpdateWorld::kRelease), 0);
  EXPECT_EQ(std::string(newVersion), UpdateWorld::kRelease);
  // A longer name arrives cut to 19 bytes.
  w.service().scenario().Set("FileServer.checkUpdate", standins::Rule::Answer("version=1234567890123456789012345"));
  EXPECT_EQ(Check(), 1);
  EXPECT_EQ(std::string(newVersion), "1234567890123456789");
  EXPECT_TRUE(UpdateWorld::Files(w.install()).empty());
}

// 1 says a version newer than the client's exists: the service's
// needUpdate for a release that is not newer (a stale or foreign service)
// answers 0, so Open goes on; the update would refuse that release.
TEST_F(FetchFlows, CheckVersionAnswersOneOnlyForANewerRelease) {
  OneFile();
  const struct {
    const char* offered;
    int answer;
  } cases[] = {{"1.00.0050", 0}, {"1.00.0100", 0}, {"1.0.100", 0}, {"1.00.0099.9", 0}, {"beta", 0},
               {"1.00.0101", 1}, {"1.00.0100.1", 1}, {"2", 1}};
  for (const auto& c : cases) {
    w.service().scenario().Set("FileServer.checkUpdate", standins::Rule::Answer(std::string("version=") + c.offered));
    EXPECT_EQ(Check(), c.answer) << c.offered;
    EXPECT_EQ(std::string(newVersion), c.offered);
    EXPECT_EQ(Message(), "") << c.offered;
  }
  EXPECT_TRUE(UpdateWorld::Files(w.install()).empty());
}

// Without a version to compare with, no release is newer: only the forced
// update installs one, and the refusal names what was installed.
TEST_F(FetchFlows, AnInstalledVersionThatIsNoVersionIsNamedInTheRefusal) {
  OneFile();
  for (const char* installed : {"", "abc", "1..2", "1.00.0100 "}) {
    EXPECT_EQ(Update(installed), -1) << installed;
    EXPECT_EQ(Message(), kUpdate + A(u8"C010012E 已安装版本不是以“.”连接的十进制数，只有强制升级才安装:已安装版本'") +
                             installed + "'");
    EXPECT_TRUE(UpdateWorld::Files(w.install()).empty()) << installed;
  }
  EXPECT_EQ(Update("", 1), 1) << Message();
}

TEST_F(FetchFlows, ForcedUpdateWithAnEmptyList) {
  w.SetList("");
  EXPECT_EQ(Update(UpdateWorld::kRelease, 1), -1);
  EXPECT_EQ(Message(), kUpdate + A(u8"C010004E 下载文件列表为空。"));
}

TEST_F(FetchFlows, OneDigestMismatchIsFetchedAgainTwoFail) {
  OneFile();
  w.service().scenario().Set("FileServer.getFileCompressed", standins::Rule::Answer("corrupt=1"));
  EXPECT_EQ(Update(), 1) << Message();
  EXPECT_EQ(ReadText(w.versionDir() / "a.dat"), "the bytes of a");
}

TEST_F(FetchFlows, TwoDigestMismatchesFailAndPlaceNothing) {
  OneFile();
  w.service().scenario().Set("FileServer.getFileCompressed", standins::Rule::Answer("corrupt=2"));
  EXPECT_EQ(Update(), -1);
  const std::string remote = std::string(UpdateWorld::kRelease) + "/a.dat";
  EXPECT_EQ(Message(), kUpdate + kAll + kOne + remote + "\r\n" + kMismatch + remote);
  EXPECT_TRUE(UpdateWorld::Files(w.versionDir()).empty());
}

// Each file's own signature: a missing one and one that does not verify
// have their own texts; nothing is placed.
TEST_F(FetchFlows, UnsignedOrBadlySignedFilesAreRefusedAndNothingIsPlaced) {
  const std::string remote = std::string(UpdateWorld::kRelease) + "/a.dat";
  const std::string file = kUpdate + kAll + kOne + remote + "\r\n";
  const std::string unsigned_ =
      file + A(u8"C040005E 下载文件没有签名:") + remote + "\r\n" + A(u8"文件不存在:") + remote + ".sig";
  const std::string badlySigned = file + A(u8"C040006E 下载文件的签名校验失败:") + remote;
  struct Case {
    const char* what;
    std::function<void()> arrange;
    const std::string& refused;
  } cases[] = {
      {"signed with another key", [&] { w.SignWithOtherKey("a.dat"); }, badlySigned},
      {"no signature", [&] { fs::remove(w.release() / "a.dat.sig"); }, unsigned_},
      {"a damaged signature", [&] { testing::WriteText(w.release() / "a.dat.sig", "not a signature"); }, badlySigned},
      {"an empty signature", [&] { testing::WriteText(w.release() / "a.dat.sig", ""); }, badlySigned},
      // The list names the file's new bytes, its signature is of the old.
      {"a file changed after signing",
       [&] {
         w.AddFile("a.dat", "other bytes");
         w.SetList(R"(<files><file name="a.dat"/></files>)");
         w.CompleteList();
         w.SignOne("filelist.xml");
       },
       badlySigned},
  };
  for (const auto& c : cases) {
    OneFile();
    c.arrange();
    EXPECT_EQ(Update(), -1) << c.what;
    EXPECT_EQ(Message(), c.refused) << c.what;
    EXPECT_TRUE(UpdateWorld::Files(w.install()).empty()) << c.what;
  }
  OneFile();
  EXPECT_EQ(Update(), 1) << Message();
}

// The list as a whole: refused before any file of the release is fetched,
// each refusal with its own text.
TEST_F(FetchFlows, AnUnsignedOrAlteredListIsRefusedBeforeAnyFileIsFetched) {
  const std::string listSig = std::string(UpdateWorld::kRelease) + "/filelist.xml.sig";
  const std::string badList = kUpdate + A(u8"C010009E 文件列表的签名校验失败:") + listSig;
  const std::string noKey = kUpdate + A(u8"C010007E 更新签名公钥UpdateTrustedKey未设置或不可用");
  const std::string key = w.releasePublicKey();
  struct Case {
    const char* what;
    std::function<void()> arrange;
    std::string refused;
  } cases[] = {
      {"no list signature", [&] { fs::remove(w.release() / "filelist.xml.sig"); },
       kUpdate + A(u8"C010008E 文件列表没有签名:") + listSig + "\r\n" + A(u8"文件不存在:") + listSig},
      {"a list signed with another key", [&] { w.SignWithOtherKey("filelist.xml"); }, badList},
      {"an entry's operate changed",
       [&] {
         std::string list = ReadText(w.release() / "filelist.xml");
         list.replace(list.find("<file "), 6, R"(<file operate="runprogram" )");
         w.SetList(list);
       },
       badList},
      {"an entry added",
       [&] {
         std::string list = ReadText(w.release() / "filelist.xml");
         list.insert(list.find("<file "), R"(<file name="b.dat"/>)");
         w.AddFile("b.dat", "b");
         w.SetList(list);
         w.SignOne("b.dat");
       },
       badList},
      {"a list signed for another version name",
       [&] {
         w.SetList(R"(<files version="1.00.0300"><file name="a.dat"/></files>)");
         w.Sign();
       },
       kUpdate + A(u8"C010010E 文件列表签名的版本与更新服务给出的版本不一致:文件列表版本") + "1.00.0300" +
           A(u8",更新服务版本") + UpdateWorld::kRelease},
      {"a list that names no version",
       [&] {
         w.SetList(R"(<files version=""><file name="a.dat"/></files>)");
         w.Sign();
       },
       kUpdate + A(u8"C010010E 文件列表签名的版本与更新服务给出的版本不一致:文件列表版本") + A(u8",更新服务版本") +
           UpdateWorld::kRelease},
      {"no trusted key", [&] { SetPharmecy("UpdateTrustedKey", ""); }, noKey},
      {"a key that is no public key",
       [&] { SetPharmecy("UpdateTrustedKey", "-----BEGIN PUBLIC KEY-----\nAA==\n-----END PUBLIC KEY-----\n"); }, noKey},
  };
  for (const auto& c : cases) {
    OneFile();
    SetPharmecy("UpdateTrustedKey", key);
    c.arrange();
    w.service().recorder().Clear();
    EXPECT_EQ(Update(), -1) << c.what;
    EXPECT_EQ(Message(), c.refused) << c.what;
    EXPECT_TRUE(UpdateWorld::Files(w.install()).empty()) << c.what;
    for (const auto& r : w.service().recorder().Records())
      if (r.arguments.count("path")) {
        EXPECT_EQ(r.arguments.at("path"), listSig) << c.what << ": " << r.operation;
      }
  }
}

// A service that refuses to give a signature is named with its own text,
// after the text of the signature it did not give.
TEST_F(FetchFlows, ARefusedSignatureRequestGivesTheServicesText) {
  const std::string remote = std::string(UpdateWorld::kRelease) + "/a.dat";
  const std::string listSig = std::string(UpdateWorld::kRelease) + "/filelist.xml.sig";
  const std::string refusal = A(u8"替身服务拒绝了 getFileInfo");
  struct Case {
    const char* what;
    const char* request;  // the signature's getFileInfo, counted from the proxy's check of the service
    std::string signature;
    std::string says;
  } cases[] = {
      {"the list's signature", "@3", listSig, kUpdate + A(u8"C010008E 文件列表没有签名:") + listSig + "\r\n" + refusal},
      {"a file's signature", "@7", remote + ".sig",
       kUpdate + kAll + kOne + remote + "\r\n" + A(u8"C040005E 下载文件没有签名:") + remote + "\r\n" + refusal},
  };
  for (const auto& c : cases) {
    OneFile();
    w.service().scenario().Clear();
    w.service().recorder().Clear();
    w.service().scenario().Set(c.request, standins::Rule::Refuse(1));
    EXPECT_EQ(Update(), -1) << c.what;
    EXPECT_EQ(Message(), c.says) << c.what;
    EXPECT_TRUE(UpdateWorld::Files(w.install()).empty()) << c.what;
    // The run ended at the refused request, the signature's.
    const auto records = w.service().recorder().Records();
    ASSERT_FALSE(records.empty()) << c.what;
    EXPECT_EQ(records.back().operation, "getFileInfo") << c.what;
    EXPECT_EQ(records.back().arguments.at("path"), c.signature) << c.what;
  }
}

// A file where the version's folder goes is named with the system's reason,
// and is left as it is.
TEST_F(FetchFlows, AFileWhereTheVersionFolderGoesIsNamedAndLeft) {
  OneFile();
  testing::WriteText(w.versionDir(), "not a folder");
  EXPECT_EQ(Update(), -1);
  EXPECT_EQ(Message(), kUpdate + kAll + A(u8"不能建立目录:") + w.versionDir().string() + " : File exists");
  EXPECT_EQ(ReadText(w.versionDir()), "not a folder");
}

// A correctly signed release older than the installed version (a stale
// mirror, a replay) is installed only when the operator forces it.
TEST_F(FetchFlows, AnOlderReleaseIsInstalledOnlyByAForcedUpdate) {
  OneFile();
  for (const char* installed : {"1.00.0300", "1.01", "2"}) {
    EXPECT_EQ(Update(installed), -1) << installed;
    EXPECT_EQ(Message(), kUpdate + A(u8"C010011E 更新版本不高于已安装版本，只有强制升级才安装:更新版本") +
                             UpdateWorld::kRelease + A(u8",已安装版本") + installed);
    EXPECT_TRUE(UpdateWorld::Files(w.install()).empty()) << installed;
  }
  EXPECT_EQ(Update("1.00.0300", 1), 1) << Message();
  EXPECT_EQ(UpdateWorld::Files(w.versionDir()), (std::vector<std::string>{"a.dat", "filelist.xml", "filelist.xml.sig"}));
}

// The signed list names each file's digest and size: a file of another
// release, though signed, is not taken in its place.
TEST_F(FetchFlows, AFileOtherThanTheListNamesIsRefused) {
  OneFile();
  w.AddFile("a.dat", "bytes of another release");
  w.SignOne("a.dat");
  EXPECT_EQ(Update(), -1);
  EXPECT_EQ(Message(), kUpdate + kAll + A(u8"C030004E 下载文件的摘要或大小与签名的文件列表不一致:") +
                           UpdateWorld::kRelease + "/a.dat");
  EXPECT_TRUE(UpdateWorld::Files(w.install()).empty());
}

// A run that fails before everything was placed takes back what it placed:
// new files go, replaced ones come back, and the system folder is as it was.
TEST_F(FetchFlows, AFailedRunLeavesTheFoldersAsItFoundThem) {
  w.AddFile("a.dat", "new a");
  w.AddFile("b.dat", "new b");
  w.AddFile("libOne.so", "new one");
  w.AddFile("libTwo.so", "new two");
  w.AddFile("setup.sh", "#!/bin/sh\n");
  w.SetList(R"(<l><file name="a.dat"/><file name="libOne.so" operate="movetosystem"/><file name="setup.sh" operate="runprogram"/>
      <file name="libTwo.so" operate="movetosystem"/><file name="b.dat"/></l>)");
  w.Sign();
  testing::WriteText(w.system() / "libOne.so", "old one");

  // The last file fails its check: nothing of the run stays.
  fs::remove(w.release() / "b.dat.sig");
  EXPECT_EQ(Update(), -1);
  EXPECT_NE(Message().find(A(u8"C040005E 下载文件没有签名:")), std::string::npos) << Message();
  EXPECT_TRUE(UpdateWorld::Files(w.install()).empty());
  EXPECT_FALSE(fs::exists(w.versionDir()));
  EXPECT_EQ(UpdateWorld::Files(w.system()), std::vector<std::string>{"libOne.so"});
  EXPECT_EQ(ReadText(w.system() / "libOne.so"), "old one");

  // The second file cannot go into the system folder: the first comes back.
  w.SignOne("b.dat");
  fs::create_directories(w.system() / "libTwo.so" / "taken");
  EXPECT_EQ(Update(), -1);
  EXPECT_NE(Message().find(A(u8"C030001E 移动下载文件到Windows系统目录时发生意外错误:")), std::string::npos) << Message();
  EXPECT_EQ(ReadText(w.system() / "libOne.so"), "old one");
  EXPECT_TRUE(UpdateWorld::Files(w.install()).empty());
  fs::remove_all(w.system() / "libTwo.so");

  // A forced run over the installed version that fails keeps the installed
  // files as they were.
  EXPECT_EQ(Update(), 1) << Message();
  const std::vector<std::string> installed = UpdateWorld::Files(w.install());
  w.AddFile("a.dat", "newer a");
  w.Sign();
  fs::remove(w.release() / "b.dat.sig");
  EXPECT_EQ(Update(UpdateWorld::kRelease, 1), -1);
  EXPECT_EQ(UpdateWorld::Files(w.install()), installed);
  EXPECT_EQ(ReadText(w.versionDir() / "a.dat"), "new a");
  EXPECT_EQ(ReadText(w.system() / "libOne.so"), "new one");
}

// One update at a time on an installation: a run that comes while another
// holds the install root waits for it, and finds the version the other
// installed; a wait that lasts too long refuses the run with its own text.
TEST_F(FetchFlows, ASecondRunWaitsForTheFirstAndFindsWhatItInstalled) {
  OneFile();
  std::optional<InstallLock> first(std::in_place, w.install().string(), std::chrono::milliseconds(0));
  EXPECT_FALSE(first->waited());
  std::atomic<bool> done{false};
  int result = -9;
  std::thread second([&] {
    result = Update();
    done = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  EXPECT_FALSE(done) << "the second run did not wait";
  // What the first run did: the release installed.
  SetPharmecy("SystemVar", UpdateWorld::kRelease);
  first.reset();
  second.join();
  EXPECT_EQ(result, 0) << Message();
  EXPECT_EQ(Message(), "");
  EXPECT_FALSE(fs::exists(w.versionDir()));
  for (const auto& r : w.service().recorder().Records()) EXPECT_NE(r.operation, "getFileCompressed");

  InstallLock holder(w.install().string(), std::chrono::milliseconds(0));
  try {
    InstallLock waiting(w.install().string(), std::chrono::milliseconds(300));
    ADD_FAILURE() << "a held lock was taken";
  } catch (const UpdateError& e) {
    EXPECT_EQ(std::string(e.what()), A(u8"C010014E 另一个更新正在安装目录中进行，等待超时，更新未进行:") + w.install().string());
  }
  try {
    InstallLock missing((w.dir() / "no-such-root").string(), std::chrono::milliseconds(0));
    ADD_FAILURE() << "a missing root was locked";
  } catch (const UpdateError& e) {
    const std::string refused = A(u8"C010013E 不能锁定安装目录，更新未进行:") + (w.dir() / "no-such-root").string();
    EXPECT_EQ(std::string(e.what()).rfind(refused + " : ", 0), 0u) << e.what();
  }
}

// A user who may only read the installation holds an flock of the install
// root (as any reader can) and of the lock folder where it can open it,
// until told to let go: a run still takes the lock at once.
TEST_F(FetchFlows, ALockHeldByAUserWhoMayOnlyReadTheInstallationHoldsNoRunBack) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to hold the lock as another user";
  for (fs::path at = w.install(); at != at.root_path(); at = at.parent_path()) {
    struct stat st {};
    if (::stat(at.c_str(), &st) == 0) ::chmod(at.c_str(), (st.st_mode & 07777) | 0005);
  }
  { const InstallLock first(w.install().string(), std::chrono::milliseconds(0)); }
  platform::testing::OutsiderHoldingLocks outsider(65534, {w.install(), w.install() / kInstallLockFolder});
  ASSERT_TRUE(outsider.holding());
  ASSERT_TRUE(outsider.held(0).flocked) << "the outsider holds no flock of the install root";
  try {
    const InstallLock run(w.install().string(), std::chrono::milliseconds(0));
    EXPECT_FALSE(run.waited());
  } catch (const UpdateError& e) {
    ADD_FAILURE() << e.what();
  }
  EXPECT_TRUE(outsider.Release());
}

// A run that was ended while it downloaded or placed (killed) left its
// temporary names beside the files; the next run removes those of the files
// it places, and nothing else.
TEST_F(FetchFlows, TemporaryFilesOfAnEndedRunAreRemoved) {
  OneFile();
  for (const char* name :
       {"a.dat.part-Ab12Cd", "a.dat.previous-xY34zW", "a.dat.part-short", "b.dat.part-Ab12Cd", "notes.txt"})
    testing::WriteText(w.versionDir() / name, "left");
  EXPECT_EQ(Update(), 1) << Message();
  EXPECT_EQ(UpdateWorld::Files(w.versionDir()),
            (std::vector<std::string>{"a.dat", "a.dat.part-short", "b.dat.part-Ab12Cd", "filelist.xml",
                                      "filelist.xml.sig", "notes.txt"}));
}

// Files are placed only through real folders: a symbolic link below the
// install root (or in the system folder) that leads elsewhere is refused
// and nothing is written there.
TEST_F(FetchFlows, AFolderThatIsALinkIsNotFollowed) {
  const fs::path outside = w.dir() / "outside";
  w.AddFile("bin/x.dat", "x");
  w.AddFile("libSys.so", "system");
  w.AddFile("sub/libSys.so", "system in sub");
  struct Case {
    const char* what;
    fs::path link;
    std::string list;
    fs::path folder;  // made beforehand: the update makes no subfolders
  } cases[] = {
      {"a folder in the version's folder", w.versionDir() / "bin", R"(<l><file name="bin/x.dat"/></l>)",
       w.versionDir()},
      {"the version's folder", w.versionDir(), R"(<l><file name="bin/x.dat"/></l>)", w.install()},
      {"a folder in the system folder", w.system() / "sub",
       R"(<l><file name="libSys.so" operate="movetosystem"/><file name="sub/libSys.so" operate="movetosystem"/></l>)",
       w.versionDir() / "sub"},
  };
  for (const auto& c : cases) {
    fs::remove_all(w.install());
    fs::create_directories(c.folder);
    fs::remove_all(outside);
    fs::create_directories(outside / "bin");
    fs::create_directories(c.link.parent_path());
    fs::create_directory_symlink(outside, c.link);
    w.SetList(c.list);
    w.Sign();
    EXPECT_EQ(Update(), -1) << c.what;
    EXPECT_NE(Message().find(A(u8"安装路径中的文件夹是符号链接，不能经由它放置文件:") + c.link.string()), std::string::npos)
        << c.what << ": " << Message();
    EXPECT_EQ(UpdateWorld::Files(outside), std::vector<std::string>{}) << c.what;
    EXPECT_TRUE(fs::is_symlink(c.link)) << c.what;
    fs::remove(c.link);
  }
  EXPECT_EQ(UpdateWorld::Files(w.system()), std::vector<std::string>{});
}

TEST_F(FetchFlows, AVersionNameThatIsNoPlainNameIsRefused) {
  OneFile();
  for (const char* name : {"..", "../evil", "/tmp/evil", "a/b", "."}) {
    w.service().scenario().Set("FileServer.checkUpdate", standins::Rule::Answer(std::string("version=") + name));
    EXPECT_EQ(Update(), -1) << name;
    EXPECT_EQ(Message(), kUpdate + A(u8"C010006E 更新服务给出的版本名不能用作目录名:") + name);
  }
  EXPECT_TRUE(UpdateWorld::Files(w.install()).empty());
  EXPECT_FALSE(fs::exists(w.dir() / "evil"));
}

TEST_F(FetchFlows, AnEmptyOrRelativeInstallRootIsRefused) {
  OneFile();
  for (const char* root : {"", "relative/tuvak", "C:Program Filestuvak"}) {
    SetPharmecy("InstallDir", root);
    EXPECT_EQ(Update(), -1) << root;
    EXPECT_EQ(Message(), kUpdate + A(u8"C010005E 安装目录未设置或不是绝对路径:") + root);
  }
}

TEST_F(FetchFlows, NamesLeavingTheirDirectoryAndEmptyNamesAreSkipped) {
  w.AddFile("good.dat", "good");
  w.SetList(R"(<l><file name="../x.dat" operate="runprogram"/><file name="/abs.dat"/><file name="C:/x.dat"/>
      <file name="a/../../x.dat" operate="register"/><file name="" operate="register"/><file operate="runprogram"/>
      <file name="good.dat"/></l>)");
  w.Sign();
  EXPECT_EQ(Update(), 1) << Message();
  const std::string version = UpdateWorld::kRelease;
  EXPECT_EQ(UpdateWorld::Files(w.install()),
            (std::vector<std::string>{version + "/filelist.xml", version + "/filelist.xml.sig", version + "/good.dat"}));
  std::vector<std::string> asked;
  for (const auto& r : w.service().recorder().Records())
    if (r.operation == "getFileInfo") asked.push_back(r.arguments.at("path"));
  const std::string good = std::string(UpdateWorld::kRelease) + "/good.dat";
  EXPECT_EQ(asked, (std::vector<std::string>{std::string(UpdateWorld::kRelease) + "/filelist.xml.sig", good, good + ".sig"}));
}

TEST_F(FetchFlows, AChunkCutShortOrAConnectionCutFailsTheDownload) {
  OneFile(std::string(150000, 'z'));
  const std::string remote = std::string(UpdateWorld::kRelease) + "/a.dat";
  const std::string download = kUpdate + kAll + kOne + remote + "\r\n" +
                               A(u8"C050004E 下载单个文件时发生意外错误:") + "\r\n" + remote + "\r\n";
  w.service().scenario().Set("FileServer.getFileCompressed", standins::Rule::Answer("truncate=120000"));
  EXPECT_EQ(Update(), -1);
  EXPECT_EQ(Message(), download + A(u8"C050003E 写文件错误 '") + remote + "' : " +
                           A(u8"更新服务提前结束了文件:已收到字节数120000,应有字节数150000"));
  EXPECT_TRUE(UpdateWorld::Files(w.versionDir()).empty());

  // The sixth request fetches the file (after the type check, the list, and
  // the list's signature: its size, its bytes; then the file's size); Ice
  // sends a nonmutating request once more after a lost connection.
  w.service().scenario().Clear();
  for (const char* request : {"@6", "@7", "@8"}) w.service().scenario().Set(request, standins::Rule::Drop());
  EXPECT_EQ(Update(), -1);
  EXPECT_EQ(Message().rfind(download + A(u8"C0A0002E 调用自动更新支持服务失败:"), 0), 0u) << Message();
  EXPECT_NE(Message().find("ConnectionLostException"), std::string::npos) << Message();
  EXPECT_TRUE(UpdateWorld::Files(w.versionDir()).empty());
}

TEST_F(FetchFlows, AFileTheServiceDoesNotHold) {
  w.SetList(R"(<l><file name="missing.dat"/></l>)");
  w.Sign();
  EXPECT_EQ(Update(), -1);
  EXPECT_EQ(Message(), kUpdate + kAll + A(u8"文件不存在:") + UpdateWorld::kRelease + "/missing.dat");
}

TEST_F(FetchFlows, AServiceRefusalCarriesTheServicesText) {
  OneFile();
  w.service().scenario().Set("FileServer.checkUpdate", standins::Rule::Refuse(3));
  EXPECT_EQ(Check(), -1);
  EXPECT_EQ(Message(), A(u8"C090001E 检查客户机医保核心组件版本更新时发生意外错误:") + "\r\n" + A(u8"替身服务拒绝了 checkUpdate"));
}

// A registration that fails fails the run, which is taken back whole.
TEST_F(FetchFlows, ARegistrationThatFailsIsTakenBack) {
  w.AddFile("notalibrary.so", "text");
  w.SetList(R"(<l><file name="notalibrary.so" operate="register"/></l>)");
  w.Sign();
  EXPECT_EQ(Update(), -1);
  const std::string path = (w.versionDir() / "notalibrary.so").string();
  // The loader's reason follows the path.
  EXPECT_EQ(Message(), kUpdate + A(u8"C060001E 处理所有下载组件时发生意外错误:") + "\r\n" +
                           A(u8"C070001E 注册COM组件时发生意外错误:") + "\r\n" + path + "\r\n" + path +
                           ": file too short");
  EXPECT_FALSE(fs::exists(w.versionDir()));
}

namespace reg = platform::registry;

// A registration that fails because the registry store takes no change says
// why.
TEST_F(FetchFlows, ARegistrationTheStoreRefusesSaysWhy) {
  platform::testing::ScopedEnv registers("TUVAK_TEST_CLASS", "TuvakTest.Thing");
  w.AddFile("component.so", ReadText(TUVAK_TEST_COMPONENT));
  w.SetList(R"(<l><file name="component.so" operate="register"/></l>)");
  w.Sign();
  // The store's lock file is a folder: no writer can take the lock.
  const std::string lock = reg::StorePath() + ".locks";
  fs::remove(lock);
  fs::create_directory(lock);
  EXPECT_EQ(Update(), -1);
  const std::string path = (w.versionDir() / "component.so").string();
  EXPECT_EQ(Message(), kUpdate + A(u8"C060001E 处理所有下载组件时发生意外错误:") + "\r\n" +
                           A(u8"C070001E 注册COM组件时发生意外错误:") + "\r\n" + path + "\r\ncannot lock " + lock +
                           ": Is a directory");
  fs::remove(lock);
}

std::string ClassesRootValue(const std::string& key) {
  const auto value = reg::GetValue(reg::Hive::ClassesRoot, key, "");
  return value ? value->Text() : "(none)";
}

std::string InstalledVersion() {
  const auto value = reg::GetValue(reg::Hive::LocalMachine, "SOFTWARE\\Tuvak\\Pharmecy", "SystemVar");
  return value ? value->Text() : "(none)";
}

// The release's install step is waited for. When it fails, the run fails
// and the counter is as it was: the classes the registration changed point
// where they pointed, the installed version is the old one, the version's
// folder is gone with what the step copied into it, the system folder and
// the upgrade folder hold what they held; the text names the step, how it
// ended and what it wrote last.
TEST_F(FetchFlows, AnInstallStepThatFailsFailsTheRunAndEverythingIsPutBack) {
  platform::testing::ScopedEnv registers("TUVAK_TEST_CLASS", "TuvakTest.Thing");
  const std::string tuvakReg = (fs::path(TUVAK_BINARY_DIR) / "bin/tuvak-reg").string();
  const fs::path kits = w.dir() / "kits";
  testing::WriteText(kits / "libKit.so", "a maker's kit");
  w.AddFile("component.so", ReadText(TUVAK_TEST_COMPONENT));
  w.AddFile("libSys.so", "new system library");
  w.AddFile("setup.sh",
            "#!/bin/sh\nset -e\ncp " + (kits / "libKit.so").string() + " " + w.versionDir().string() + "/\n" + tuvakReg +
                " set HKLM 'SOFTWARE\\Tuvak\\Pharmecy' SystemVar " + UpdateWorld::kRelease +
                "\necho 'kits copied'\necho 'the site step failed' >&2\nexit 3\n");
  const std::string list = R"(<l><file name="component.so" operate="register"/>
      <file name="libSys.so" operate="movetosystem"/><file name="setup.sh" operate="runprogram"/></l>)";
  w.SetList(list);
  w.Sign();
  testing::WriteText(w.system() / "libSys.so", "old system library");
  testing::WriteText(w.install() / "Upgrade/install-1.00.0100", "the step of the installed version");
  reg::SetValue(reg::Hive::ClassesRoot, "TuvakTest.Thing\\CLSID", "", reg::Value::String("old"));

  EXPECT_EQ(Update(), -1);
  const std::string step = (w.install() / "Upgrade/setup.sh").string();
  EXPECT_EQ(Message(), kUpdate + A(u8"C060001E 处理所有下载组件时发生意外错误:") + "\r\n" +
                           A(u8"C080003E 运行的应用程序失败:") + "\r\n" + step + "\r\n" + A(u8"退出码") + "3\r\n" +
                           "kits copied\nthe site step failed");
  EXPECT_EQ(ClassesRootValue("TuvakTest.Thing\\CLSID"), "old");
  EXPECT_FALSE(reg::KeyExists(reg::Hive::ClassesRoot, "TuvakTest.Thing.2"));
  EXPECT_EQ(InstalledVersion(), UpdateWorld::kInstalled);
  EXPECT_FALSE(fs::exists(w.versionDir()));
  EXPECT_EQ(UpdateWorld::Files(w.install()), std::vector<std::string>{"Upgrade/install-1.00.0100"});
  EXPECT_EQ(UpdateWorld::Files(w.system()), std::vector<std::string>{"libSys.so"});
  EXPECT_EQ(ReadText(w.system() / "libSys.so"), "old system library");

  // The same step succeeding: the run succeeds, after the step ended.
  w.AddFile("setup.sh", "#!/bin/sh\nsleep 1\n" + tuvakReg + " set HKLM 'SOFTWARE\\Tuvak\\Pharmecy' SystemVar " +
                            UpdateWorld::kRelease + "\n");
  w.SetList(list);
  w.Sign();
  EXPECT_EQ(Update(), 1) << Message();
  EXPECT_EQ(InstalledVersion(), UpdateWorld::kRelease);
  EXPECT_EQ(ClassesRootValue("TuvakTest.Thing\\CLSID"), "new");
}

// A program that does not end in time is ended, and fails the run with its
// own text.
TEST_F(FetchFlows, AProgramThatDoesNotEndInTimeIsEndedAndFails) {
  const fs::path program = w.dir() / "slow.sh";
  testing::WriteText(program, "#!/bin/sh\necho started\nsleep 60\n");
  fs::permissions(program, fs::perms::owner_all);
  const auto begun = std::chrono::steady_clock::now();
  try {
    RunProgram(program.string(), std::chrono::seconds(1));
    ADD_FAILURE() << "the program did not fail";
  } catch (const UpdateError& e) {
    EXPECT_EQ(std::string(e.what()), A(u8"C080004E 运行的应用程序没有按时结束，已被终止:") + "\r\n" + program.string() +
                                         "\r\n" + A(u8"运行超过秒数:") + "1\r\nstarted");
  }
  EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(30));
}

// What cannot be put back is named, and the run says the installation is
// incomplete: here the step left the registry store unreadable.
TEST_F(FetchFlows, WhatCannotBePutBackIsNamed) {
  const std::string tuvakReg = (fs::path(TUVAK_BINARY_DIR) / "bin/tuvak-reg").string();
  w.AddFile("setup.sh", "#!/bin/sh\n" + tuvakReg + " set HKLM 'SOFTWARE\\Tuvak\\Pharmecy' SystemVar " +
                            UpdateWorld::kRelease + "\necho damaged > \"$TUVAK_REGISTRY\"\nexit 1\n");
  w.SetList(R"(<l><file name="setup.sh" operate="runprogram"/></l>)");
  w.Sign();
  EXPECT_EQ(Update(), -2);
  EXPECT_NE(Message().find(A(u8"C080003E 运行的应用程序失败:")), std::string::npos) << Message();
  const std::string notPutBack = A(u8"C010015E 更新失败后未能完全恢复原有版本:");
  EXPECT_NE(Message().find("\r\n" + notPutBack + "\r\nHKLM\\SOFTWARE\\Tuvak\\Pharmecy\\SystemVar"), std::string::npos)
      << Message();
  EXPECT_FALSE(fs::exists(w.install() / "Upgrade"));
}

// More than the message buffer holds could not be put back: the message is
// cut before a note that says so, and the call log holds every name.
TEST_F(FetchFlows, AListOfWhatCannotBePutBackTooLongForTheMessageIsWholeInTheCallLog) {
  const fs::path breaks = w.dir() / "the-step-breaks";
  std::string list = "<l>";
  std::vector<std::string> names;
  for (int i = 0; i < 40; ++i) {
    names.push_back("a-file-with-a-name-long-enough-to-fill-a-line-" + std::to_string(i) + ".dat");
    w.AddFile(names.back(), "bytes " + std::to_string(i));
    list += "<file name=\"" + names.back() + "\"/>";
  }
  // When told to, the step turns each file it finds into a folder that holds
  // one (nothing can be put back over it), and fails.
  w.AddFile("setup.sh", "#!/bin/sh\n[ -e " + breaks.string() + " ] || exit 0\ncd " + w.versionDir().string() +
                            "\nfor f in *.dat; do rm \"$f\"; mkdir \"$f\"; : > \"$f/x\"; done\nexit 1\n");
  w.SetList(list + R"(<file name="setup.sh" operate="runprogram"/></l>)");
  w.Sign();
  ASSERT_EQ(Update(), 1) << Message();
  testing::WriteText(breaks, "");

  EXPECT_EQ(Update(UpdateWorld::kRelease, 1), -2);
  const std::string note = A(u8"……（以下已截断，全文见日志LCMedicareComLog.log）");
  EXPECT_LE(Message().size(), 1023u);
  ASSERT_GT(Message().size(), note.size());
  EXPECT_EQ(Message().substr(Message().size() - note.size()), note) << Message();
  EXPECT_NE(Message().find("\r\n" + A(u8"C010015E 更新失败后未能完全恢复原有版本:") + "\r\n"), std::string::npos)
      << Message();
  const std::string log = ReadText(CallLogPath());
  for (const std::string& name : names)
    EXPECT_NE(log.find((w.versionDir() / name).string()), std::string::npos) << name;
}

TEST_F(FetchFlows, NoProxyNoServiceAndNoAutoUpdate) {
  OneFile();
  SetPharmecy("NoAutoUpdate", "1");
  EXPECT_EQ(Update(), -1);
  EXPECT_EQ(Message(), A(u8"C000003W 客户机禁止自动更新操作"));
  EXPECT_TRUE(w.service().recorder().Records().empty());
  EXPECT_EQ(Check(), 1);  // the check does not consult it
  SetPharmecy("NoAutoUpdate", "1 ");
  EXPECT_EQ(Update(), 1) << Message();

  SetPharmecy("FileServer.Proxy", "");
  EXPECT_EQ(Update(), -1);
  EXPECT_EQ(Message(), A(u8"C000001E 客户机医保核心组件版本更新时发生意外错误:建立客户端代理失败"));
  EXPECT_EQ(Check(), -1);
  EXPECT_EQ(Message(), A(u8"C000003E 检查客户机医保核心组件版本更新时发生意外错误:建立客户端代理失败"));

  const std::string gone = "FileServer:tcp -h 127.0.0.1 -p " + std::to_string(w.service().port()) + " -t 5000";
  w.service().Stop();
  SetPharmecy("FileServer.Proxy", gone);
  EXPECT_EQ(Check(), -1);
  EXPECT_EQ(Message().rfind(A(u8"C000004E 检查客户机医保核心组件版本更新时发生意外错误"), 0), 0u);
  EXPECT_NE(Message().find("ConnectionRefusedException"), std::string::npos) << Message();
  EXPECT_EQ(Update(), -1);
  EXPECT_EQ(Message().rfind(A(u8"C000002E 客户机医保核心组件版本更新时发生意外错误"), 0), 0u);
  EXPECT_NE(Message().find("ConnectionRefusedException"), std::string::npos) << Message();
}

// Calls in one process: a connection the service cut, a proxy moved away and
// back; each call answers as the settings at its time say.
TEST_F(FetchFlows, EachCallFollowsTheSettingsAndConnectionOfItsTime) {
  OneFile();
  const std::string proxy = w.service().ProxyText("-t 10000");
  EXPECT_EQ(Check(), 1) << Message();
  w.service().scenario().Set("FileServer.checkUpdate", standins::Rule::Drop());
  EXPECT_EQ(Check(), -1);
  EXPECT_NE(Message().find("ConnectionLostException"), std::string::npos) << Message();
  w.service().scenario().Clear();
  EXPECT_EQ(Check(), 1) << Message();
  EXPECT_EQ(std::string(newVersion), UpdateWorld::kRelease);

  SetPharmecy("FileServer.Proxy", "FileServer:tcp -h 127.0.0.1 -p 1 -t 5000");
  EXPECT_EQ(Check(), -1);
  EXPECT_NE(Message().find("ConnectionRefusedException"), std::string::npos) << Message();
  SetPharmecy("FileServer.Proxy", proxy);
  EXPECT_EQ(Check(), 1) << Message();
  EXPECT_EQ(std::string(newVersion), UpdateWorld::kRelease);
}

// The same settings call after call: the service's type is checked at each
// call; a proxy text that does not parse fails each call alike.
TEST_F(FetchFlows, EachCallChecksTheServiceAndABadProxyFailsEachCall) {
  OneFile();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Check(), 1) << Message();
  int typeChecks = 0;
  for (const auto& r : w.service().recorder().Records()) typeChecks += r.operation == "ice_isA";
  EXPECT_EQ(typeChecks, 3);

  SetPharmecy("FileServer.Proxy", "FileServer:tcp -h 127.0.0.1 -p");
  EXPECT_EQ(Check(), -1);
  const std::string first = Message();
  EXPECT_EQ(first.rfind(A(u8"C000004E 检查客户机医保核心组件版本更新时发生意外错误"), 0), 0u) << first;
  EXPECT_EQ(Check(), -1);
  EXPECT_EQ(Message(), first);
}

TEST_F(FetchFlows, AConnectionRefusedAfterTheProxyWasMade) {
  OneFile();
  const int port = w.service().port();
  w.service().Stop();
  Ice::CommunicatorPtr communicator = services::ice::MakeCommunicator(Ice::InitializationData());
  UpdateContext context{kCoreUpdate,
                        TuvakAU::FileServerPrx::uncheckedCast(
                            communicator->stringToProxy("FileServer:tcp -h 127.0.0.1 -p " + std::to_string(port) + " -t 5000")),
                        "", "", "", "", "", "", {}, "", {}};
  std::string name, text;
  EXPECT_EQ(RunVersionCheck(context, UpdateWorld::kInstalled, name, text), -1);
  EXPECT_EQ(text.rfind(A(u8"C090001E 检查客户机医保核心组件版本更新时发生意外错误:") + "\r\n" +
                           A(u8"C080001E 连接自动更新支持服务失败:"),
                       0),
            0u)
      << text;
  communicator->destroy();
}

TEST_F(FetchFlows, TheInterconnectionUpdateHasNoInstallRoot) {
  OneFile();
  EXPECT_EQ(CheckHTVersion(UpdateWorld::kInstalled, newVersion, message), 1);
  EXPECT_EQ(std::string(newVersion), UpdateWorld::kRelease);
  SetPharmecy("NoAutoUpdate", "1");  // not consulted
  EXPECT_EQ(ClientHTAutoUpdate(UpdateWorld::kInstalled, 0, message), -1);
  EXPECT_EQ(Message(), A(u8"C010001E 客户机互联互通版本更新时发生意外错误:") + "\r\n" +
                           A(u8"C010005E 安装目录未设置或不是绝对路径:"));
  for (const auto& r : w.service().recorder().Records())
    if (r.operation != "ice_isA") {
      EXPECT_NE(r.operation.find("HT"), std::string::npos) << r.operation;
    }
}

}  // namespace
}  // namespace update
