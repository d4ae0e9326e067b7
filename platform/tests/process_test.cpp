#include "platform/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/run_leftovers.h"
#include "platform/testing/held_temp_folder.h"
#include "platform/testing/run_program.h"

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

// Whether the process of the number written is still running.
bool Running(const std::string& pid) {
  return pid.find_first_not_of("0123456789") == std::string::npos && !pid.empty() &&
         platform::testing::ProcessRuns(std::stoi(pid));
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

// Runs `script` with a bound, under the lock of `lockFile`, in a caller of
// its own that is killed once the script has made the file `started`.
// False when the script never made it.
bool RunUnderALockAndKillTheCaller(const std::string& lockFile, const std::string& script,
                                   const std::string& started) {
  using namespace std::chrono_literals;
  const pid_t caller = fork();
  if (caller < 0) return false;
  if (caller == 0) {
    const int lock = open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0 || flock(lock, LOCK_EX) != 0) _exit(1);
    platform::RunProgramBounded("/bin/sh", {"-c", script}, 30s, 100, lock);
    _exit(0);
  }
  for (int i = 0; i < 500 && !std::ifstream(started); ++i) std::this_thread::sleep_for(10ms);
  const bool began = std::ifstream(started).good();
  kill(caller, SIGKILL);
  waitpid(caller, nullptr, 0);
  return began;
}

