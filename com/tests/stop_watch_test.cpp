/*
 * Times a short sleep with StopWatch, then checks that it reads -1 when the environment takes its
 * counter away.
 */
#include "com/stop_watch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/testing/scoped_env.h"

TEST(StopWatch, MeasuresTheTimedSpanInMilliseconds) {
  StopWatch watch;
  watch.Start();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  watch.Stop();
  // One millisecond of slack below the 20 slept.
  EXPECT_GE(watch.ElapsedMs(), 19.0);
  EXPECT_LT(watch.ElapsedMs(), 2000.0);
}

TEST(StopWatch, WithoutCounterElapsedIsMinusOne) {
  platform::testing::ScopedEnv noCounter("TUVAK_NO_PERF_COUNTER", "1");
  StopWatch watch;
  watch.Start();
  watch.Stop();
  EXPECT_EQ(watch.ElapsedMs(), -1.0);
}
