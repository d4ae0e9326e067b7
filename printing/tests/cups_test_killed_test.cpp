// The CUPS test ended by SIGKILL while its cupsd runs, as a CI run that is
// stopped or a test killed at its time-out ends: its cupsd, and whatever
// that started, end with it, nothing of it is ever in the machine's
// /etc/cups, and the next test program that runs removes the folders it
// left in the temporary folder. The test runs in a temporary folder of its
// own (TMPDIR), so that its processes and its files are told apart from
// everything else on the machine by that folder's name.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/testing/scoped_env.h"
#include "printing/tests/test_support.h"

extern char** environ;

namespace printing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using printing::testing::ReadFile;

constexpr const char* kCupsd = "/usr/sbin/cupsd";
constexpr const char* kCupsPdfBackend = "/usr/lib/cups/backend/cups-pdf";

struct Process {
  pid_t pid = -1;
  pid_t parent = -1;
  std::string name;
};

std::vector<Process> Processes() {
  std::vector<Process> all;
  DIR* proc = opendir("/proc");
  if (!proc) return all;
  while (dirent* entry = readdir(proc)) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    const std::string stat = ReadFile(fs::path("/proc") / entry->d_name / "stat");
    // "<pid> (<name>) <state> <parent> ...": the name may hold blanks and parentheses.
    const auto open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 4 >= stat.size()) continue;
    Process p;
    p.pid = std::atoi(entry->d_name);
    p.name = stat.substr(open + 1, close - open - 1);
    p.parent = std::atoi(stat.c_str() + close + 4);
    all.push_back(p);
  }
  closedir(proc);
  return all;
}

// Processes (other than this one) whose command line or environment holds
// `text`: a zombie has neither, it has ended.
std::vector<std::string> ProcessesMentioning(const std::string& text) {
  std::vector<std::string> found;
  for (const Process& p : Processes()) {
    if (p.pid == getpid()) continue;
    const fs::path dir = fs::path("/proc") / std::to_string(p.pid);
    if (ReadFile(dir / "cmdline").find(text) != std::string::npos ||
        ReadFile(dir / "environ").find(text) != std::string::npos)
      found.push_back(std::to_string(p.pid) + " " + p.name);
  }
  return found;
}

// Files below the machine's /etc/cups that hold `text`.
std::vector<std::string> EtcCupsFilesMentioning(const std::string& text) {
  std::vector<std::string> found;
  std::error_code ec;
  for (fs::recursive_directory_iterator it("/etc/cups", fs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end; it.increment(ec)) {
    if (it->is_regular_file(ec) && ReadFile(it->path()).find(text) != std::string::npos)
      found.push_back(it->path().string());
  }
  return found;
}

enum class Moment { CupsdStarted, JobPrinting };

struct KillCase {
  const char* name;
  Moment moment;
};

void PrintTo(const KillCase& c, std::ostream* os) { *os << c.name; }

class CupsTestKilled : public ::testing::TestWithParam<KillCase> {};

// The entries of `folder`, each with its size in bytes.
std::vector<std::string> EntriesOf(const fs::path& folder) {
  std::vector<std::string> found;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    uintmax_t bytes = 0;
    for (fs::recursive_directory_iterator it(entry.path(), ec), end; !ec && it != end; it.increment(ec))
      if (it->is_regular_file(ec)) bytes += it->file_size(ec);
    found.push_back(entry.path().filename().string() + " (" + std::to_string(bytes) + " bytes)");
  }
  return found;
}