// Whether the lock of the file open in `fd` can be taken within 5 s.
bool LockFreedWithin5s(int fd) {
  for (int i = 0; i < 500; ++i) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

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
  const std::string script = "touch " + started + "; sleep 1; i=0; while [ $i -lt 2000 ]; do echo line $i; echo err >&2; " +
                             "i=$((i+1)); done; touch " + done;
  ASSERT_TRUE(RunUnderALockAndKillTheCaller(lockFile, script, started));
  const int other = open(lockFile.c_str(), O_RDWR | O_CLOEXEC);
  EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0) << "the lock went with its caller";
  for (int i = 0; i < 1000 && !std::ifstream(done); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(std::ifstream(done)) << "the program did not write to its end";
  EXPECT_TRUE(LockFreedWithin5s(other));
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

// A program run with a bound gets its standard input, output and error and
// nothing else: neither the lock its caller has it run under nor whatever
// else the caller holds open (here a file and a pipe not closed on exec).
TEST(Process, ABoundedRunGivesTheProgramNoDescriptorButTheStandardOnes) {
  using namespace std::chrono_literals;
  const std::string lockFile = ::testing::TempDir() + "/descriptors." + std::to_string(getpid());
  const int lock = open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(flock(lock, LOCK_EX), 0);
  const int leaked = open("/dev/null", O_RDONLY);
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  // What the shell holds, and what a shell it starts holds.
  const auto r = platform::RunProgramBounded("/bin/sh", {"-c", "ls /proc/$$/fd; /bin/sh -c 'ls /proc/$$/fd'"}, 10s,
                                             1000, lock);
  EXPECT_TRUE(r.Succeeded());
  EXPECT_EQ(r.output, "0\n1\n2\n0\n1\n2\n");
  for (const int fd : {leaked, pipeEnds[0], pipeEnds[1], lock}) close(fd);
  std::remove(lockFile.c_str());
}

// A program that leaves something running when it ends, with its caller
// ended while it ran: the lock the caller had it run under is free once
// the program has ended, while what it left still runs.
TEST(Process, WhatABoundedRunLeavesRunningHoldsNotTheLockOfItsEndedCaller) {
  using namespace std::chrono_literals;
  const std::string base = ::testing::TempDir() + "/leaving." + std::to_string(getpid());
  const std::string started = base + ".started", left = base + ".left", lockFile = base + ".lock";
  for (const auto& f : {started, left, lockFile}) std::remove(f.c_str());
  ASSERT_TRUE(RunUnderALockAndKillTheCaller(
      lockFile, "sleep 60 & echo $! > " + left + "; touch " + started + "; sleep 1", started));
  const int other = open(lockFile.c_str(), O_RDWR | O_CLOEXEC);
  EXPECT_TRUE(LockFreedWithin5s(other)) << "what the program left running holds the lock";
  const std::string leftover = FirstLine(left);
  ASSERT_FALSE(leftover.empty());
  EXPECT_TRUE(Running(leftover));
  kill(std::stoi(leftover), SIGKILL);
  close(other);
  for (const auto& f : {started, left, lockFile}) std::remove(f.c_str());
}

namespace {

// Memory as the kernel counts it, read without allocating: the measure must
// not grow what it measures.
class MemoryHeld {
 public:
  // What this process holds beyond what it held at first, at its peak.
  static long OwnPeakKb() { return Field("/proc/self/status", "VmHWM:"); }

  // What the processes this thread started, and the processes they
  // started, hold of their own (not what they share with this one), and
  // what every file in memory (memfd) any of them or this process holds
  // open holds.
  static long StartedAndFilesKb(pid_t self) {
    pid_t processes[64];
    int count = 0;
    Descendants(self, processes, count);
    long kb = 0;
    ino_t files[64];
    int seen = 0;
    kb += FilesInMemoryKb(self, files, seen);
    for (int i = 0; i < count; ++i) {
      char path[64];
      std::snprintf(path, sizeof path, "/proc/%d/smaps_rollup", processes[i]);
      kb += Field(path, "Private_Clean:") + Field(path, "Private_Dirty:");
      kb += FilesInMemoryKb(processes[i], files, seen);
    }
    return kb;
  }

 private:
  static long Field(const char* path, const char* name) {
    char text[8192];
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0) return 0;
    text[n] = '\0';
    const char* at = std::strstr(text, name);
    return at ? std::strtol(at + std::strlen(name), nullptr, 10) : 0;
  }

  static void Descendants(pid_t pid, pid_t* out, int& count) {
    char path[64], text[1024];
    std::snprintf(path, sizeof path, "/proc/%d/task/%d/children", pid, pid);
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0) return;
    text[n] = '\0';
    for (char* next = text; count < 64;) {
      char* end = nullptr;
      const long child = std::strtol(next, &end, 10);
      if (end == next) break;
      next = end;
      out[count++] = static_cast<pid_t>(child);
      Descendants(static_cast<pid_t>(child), out, count);
    }
  }

  static long FilesInMemoryKb(pid_t pid, ino_t* files, int& seen) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/fd", pid);
    const int dir = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return 0;
    long kb = 0;
    alignas(8) char entries[4096];
    for (;;) {
      const long n = ::syscall(SYS_getdents64, dir, entries, sizeof entries);
      if (n <= 0) break;
      for (long at = 0; at < n;) {
        const auto* entry = reinterpret_cast<const dirent64*>(entries + at);
        at += entry->d_reclen;
        char link[320], target[256];
        std::snprintf(link, sizeof link, "/proc/%d/fd/%s", pid, entry->d_name);
        const ssize_t length = ::readlink(link, target, sizeof target - 1);
        if (length <= 0) continue;
        target[length] = '\0';
        struct stat st {};
        if (std::strncmp(target, "/memfd:", 7) != 0 || ::stat(link, &st) != 0) continue;
        if (std::find(files, files + seen, st.st_ino) != files + seen) continue;
        if (seen < 64) files[seen++] = st.st_ino;
        kb += static_cast<long>(st.st_blocks) / 2;
      }
    }
    ::close(dir);
    return kb;
  }
};

}  // namespace

// A program that writes as fast as it can (here for two seconds): what its
// run holds for its output stays within a few MiB, in the caller and in
// whatever the run starts beside the program, and the last of the output is
// still kept.
TEST(Process, AProgramThatFloodsItsOutputIsRunWithinAFewMegabytes) {
  using namespace std::chrono_literals;
  const pid_t self = getpid();
  const long ownBefore = MemoryHeld::OwnPeakKb();
  std::atomic<bool> running{true};
  std::atomic<long> mostBeside{0};
  std::thread watch([&] {
    while (running) {
      mostBeside = std::max(mostBeside.load(), MemoryHeld::StartedAndFilesKb(self));
      std::this_thread::sleep_for(5ms);
    }
  });
  const auto r = platform::RunProgramBounded("/bin/sh", {"-c", "timeout 2 cat /dev/zero; echo the end"}, 30s, 100);
  running = false;
  watch.join();
  EXPECT_TRUE(r.Succeeded());
  EXPECT_EQ(r.output, std::string(92, '\0') + "the end\n");
  const long own = MemoryHeld::OwnPeakKb() - ownBefore;
  EXPECT_LT(own, 4096) << "the caller grew by " << own << " KiB";
  EXPECT_LT(mostBeside.load(), 8192) << "the run held up to " << mostBeside.load() << " KiB beside the program";
}

