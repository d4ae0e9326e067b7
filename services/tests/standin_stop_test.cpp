// A stand-in ends on the first SIGTERM, whenever it comes: at any instant
// of its start, while it reads its files, the instant it says "ready", and
// while it is still saying it; its stop is set up before.

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "live_standin.h"
#include "platform/testing/file_text.h"
#include "platform/testing/scoped_env.h"

namespace {

using standin_testing::LiveStandin;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Far beyond the second a stop takes, for a loaded machine; a stand-in
// that missed its signal serves on for ever.
constexpr auto kEndBound = 20s;

// What a stand-in's stop promises once its own code runs; built with
// ThreadSanitizer, a program that ends with threads running waits a second
// more in the sanitizer's exit (its atexit_sleep_ms) for late races.
#if defined(__SANITIZE_THREAD__)
constexpr auto kSanitizerExit = 1s;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr auto kSanitizerExit = 1s;
#else
constexpr auto kSanitizerExit = 0s;
#endif
#else
constexpr auto kSanitizerExit = 0s;
#endif
constexpr auto kWithinASecond = 1s + kSanitizerExit;

// Each stand-in is sent TERM at instants spread over its start and a little
// beyond: each ends within a second, with exit status 0 once its stop is in
// place (before, while the system loads it, the signal's default may end
// it), and leaves nothing but its record and, once it said "ready", its
// ports file whole.
TEST(StandinStop, EndsWithinASecondOnATermAtAnyInstantOfItsStart) {
  platform::testing::TempWorld world;
  const fs::path release = world.dir() / "release";
  fs::create_directory(release);
  const struct {
    const char* name;
    std::vector<std::string> words;
  } programs[] = {
      {"tuvak-ice-standins", {"--mz", "0"}},
      {"tuvak-card-standins", {"--country", "0"}},
      {"tuvak-update-standin", {"--release", release.string(), "--version", "1.00.0100"}},
  };
  constexpr int kInstants = 30;
  int run = 0;
  for (const auto& p : programs) {
    SCOPED_TRACE(p.name);
    std::vector<std::string> argv{standin_testing::ProgramBesideTests(p.name)};
    argv.insert(argv.end(), p.words.begin(), p.words.end());
    // How long its start takes here.
    const auto started = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration start;
    {
      LiveStandin standin(argv);
      ASSERT_NE(standin.ReadUntilReady(), "");
      start = std::chrono::steady_clock::now() - started;
    }
    for (int i = 0; i < kInstants; ++i) {
      const fs::path folder = world.dir() / ("run-" + std::to_string(++run));
      fs::create_directory(folder);
      std::vector<std::string> words = argv;
      words.insert(words.end(), {"--ports-file", (folder / "ports").string(), "--record", (folder / "calls").string()});
      LiveStandin standin(words);
      ASSERT_GT(standin.pid(), 0);
      std::this_thread::sleep_for(start * i / (kInstants * 3 / 4));
      const bool stopInPlace = standin.Holds(SIGTERM);
      standin.Signal(SIGTERM);
      const auto status = standin.WaitForEnd(kWithinASecond);
      ASSERT_TRUE(status.has_value()) << "instant " << i << ": it did not end within a second";
      if (stopInPlace) {
        EXPECT_EQ(*status, 0) << "instant " << i;
      } else {
        EXPECT_TRUE(*status == 0 || *status == 128 + SIGTERM) << "instant " << i << ": " << *status;
      }
      for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename();
        EXPECT_TRUE(name == "calls" || name == "ports") << "instant " << i << ": " << name << " was left";
      }
      if (fs::exists(folder / "ports")) {
        const std::string ports = platform::testing::FileText(folder / "ports");
        EXPECT_TRUE(!ports.empty() && ports.back() == '\n') << "instant " << i << ": " << ports;
      }
    }
  }
}

// A TERM while it reads a file it is given (its signature key, from a pipe
// whose writer has written nothing yet) ends it: its own code runs, so
// within a second and with exit status 0.
TEST(StandinStop, EndsOnATermWhileItReadsItsFiles) {
  platform::testing::TempWorld world;
  const fs::path key = world.dir() / "key.pem";
  ASSERT_EQ(mkfifo(key.c_str(), 0600), 0);
  LiveStandin standin(
      {standin_testing::ProgramBesideTests("tuvak-ice-standins"), "--mz", "0", "--signature-key", key.string()});
  ASSERT_GT(standin.pid(), 0);
  // The pipe's writing end opens once the stand-in has its reading end.
  const auto end = std::chrono::steady_clock::now() + 60s;
  int writer = -1;
  while ((writer = open(key.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0) {
    ASSERT_EQ(errno, ENXIO);
    ASSERT_LT(std::chrono::steady_clock::now(), end) << "it never opened its key";
    std::this_thread::sleep_for(1ms);
  }
  standin.Signal(SIGTERM);
  const auto status = standin.WaitForEnd(kWithinASecond);
  close(writer);
  ASSERT_TRUE(status.has_value()) << "it did not end within a second";
  EXPECT_EQ(*status, 0);
}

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