// Starts `args` with `environment` alone, its output into `output`; its
// process id, or why it did not start.
pid_t Start(std::vector<std::string> args, std::vector<std::string> environment, const fs::path& output,
            int* error) {
  std::vector<char*> argp, envp;
  for (auto& a : args) argp.push_back(a.data());
  argp.push_back(nullptr);
  for (auto& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  *error = posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return *error == 0 ? pid : -1;
}

TEST_P(CupsTestKilled, LeavesNoCupsdNothingInEtcCupsAndNoFolderPastTheNextRun) {
  if (!fs::exists(kCupsd) || !fs::exists(kCupsPdfBackend))
    GTEST_SKIP() << "cupsd cannot start here: cups or printer-driver-cups-pdf is not installed";
  if (geteuid() != 0) GTEST_SKIP() << "cupsd cannot start here: the test must run as root";

  platform::testing::TempWorld world;
  const fs::path tmp = world.dir() / "tmp";
  fs::create_directories(tmp);
  const fs::path output = world.dir() / "cups-test.out";

  const std::string program = TUVAK_BINARY_DIR "/bin/printing_cups_tests";
  // Started as CTest starts a test program: with a world of its own, in
  // the temporary folder.
  std::vector<std::string> environment;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "TMPDIR=", 7) != 0 && std::strncmp(*e, "TUVAK_TEST_WORLD=", 17) != 0)
      environment.push_back(*e);
  environment.push_back("TMPDIR=" + tmp.string());
  int error = 0;
  const pid_t test =
      Start({program, "--gtest_filter=CupsTest.DefaultQueueCompletesAReceiptJob"}, environment, output, &error);
  ASSERT_GT(test, 0) << std::strerror(error);

  // Watched until the moment comes: /etc/cups all along.
  std::set<std::string> written;
  bool reached = false, ended = false;
  for (auto until = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < until;) {
    for (const auto& f : EtcCupsFilesMentioning(tmp.string())) written.insert(f);
    const auto all = Processes();
    for (const Process& cupsd : all) {
      if (cupsd.parent != test || cupsd.name != "cupsd") continue;
      reached = GetParam().moment == Moment::CupsdStarted;
      for (const Process& p : all) reached = reached || p.parent == cupsd.pid;
    }
    if (reached || waitpid(test, nullptr, WNOHANG) == test) {
      ended = !reached;
      break;
    }
    std::this_thread::sleep_for(20ms);
  }
  if (!ended) {
    kill(test, SIGKILL);
    waitpid(test, nullptr, 0);
  }
  const std::string said = ReadFile(output);
  if (ended && said.find("[  SKIPPED ]") != std::string::npos) GTEST_SKIP() << said;
  ASSERT_TRUE(reached) << "the CUPS test " << (ended ? "ended" : "ran 60 s") << " before the moment came:\n" << said;

  std::vector<std::string> left;
  for (auto until = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < until;) {
    left = ProcessesMentioning(tmp.string());
    if (left.empty()) break;
    std::this_thread::sleep_for(50ms);
  }
  for (const auto& f : EtcCupsFilesMentioning(tmp.string())) written.insert(f);
  std::string leftText, writtenText;
  for (const auto& p : left) {
    leftText += "\n  " + p;
    kill(std::atoi(p.c_str()), SIGKILL);  // not to leave them to the next test
  }
  for (const auto& f : written) {
    writtenText += "\n  " + f;
    std::error_code ec;
    fs::remove(f, ec);
  }
  EXPECT_TRUE(left.empty()) << "still running 10 s after the CUPS test was killed:" << leftText;
  EXPECT_TRUE(written.empty()) << "the CUPS test wrote into the machine's /etc/cups:" << writtenText;

  // The next test program, any one, with the same temporary folder.
  const auto leftInTmp = EntriesOf(tmp);
  EXPECT_FALSE(leftInTmp.empty()) << "the killed CUPS test left no folder: this run shows nothing";
  const pid_t next = Start({program, "--gtest_list_tests"}, environment, world.dir() / "next.out", &error);
  ASSERT_GT(next, 0) << std::strerror(error);
  int status = 0;
  waitpid(next, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadFile(world.dir() / "next.out");
  std::string stayed;
  for (const auto& e : EntriesOf(tmp)) stayed += "\n  " + e;
  std::string wasLeft;
  for (const auto& e : leftInTmp) wasLeft += "\n  " + e;
  EXPECT_TRUE(stayed.empty()) << "in the temporary folder after the next run:" << stayed
                              << "\nleft by the killed CUPS test:" << wasLeft;
}

INSTANTIATE_TEST_SUITE_P(Cups, CupsTestKilled,
                         ::testing::Values(KillCase{"OnceCupsdRuns", Moment::CupsdStarted},
                                           KillCase{"WhileAJobPrints", Moment::JobPrinting}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace printing