// A caller that ignores SIGCHLD (a HIS may, and the programs it starts
// inherit that) has its children reaped unseen: a program it runs with a
// bound is still seen to end, with its status, and not taken for one that
// overstays.
TEST(Process, ABoundedRunSeesTheEndOfItsProgramInACallerThatIgnoresItsChildren) {
  using namespace std::chrono_literals;
  struct sigaction ignore {}, before {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ASSERT_EQ(sigaction(SIGCHLD, &ignore, &before), 0);
  const auto begun = std::chrono::steady_clock::now();
  const auto r = platform::RunProgramBounded("/bin/sh", {"-c", "echo done; exit 3"}, 3s, 100);
  sigaction(SIGCHLD, &before, nullptr);
  EXPECT_LT(std::chrono::steady_clock::now() - begun, 2s);
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_EQ(r.output, "done\n");
}

namespace {

// How a run ends before its program does, and who then ends what the
// program started: the next holder of the lock (caller and keeper killed),
// the caller (its keeper killed), the keeper (the program failed).
enum class EarlyEnd { KeeperAndCallerKilled, KeeperKilled, ProgramFailed };

const char* NameOf(EarlyEnd end) {
  switch (end) {
    case EarlyEnd::KeeperAndCallerKilled:
      return "KeeperAndCallerKilled";
    case EarlyEnd::KeeperKilled:
      return "KeeperKilled";
    case EarlyEnd::ProgramFailed:
      return "ProgramFailed";
  }
  return "";
}

std::string Named(const ::testing::TestParamInfo<EarlyEnd>& info) { return NameOf(info.param); }

// The test's name in CTest is made of what this prints: a name, not bytes.
void PrintTo(EarlyEnd end, std::ostream* os) { *os << NameOf(end); }

// Waits up to 10 s for the process of the number written in `pidFile` to
// end: whether it did.
bool EndsWithin10s(const std::string& pidFile) {
  for (int i = 0; i < 1000 && Running(FirstLine(pidFile)); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return !Running(FirstLine(pidFile));
}

class WhatAProgramStarted : public ::testing::TestWithParam<EarlyEnd> {};

}  // namespace

// The program starts processes that leave it every way a shell can: in the
// background, in a session of their own, and after a double fork into a
// session of their own. Its run ends early: whoever is left (the next
// holder of the lock the program ran under, the caller, the keeper) ends
// them all, and the run's note in the locked folder is gone.
TEST_P(WhatAProgramStarted, IsEndedWhereverItWentWhenTheRunEndsEarly) {
  using namespace std::chrono_literals;
  const EarlyEnd end = GetParam();
  platform::testing::HeldTempFolder held("run-leftovers");
  ASSERT_TRUE(held.isHeld());
  const std::string dir = held.path().string(), note = "program.running";
  const std::string leave = dir + "/leave.sh";
  std::ofstream(leave) << "#!/bin/sh\necho $$ > \"$1\"\nexec sleep 60\n";
  ASSERT_EQ(chmod(leave.c_str(), 0700), 0);
  const std::string left[] = {dir + "/left.1", dir + "/left.2", dir + "/left.3"};
  const std::string script = "sleep 60 & echo $! > '" + left[0] + "'; setsid '" + leave + "' '" + left[1] +
                             "' & sh -c 'setsid \"$0\" \"$1\" &' '" + leave + "' '" + left[2] + "'; until [ -s '" +
                             left[1] + "' ] && [ -s '" + left[2] + "' ]; do sleep 0.01; done; echo $PPID > '" + dir +
                             "/keeper'; touch '" + dir + "/started'; " +
                             (end == EarlyEnd::ProgramFailed ? "exit 3" : "sleep 60");
  const pid_t caller = fork();
  ASSERT_GE(caller, 0);
  if (caller == 0) {
    const int folder = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0 || flock(folder, LOCK_EX) != 0) _exit(1);
    const auto r = platform::RunProgramBounded("/bin/sh", {"-c", script}, 30s, 100, folder, note.c_str());
    _exit(r.exitCode ? *r.exitCode : 100 + r.signal);
  }
  for (int i = 0; i < 1000 && !std::ifstream(dir + "/started"); ++i) std::this_thread::sleep_for(10ms);
  const bool started = std::ifstream(dir + "/started").good();
  const std::string keeper = FirstLine(dir + "/keeper");
  int status = 0;
  if (end != EarlyEnd::ProgramFailed && Running(keeper)) {
    if (end == EarlyEnd::KeeperAndCallerKilled) kill(caller, SIGKILL);
    kill(std::stoi(keeper), SIGKILL);
  }
  waitpid(caller, &status, 0);
  if (started && end == EarlyEnd::KeeperAndCallerKilled) {
    // The next holder of the lock.
    const int folder = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_TRUE(LockFreedWithin5s(folder));
    EXPECT_TRUE(platform::EndOrphanedRun(folder, note.c_str(), 30s));
    close(folder);
  } else if (end == EarlyEnd::KeeperKilled) {
    EXPECT_EQ(status, (100 + SIGKILL) << 8) << "the caller did not see its keeper killed";
  } else if (end == EarlyEnd::ProgramFailed) {
    EXPECT_EQ(status, 3 << 8);
  }
  EXPECT_TRUE(started) << "the program did not start what it leaves";
  for (const std::string& pidFile : left) {
    EXPECT_TRUE(EndsWithin10s(pidFile)) << pidFile << " still runs";
    if (Running(FirstLine(pidFile))) kill(std::stoi(FirstLine(pidFile)), SIGKILL);
  }
  EXPECT_FALSE(std::ifstream(dir + "/" + note)) << "the run's note stays";
}

INSTANTIATE_TEST_SUITE_P(Process, WhatAProgramStarted,
                         ::testing::Values(EarlyEnd::KeeperAndCallerKilled, EarlyEnd::KeeperKilled,
                                           EarlyEnd::ProgramFailed),
                         Named);

// A program starts a process that leaves its group into a session of its
// own and then runs with an empty environment, so that it carries no mark
// of the run. A run that ends what the program started (one that says so,
// one whose program fails) ends it too: it is gone when the run returns.
TEST(Process, WhatAProgramStartedWithoutItsEnvironmentIsGoneWhenTheRunReturns) {
  using namespace std::chrono_literals;
  const struct {
    const char* what;
    bool endLeftovers;
    const char* end;
  } cases[] = {
      {"a run that ends what its program leaves", true, "exit 0"},
      {"a program that fails", false, "exit 3"},
  };
  platform::testing::HeldTempFolder held("bare-leftover");
  ASSERT_TRUE(held.isHeld());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string pidFile = held.path().string() + "/left";
    std::remove(pidFile.c_str());
    // Once the process is the sleep that env started with none.
    const std::string script = "setsid env -i /bin/sleep 60 & echo $! > '" + pidFile +
                               "'; until [ \"$(cat /proc/$!/comm)\" = sleep ]; do "
                               "sleep 0.01; done; " +
                               c.end;
    platform::BoundedRunAs as;
    as.endLeftovers = c.endLeftovers;
    platform::RunProgramBounded("/bin/sh", {"-c", script}, 30s, 100, -1, nullptr, as);
    const std::string left = FirstLine(pidFile);
    EXPECT_FALSE(left.empty()) << "the program started nothing";
    EXPECT_FALSE(Running(left)) << left << " outlived the run";
    if (Running(left)) kill(std::stoi(left), SIGKILL);
  }
}

