#include "platform/process.h"

#include <gtest/gtest.h>

TEST(Process, RunsWithoutAShellAndWaits) {
  auto r = platform::StartProgram("/bin/sh", {"-c", "exit 3"}, true);
  ASSERT_TRUE(r.started);
  ASSERT_TRUE(r.exitCode);
  EXPECT_EQ(*r.exitCode, 3);
  // Arguments are passed as they are: nothing is interpreted by a shell.
  auto echo = platform::StartProgram("/bin/echo", {"a;b", "$(x)"}, true);
  EXPECT_EQ(echo.exitCode.value_or(-1), 0);
}

TEST(Process, MissingProgramIsReported) {
  auto r = platform::StartProgram("/nonexistent/TuvakUpgrader", {}, true);
  EXPECT_FALSE(r.started);
  EXPECT_NE(r.error, 0);
}
