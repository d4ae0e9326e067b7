// libTuvakRx.so runs on the settlement engine: the HIS's calls reach it.
#include <gtest/gtest.h>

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

}  // namespace