// The note lies in a folder that others may write. Whatever a file of its
// name holds (a process's number, a mark that a process carries only
// inside another entry or with more behind it, too much, a link, a FIFO, a
// folder), taking the lock after it ends no process that does not carry
// that very mark, and waits for nothing.
TEST(Process, ANoteOfAnotherHandEndsNoProcessThatLacksItsVeryMark) {
  using namespace std::chrono_literals;
  platform::testing::HeldTempFolder held("run-note");
  ASSERT_TRUE(held.isHeld());
  const std::string dir = held.path().string();
  const std::string mark = std::string(platform::RunMark::kName) + "0123456789abcdef0123456789abcdef";
  std::string inside = "OTHER=" + mark, longer = mark + "0", shorter = mark.substr(0, mark.size() - 1);
  char* environment[] = {inside.data(), longer.data(), shorter.data(), nullptr};
  char sleepPath[] = "/bin/sleep", seconds[] = "60";
  char* argv[] = {sleepPath, seconds, nullptr};
  pid_t other = -1;
  ASSERT_EQ(posix_spawn(&other, sleepPath, nullptr, nullptr, argv, environment), 0);
  const std::string pid = std::to_string(other);
  struct Case {
    const char* what;
    std::function<void(const std::string&)> make;
  } cases[] = {
      {"its number", [&](const std::string& at) { std::ofstream(at) << pid << "\n"; }},
      {"its number after a mark", [&](const std::string& at) { std::ofstream(at) << mark << " " << pid << "\n"; }},
      {"a mark too long", [&](const std::string& at) { std::ofstream(at) << longer << " 1\n"; }},
      {"a mark in another entry", [&](const std::string& at) { std::ofstream(at) << inside << " 1\n"; }},
      {"more than a note holds",
       [&](const std::string& at) { std::ofstream(at) << mark << " " << std::string(99, '1') << "\n"; }},
      {"a link", [&](const std::string& at) { symlink(("/proc/" + pid + "/environ").c_str(), at.c_str()); }},
      {"a FIFO", [&](const std::string& at) { mkfifo(at.c_str(), 0600); }},
      {"a folder", [&](const std::string& at) { mkdir(at.c_str(), 0700); }},
  };
  const int folder = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = "note." + std::to_string(++n);
    c.make(dir + "/" + name);
    const auto begun = std::chrono::steady_clock::now();
    EXPECT_TRUE(platform::EndOrphanedRun(folder, name.c_str(), 30s));
    EXPECT_LT(std::chrono::steady_clock::now() - begun, 10s);
    EXPECT_TRUE(platform::testing::ProcessRuns(other));
    // What names no mark goes; a folder stays, it is no note.
    struct stat st {};
    EXPECT_EQ(lstat((dir + "/" + name).c_str(), &st) == 0, std::string(c.what) == "a folder");
  }
  close(folder);
  kill(other, SIGKILL);
  waitpid(other, nullptr, 0);
}

