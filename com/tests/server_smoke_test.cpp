// libTuvakRx.so runs on the settlement engine: the HIS's calls reach it.
#include <gtest/gtest.h>

#include <filesystem>

#include "com/tests/console_harness.h"

namespace {

TEST(TuvakRxServer, AnswersFromTheEngine) {
  console_test::Console console;
  console.Server("libTuvakRx.so");
  console.Config("DrugStoreID", "55555555");
  // The registered version differs from the component's: Open is refused by
  // the engine's version check, before any device is touched.
  console.Config("SystemVar", "1.00.0000");
  auto r = console.Run({"Open", "GetDrugStoreID"});
  EXPECT_EQ(r.status, 1);  // the refused Open is a failure document
  EXPECT_NE(r.out.find("打开设备失败：本地动态库版本不匹配"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("55555555"), std::string::npos) << r.out;
}

// An update to 1.00.0200 was cut off after its install step wrote the new
// installed version; the HIS makes the object then, and its Open takes the
// run back to the installed version (its folder holds the component, which
// registers itself again). Its answers name the version installed after
// that, the component's own, not the one the object read when it was made
// (here Open is refused after the repair all the same: no update service
// is set).
TEST(TuvakRxServer, AnOpenThatTookBackACutOffUpdateAnswersWithTheVersionItLeft) {
  namespace fs = std::filesystem;
  console_test::Console console;
  console.Server("libTuvakRx.so");
  const fs::path install = console.world().dir() / "install";
  const fs::path installed = install / TUVAK_COMPONENT_VERSION;
  fs::create_directories(installed);
  // The component itself, with the libraries it loads beside it.
  fs::copy_file(console_test::BinDir() + "libTuvakRx.so", installed / "libTuvakRx.so");
  for (const auto& e : fs::directory_iterator(console_test::BinDir()))
    if (e.path().extension() == ".so" && e.path().filename() != "libTuvakRx.so")
      fs::create_symlink(e.path(), installed / e.path().filename());
  console.Config("InstallDir", install.string());
  console.Config("SystemVar", "1.00.0200");
  // The run's record: the installed version as it was before the run.
  std::ofstream(install / "update-undo.journal")
      << "tuvak-update-journal 1\n=value =SOFTWARE%5CTuvak%5CPharmecy =SystemVar =was =1 =" TUVAK_COMPONENT_VERSION
         "%00\n";
  auto r = console.Run({"Open", "Close"});
  EXPECT_FALSE(std::filesystem::exists(install / "update-undo.journal"));
  EXPECT_NE(r.out.find("C000003E"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("version=\"1.00.0200\""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("version=\"" TUVAK_COMPONENT_VERSION "\""), std::string::npos) << r.out;
}

}  // namespace
