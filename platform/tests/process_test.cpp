#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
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

namespace {

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace

// A program that closes or redirects its outputs (an install step that
// writes into its own log) is waited for asleep, not by watching its outputs
// over and over.
TEST(Process, TheWaitForAProgramThatClosesItsOutputsTakesNoCpu) {
  using namespace std::chrono_literals;
  const double before = CpuSeconds();
  const auto begun = std::chrono::steady_clock::now();
  const auto r = platform::RunProgramBounded("/bin/sh", {"-c", "exec >/dev/null 2>&1; sleep 3"}, 20s, 100);
  EXPECT_TRUE(r.Succeeded());
  EXPECT_GE(std::chrono::steady_clock::now() - begun, 3s);
  EXPECT_LT(CpuSeconds() - before, 0.3);
}

// The program's output is no pipe to its caller: it goes on writing, and
// ends as it would have, when the caller was ended (killed) while it ran;
// the descriptor it was given to keep holds the caller's lock until then.
TEST(Process, ABoundedRunOutlivesItsCallerAndHoldsTheLockItWasGiven) {
  using namespace std::chrono_literals;
  const std::string base = ::testing::TempDir() + "/outliving." + std::to_string(getpid());
  const std::string started = base + ".started", done = base + ".done", lockFile = base + ".lock";
  for (const auto& f : {started, done, lockFile}) std::remove(f.c_str());
  const pid_t caller = fork();
  ASSERT_GE(caller, 0);
  if (caller == 0) {
    const int lock = open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0 || flock(lock, LOCK_EX) != 0) _exit(1);
    const std::string script = "touch " + started + "; sleep 1; i=0; while [ $i -lt 2000 ]; do echo line $i; echo err >&2; " +
                               "i=$((i+1)); done; touch " + done;
    platform::RunProgramBounded("/bin/sh", {"-c", script}, 30s, 100, lock);
    _exit(0);
  }
  for (int i = 0; i < 500 && !std::ifstream(started); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(std::ifstream(started));
  kill(caller, SIGKILL);
  waitpid(caller, nullptr, 0);
  const int other = open(lockFile.c_str(), O_RDWR | O_CLOEXEC);
  EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0) << "the lock went with its caller";
  for (int i = 0; i < 1000 && !std::ifstream(done); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(std::ifstream(done)) << "the program did not write to its end";
  bool freed = false;
  for (int i = 0; i < 500 && !freed; ++i) {
    freed = flock(other, LOCK_EX | LOCK_NB) == 0;
    if (!freed) std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(freed);
  close(other);
  for (const auto& f : {started, done, lockFile}) std::remove(f.c_str());
}

// A program in a session of its own: a hang-up or an interrupt sent to the
// caller's process group does not reach it.
TEST(Process, AProgramInASessionOfItsOwnIsOutOfTheCallersGroup) {
  const std::string file = ::testing::TempDir() + "/session." + std::to_string(getpid());
  auto r = platform::StartProgram("/bin/sh", {"-c", "cut -d' ' -f5,6 /proc/$$/stat > " + file}, true,
                                  platform::Session::Own);
  ASSERT_EQ(r.exitCode, 0);
  const std::string ids = FirstLine(file);
  EXPECT_EQ(ids, std::to_string(r.pid) + " " + std::to_string(r.pid));  // its own group and session
  r = platform::StartProgram("/bin/sh", {"-c", "cut -d' ' -f5,6 /proc/$$/stat > " + file}, true);
  EXPECT_EQ(FirstLine(file), std::to_string(getpgrp()) + " " + std::to_string(getsid(0)));
  std::remove(file.c_str());
}