namespace {

// A file of `bytes` at `path`, executable.
void LayProgram(const std::string& path, const std::string& bytes) {
  const std::string laid = path + ".laid";
  std::ofstream(laid, std::ios::binary) << bytes;
  chmod(laid.c_str(), 0755);
  rename(laid.c_str(), path.c_str());
}

std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

// A program is started from the file the caller opened, whatever its path
// leads to by then; a script (read by its interpreter by its path) only
// while its path still leads to that file. Both starters do so.
TEST(Process, AProgramStartsFromTheFileOpenedAndAScriptOnlyWhileItsPathLeadsThere) {
  using namespace std::chrono_literals;
  platform::testing::HeldTempFolder held("from-file");
  ASSERT_TRUE(held.isHeld());
  const std::string program = held.path().string() + "/program";
  const struct {
    const char* what;
    std::string opened;  // the file opened
    std::string laid;    // laid at its path afterwards ("": none)
    int exitCode;        // -1: not started
  } cases[] = {
      {"a program with another laid at its path", Bytes("/bin/true"), Bytes("/bin/false"), 0},
      {"a script with another laid at its path", "#!/bin/sh\nexit 0\n", "#!/bin/sh\nexit 5\n", -1},
      {"a script left as it is, which finds itself by its path",
       "#!/bin/sh\n[ \"$0\" = '" + program + "' ] && exit 0\nexit 9\n", "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const bool bounded : {false, true}) {
      SCOPED_TRACE(bounded ? "bounded" : "started");
      LayProgram(program, c.opened);
      const int file = open(program.c_str(), O_RDONLY | O_CLOEXEC);
      ASSERT_GE(file, 0);
      if (!c.laid.empty()) LayProgram(program, c.laid);
      std::optional<int> exitCode;
      int error = 0;
      if (bounded) {
        platform::BoundedRunAs as;
        as.file = file;
        const platform::BoundedRun run = platform::RunProgramBounded(program, {}, 30s, 100, -1, nullptr, as);
        exitCode = run.exitCode;
        error = run.error;
      } else {
        const platform::SpawnResult run = platform::StartProgram(program, {}, true, platform::Session::Caller, file);
        exitCode = run.exitCode;
        error = run.error;
      }
      close(file);
      if (c.exitCode < 0) {
        EXPECT_FALSE(exitCode.has_value());
        EXPECT_EQ(error, ESTALE);
      } else {
        EXPECT_EQ(exitCode, c.exitCode);
      }
    }
  }
}

// Started by root for another user, a program has that user's rights and
// group alone (none of root's groups), starts in that user's folder ("/"
// where it cannot enter it) and has the environment it was given, none of
// the caller's.
TEST(Process, AProgramStartedForAnotherUserHasItsRightsItsFolderAndItsEnvironmentAlone) {
  using namespace std::chrono_literals;
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  setenv("SSH_AUTH_SOCK", "/root/agent", 1);
  // A group of root's besides its own, for this test.
  std::vector<gid_t> groups(static_cast<std::size_t>(std::max(getgroups(0, nullptr), 0)));
  ASSERT_EQ(getgroups(static_cast<int>(groups.size()), groups.data()), static_cast<int>(groups.size()));
  const gid_t rootsOther = 4747;
  ASSERT_EQ(setgroups(1, &rootsOther), 0);
  // A store named relative to the caller's folder is the same store from
  // the program's.
  const char* const store = getenv("TUVAK_REGISTRY");
  const std::string storeBefore = store ? store : "";
  setenv("TUVAK_REGISTRY", "site/registry.json", 1);
  platform::BoundedRunAs as;
  as.user = std::make_pair(65534, 65534);
  as.folder = "/nonexistent";
  as.environment = platform::EnvironmentForUser("/nonexistent", "nobody");
  if (store) {
    setenv("TUVAK_REGISTRY", storeBefore.c_str(), 1);
  } else {
    unsetenv("TUVAK_REGISTRY");
  }
  const platform::BoundedRun run =
      platform::RunProgramBounded("/bin/sh", {"-c", "id -u; id -G; pwd; env"}, 30s, 100000, -1, nullptr, as);
  unsetenv("SSH_AUTH_SOCK");
  EXPECT_EQ(setgroups(groups.size(), groups.data()), 0);
  EXPECT_TRUE(run.Succeeded()) << run.output;
  EXPECT_EQ(run.output.substr(0, 14), "65534\n65534\n/\n") << run.output;
  EXPECT_EQ(run.output.find("SSH_AUTH_SOCK="), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("\nHOME=/nonexistent\n"), std::string::npos) << run.output;
  char here[PATH_MAX];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  EXPECT_NE(run.output.find("\nTUVAK_REGISTRY=" + std::string(here) + "/site/registry.json\n"), std::string::npos)
      << run.output;
}

// Run by root for another user, a program holds none of the caller's
// descriptors (its files, pipes and sockets, opened with root's rights)
// but its standard ones and the one passed to it, at 4.
TEST(Process, AProgramStartedForAnotherUserHoldsNoDescriptorOfTheCallersButThePassedOne) {
  using namespace std::chrono_literals;
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  const platform::testing::HeldTempFolder held("descriptors-for-a-user");
  ASSERT_FALSE(held.path().empty());
  ASSERT_EQ(chmod(held.path().parent_path().c_str(), 0755), 0);
  ASSERT_EQ(chmod(held.path().c_str(), 0755), 0);
  const std::string said = (held.path() / "said").string();
  ASSERT_EQ(mkdir(said.c_str(), 0777), 0);
  ASSERT_EQ(chmod(said.c_str(), 0777), 0);
  // Open across an exec, as a HIS's own files may be.
  const int inherited = open("/dev/null", O_RDONLY);
  ASSERT_GE(inherited, 0);
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  const std::string out = said + "/listed";
  // The shell's own descriptors, listed before any redirection of its.
  const std::string script = "for fd in /proc/$$/fd/*; do echo ${fd##*/} >>" + out +
                             "; done; [ -S /proc/$$/fd/4 ] && echo socket >>" + out;
  platform::BoundedRunAs as;
  as.user = std::make_pair(65534, 65534);
  as.environment = platform::EnvironmentForUser("/", "nobody");
  as.passed = ends[1];
  EXPECT_TRUE(platform::RunProgramBounded("/bin/sh", {"-c", script}, 30s, 1000, -1, nullptr, as).Succeeded());
  std::ifstream in(out);
  const std::string listed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // 3 is the shell's own, the folder it lists the others from.
  EXPECT_EQ(listed, "0\n1\n2\n3\n4\nsocket\n");
  close(inherited);
  close(ends[0]);
  close(ends[1]);
}
