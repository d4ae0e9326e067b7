/*
 * Checks the mapping of Windows paths, the finding of a module's folder from an address, and the
 * performance counter, the first and last steered by environment variables.
 */
#include "platform/paths.h"

#include <gtest/gtest.h>

#include "platform/counter.h"
#include "platform/testing/scoped_env.h"

using platform::testing::ScopedEnv;

TEST(Paths, DrivePathsMapUnderTheRoot) {
  ScopedEnv root("TUVAK_ROOT", "/tmp/w/");
  EXPECT_EQ(platform::MapWindowsPath("C:\\TuVak\\LCVN.HospSide.Client\\Log\\LCMedicareComLog.log"),
            "/tmp/w/c/TuVak/LCVN.HospSide.Client/Log/LCMedicareComLog.log");
  // With no slash after the drive one is still put in: d:x becomes d/x.
  EXPECT_EQ(platform::MapWindowsPath("d:x\\y"), "/tmp/w/d/x/y");
  EXPECT_EQ(platform::MapWindowsPath("sub\\file.txt"), "sub/file.txt");
  EXPECT_EQ(platform::MapWindowsPath("/already/linux"), "/already/linux");
}

TEST(Paths, ModulePathOfThisProgram) {
  // Static, so that its address lies in this program's image and not on the stack.
  static int marker;
  std::string dir = platform::ModuleDir(&marker);
  EXPECT_FALSE(dir.empty());
  EXPECT_EQ(dir.back(), '/');
}

TEST(Counter, MonotonicAndSwitchable) {
  int64_t f = 0, a = 0, b = 0;
  ASSERT_TRUE(platform::QueryPerformanceFrequency(&f));
  EXPECT_GT(f, 0);
  ASSERT_TRUE(platform::QueryPerformanceCounter(&a));
  ASSERT_TRUE(platform::QueryPerformanceCounter(&b));
  EXPECT_LE(a, b);
  // Set only after calls that succeeded: the switch must take effect even then.
  ScopedEnv off("TUVAK_NO_PERF_COUNTER", "1");
  EXPECT_FALSE(platform::QueryPerformanceFrequency(&f));
  EXPECT_FALSE(platform::QueryPerformanceCounter(&a));
}
