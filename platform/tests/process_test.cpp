#include "platform/process.h"

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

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

namespace {

// Whether the process is still running (gone, or a zombie waiting for its
// parent, counts as ended).
bool Running(const std::string& pid) {
  std::ifstream stat("/proc/" + pid + "/stat");
  std::string text;
  std::getline(stat, text);
  const auto close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

std::string FirstLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

}  // namespace

TEST(Process, ABoundedRunCatchesTheStatusAndTheLastOfTheOutput) {
  using namespace std::chrono_literals;
  auto r = platform::RunProgramBounded("/bin/sh", {"-c", "echo out; echo err >&2; read x; echo \"in:$x\"; exit 4"}, 10s,
                                       4096);
  ASSERT_TRUE(r.started);
  EXPECT_EQ(r.exitCode, 4);
  EXPECT_FALSE(r.Succeeded());
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.output, "out\nerr\nin:\n");

  auto ok = platform::RunProgramBounded("/bin/sh", {"-c", "seq 1 10000"}, 10s, 11);
  EXPECT_TRUE(ok.Succeeded());
  EXPECT_EQ(ok.output, "9999\n10000\n");

  auto missing = platform::RunProgramBounded("/nonexistent/install-step", {}, 10s, 100);
  EXPECT_FALSE(missing.started);
  EXPECT_NE(missing.error, 0);
}

TEST(Process, ABoundedRunThatOverstaysIsEndedWithWhatItStarted) {
  using namespace std::chrono_literals;
  const std::string pidFile = ::testing::TempDir() + "/bounded-run-child." + std::to_string(getpid());
  const auto begun = std::chrono::steady_clock::now();
  auto r = platform::RunProgramBounded("/bin/sh", {"-c", "sleep 60 & echo $! > " + pidFile + "; echo waiting; wait"},
                                       500ms, 100);
  EXPECT_LT(std::chrono::steady_clock::now() - begun, 10s);
  EXPECT_TRUE(r.timedOut);
  EXPECT_FALSE(r.Succeeded());
  EXPECT_EQ(r.signal, SIGKILL);
  EXPECT_EQ(r.output, "waiting\n");
  const std::string child = FirstLine(pidFile);
  ASSERT_FALSE(child.empty());
  for (int i = 0; i < 100 && Running(child); ++i) std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(Running(child));

  // A failing program takes what it left running with it.
  r = platform::RunProgramBounded("/bin/sh", {"-c", "sleep 60 & echo $! > " + pidFile + "; exit 3"}, 10s, 100);
  EXPECT_EQ(r.exitCode, 3);
  const std::string left = FirstLine(pidFile);
  for (int i = 0; i < 100 && Running(left); ++i) std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(Running(left));

  // One that succeeds is not waited for beyond its own end, though what it
  // left running holds its output open; that stays.
  const auto started = std::chrono::steady_clock::now();
  r = platform::RunProgramBounded("/bin/sh", {"-c", "sleep 60 & echo $! > " + pidFile + "; exit 0"}, 20s, 100);
  EXPECT_TRUE(r.Succeeded());
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  const std::string stays = FirstLine(pidFile);
  EXPECT_TRUE(Running(stays));
  kill(std::stoi(stays), SIGKILL);
  std::remove(pidFile.c_str());
}
