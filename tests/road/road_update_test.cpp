// The update road: the configured version equals the component's own, and
// the update service names a newer, signed release. Open asks the real
// update client, starts the real upgrader from the component's folder and
// waits for it; the upgrader (command-line form: no display) reads the
// installed version through the settings library and installs the release
// into the install root; Open then refuses with the restart text.
#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "platform/shared_library.h"
#include "platform/testing/run_program.h"
#include "tests/road/road_world.h"

namespace road {
namespace {

using platform::testing::RunProgram;

std::string Md5(const fs::path& file) {
  const std::string bytes = ReadText(file);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr);
  std::string hex;
  char b[3];
  for (unsigned int i = 0; i < length; ++i) {
    std::snprintf(b, sizeof b, "%02X", digest[i]);
    hex += b;
  }
  return hex;
}

TEST(RoadUpdate, OpenStartsTheUpgraderWhichInstallsTheNewerRelease) {
  platform::testing::TempWorld keys;
  const fs::path sign = fs::path(TUVAK_SOURCE_DIR) / "tools/sign-release/sign-release";
  const fs::path release = keys.dir() / "release", key = keys.dir() / "key.pem", pub = keys.dir() / "public.pem";
  const fs::path started = keys.dir() / "setup-ran";
  fs::create_directories(release / "layouts");
  // The new release: the component itself, a layout file in a folder of its
  // own (made beforehand: the update makes no subfolders) and a setup
  // program the update starts.
  fs::copy_file(RunFolder() / "libTuvakRx.so", release / "libTuvakRx.so");
  fs::copy_file(RunFolder() / "print_format2.xml", release / "print_format2.xml");
  std::ofstream(release / "setup.sh") << "#!/bin/sh\necho ran > " << started.string() << "\n";
  const std::string makeList = (fs::path(TUVAK_SOURCE_DIR) / "tools/sign-release/make-filelist").string();
  ASSERT_EQ(RunProgram({makeList, release.string(), "1.00.0200", "--runprogram", "setup.sh"}), 0);
  ASSERT_EQ(RunProgram({sign.string(), "--new-key", key.string(), pub.string()}), 0);
  ASSERT_EQ(RunProgram({sign.string(), key.string(), release.string()}), 0);

  Options options;
  options.updateRelease = release;
  options.updateVersion = "1.00.0200";
  options.pharmecy["UpdateTrustedKey"] = ReadText(pub);
  // A counter without a display: the upgrader takes its command-line form.
  platform::testing::ScopedEnv noDisplay("DISPLAY", "");
  RoadWorld world(options);
  const auto answers = world.Run({{"Open"}});
  ASSERT_EQ(answers.size(), 1u);
  const std::string& open = answers[0].document;

  // The upgrader's result, on the output it shares with the HIS, came
  // before Open's answer: Open waited for it.
  const size_t result = open.find("更新成功\n"), answer = open.find("<?xml");
  ASSERT_NE(result, std::string::npos) << open;
  ASSERT_NE(answer, std::string::npos) << open;
  EXPECT_LT(result, answer);
  EXPECT_NE(open.find(R"(success="false")"), std::string::npos) << open;
  EXPECT_NE(open.find("现有版本需要更新，更新之后需要重新启动应用程序。"), std::string::npos) << open;

  // The release, file by file, in the install root.
  const fs::path versionDir = world.installDir() / "1.00.0200";
  for (const char* name : {"libTuvakRx.so", "print_format2.xml"})
    EXPECT_EQ(Md5(versionDir / name), Md5(release / name)) << name;
  EXPECT_EQ(Md5(world.installDir() / "Upgrade/setup.sh"), Md5(release / "setup.sh"));
  for (int i = 0; i < 250 && ReadText(started).empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(ReadText(started), "ran\n");

  // Open asked with the component's version, so did the upgrader (the
  // installed version from the settings); every request nonmutating, in
  // encoding 1.0.
  std::vector<std::string> checks;
  for (const auto& r : world.UpdateServiceCalls()) {
    EXPECT_EQ(r.mode, 1) << r.operation;
    EXPECT_EQ(r.encoding, "1.0") << r.operation;
    if (r.operation == "checkUpdate") checks.push_back(r.arguments.at("clientVersion"));
  }
  EXPECT_EQ(checks, (std::vector<std::string>{"1.00.0100", "1.00.0100"}));
  // Nothing but the calls of Open's own start-up went to the central services.
  for (const auto& r : world.IceCalls()) EXPECT_NE(r.operation, "GetPosState");
}

// A stale or foreign update service offers a signed release older than the
// installed version. It is no newer version: Open does not start the
// upgrader and goes on, and the sale with it.
TEST(RoadUpdate, AnOlderReleaseOnTheServiceLeavesOpenGoingOn) {
  platform::testing::TempWorld keys;
  const fs::path sign = fs::path(TUVAK_SOURCE_DIR) / "tools/sign-release/sign-release";
  const fs::path release = keys.dir() / "release", key = keys.dir() / "key.pem", pub = keys.dir() / "public.pem";
  fs::create_directories(release);
  fs::copy_file(RunFolder() / "print_format2.xml", release / "print_format2.xml");
  const std::string makeList = (fs::path(TUVAK_SOURCE_DIR) / "tools/sign-release/make-filelist").string();
  ASSERT_EQ(RunProgram({makeList, release.string(), "1.00.0050"}), 0);
  ASSERT_EQ(RunProgram({sign.string(), "--new-key", key.string(), pub.string()}), 0);
  ASSERT_EQ(RunProgram({sign.string(), key.string(), release.string()}), 0);

  Options options;
  options.updateRelease = release;
  options.updateVersion = "1.00.0050";
  options.pharmecy["UpdateTrustedKey"] = ReadText(pub);
  options.dialogs = {"keys 123456 ok", "keys 123456 ok"};
  platform::testing::ScopedEnv noDisplay("DISPLAY", "");
  RoadWorld world(options);
  const auto answers =
      world.Run({{"Open"}, {"GetCardInfo"}, {"GetPersonInfo_Drugstore", "@person-query.xml"}, {"Close"}});
  ASSERT_EQ(answers.size(), 4u);
  for (const Answer& a : answers)
    EXPECT_NE(a.document.find(R"(<state success="true")"), std::string::npos) << a.method << ":\n" << a.document;
  EXPECT_EQ(answers[0].document.find("更新"), std::string::npos) << answers[0].document;

  // Asked at Open; the release was never fetched.
  std::vector<std::string> operations;
  for (const auto& r : world.UpdateServiceCalls())
    if (r.operation != "ice_isA") operations.push_back(r.operation);
  EXPECT_EQ(operations, std::vector<std::string>{"checkUpdate"});
  EXPECT_FALSE(fs::exists(world.installDir() / "1.00.0050"));
}

// A maker's kit installer put a copy of a system library into the
// component's folder (here the C++ library the HIS maps itself, byte for
// byte): it is no library of the component's, and Open goes on.
TEST(RoadUpdate, AKitLibraryInTheFolderThatTheProcessAlsoMapsOpens) {
  platform::testing::TempWorld dir;
  const fs::path folder = dir.dir() / "component";
  fs::copy(RunFolder(), folder, fs::copy_options::recursive | fs::copy_options::create_hard_links);
  std::string system;
  for (const std::string& path : platform::MappedLibraryPaths())
    if (fs::path(path).filename() == "libstdc++.so.6") system = fs::canonical(path).string();
  ASSERT_FALSE(system.empty());
  fs::copy_file(system, folder / "libstdc++.so.6");
  Options options;
  options.component = folder;
  RoadWorld world(options);
  const auto answers = world.Run({{"Open"}, {"Close"}});
  ASSERT_EQ(answers.size(), 2u);
  for (const Answer& answer : answers)
    EXPECT_NE(answer.document.find(R"(<state success="true")"), std::string::npos) << answer.method << ":\n"
                                                                                    << answer.document;
}

}  // namespace
}  // namespace road
