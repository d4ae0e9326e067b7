// A stand-in ends on the first SIGTERM, whenever it comes: the instant it
// says "ready", and while it is still saying it; its stop is set up before.

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "live_standin.h"

namespace {

using standin_testing::LiveStandin;
using namespace std::chrono_literals;

// Far beyond the second a stop takes, for a loaded machine; a stand-in
// that missed its signal serves on for ever.
constexpr auto kEndBound = 20s;

TEST(StandinStop, EndsOnATermSentTheInstantItSaysReady) {
  const std::string program = standin_testing::ProgramBesideTests("tuvak-ice-standins");
  // Several at once, each stopped the instant its "ready" is read.
  constexpr int kAtOnce = 4;
  constexpr int kRunsEach = 60;
  std::atomic<int> ended{0};
  std::vector<std::string> failures(kAtOnce);
  std::vector<std::thread> runners;
  for (int k = 0; k < kAtOnce; ++k)
    runners.emplace_back([&, k] {
      for (int run = 0; run < kRunsEach; ++run) {
        LiveStandin standin({program, "--mz", "0"});
        if (standin.pid() <= 0 || standin.ReadUntilReady().empty()) {
          failures[k] = "run " + std::to_string(run) + ": it did not say ready";
          return;
        }
        standin.Signal(SIGTERM);
        const auto status = standin.WaitForEnd(kEndBound);
        if (status != 0) {
          failures[k] = "run " + std::to_string(run) + ": " +
                        (status ? "exit status " + std::to_string(*status) : "it served on after SIGTERM");
          return;
        }
        ++ended;
      }
    });
  for (auto& runner : runners) runner.join();
  for (const auto& failure : failures) EXPECT_EQ(failure, "");
  EXPECT_EQ(ended.load(), kAtOnce * kRunsEach);
}

TEST(StandinStop, EndsOnATermThatCameWhileItWasSayingReady) {
  const std::string program = standin_testing::ProgramBesideTests("tuvak-ice-standins");
  // Its output waits for room in the pipe: the signal comes while it is in
  // the middle of saying "ready".
  LiveStandin standin({program, "--mz", "0"}, true);
  ASSERT_GT(standin.pid(), 0);
  const auto end = std::chrono::steady_clock::now() + 60s;
  while (!standin.WaitsInItsFirstWrite()) {
    ASSERT_LT(std::chrono::steady_clock::now(), end) << "it never said anything";
    std::this_thread::sleep_for(1ms);
  }
  standin.Signal(SIGTERM);
  // Taken by the stand-in's signal handling before it goes on.
  while (standin.SignalPending(SIGTERM)) {
    ASSERT_LT(std::chrono::steady_clock::now(), end) << "the signal was never taken";
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_NE(standin.ReadUntilReady(), "");
  const auto status = standin.WaitForEnd(kEndBound);
  ASSERT_TRUE(status.has_value()) << "it served on after SIGTERM";
  EXPECT_EQ(*status, 0);
}

}  // namespace
