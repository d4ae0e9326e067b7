#include "printing/tests/private_cupsd.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

namespace printing::testing {
namespace {

// What the child does before it is cupsd, in order: a failure names its step.
constexpr const char* kSteps[] = {"ending with the test (prctl)", "the test ended before cupsd started",
                                  "making the mounts private", "putting the test's folder on /etc/cups",
                                  "starting cupsd"};

void CloseBoth(int fds[2]) {
  close(fds[0]);
  close(fds[1]);
}

}  // namespace

PrivateCupsd StartPrivateCupsd(const std::string& cupsd, const std::vector<std::string>& args,
                               const std::filesystem::path& etcCups) {
  PrivateCupsd result;
  std::vector<std::string> argv{cupsd};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> argp;
  for (auto& a : argv) argp.push_back(a.data());
  argp.push_back(nullptr);
  const std::string etc = etcCups.string();

  // `report` carries a failed step to the test (closed by the exec when all
  // went well); `alive` is held open by the test until then, so that the
  // child can tell whether the test ended before the child would end with it.
  int report[2], alive[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    result.why = std::string("pipe: ") + std::strerror(errno);
    return result;
  }
  if (pipe2(alive, O_CLOEXEC) != 0) {
    result.why = std::string("pipe: ") + std::strerror(errno);
    CloseBoth(report);
    return result;
  }
  // A fork whose child is the first process of a new process namespace and
  // has a mount namespace of its own.
  const long child = syscall(SYS_clone, CLONE_NEWPID | CLONE_NEWNS | SIGCHLD, nullptr, nullptr, nullptr, nullptr);
  if (child == 0) {
    close(report[0]);
    close(alive[1]);
    int step = 0;
    pollfd test{alive[0], POLLIN, 0};
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) == 0 && ++step && poll(&test, 1, 0) == 0 && ++step &&
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 && ++step &&
        mount(etc.c_str(), "/etc/cups", nullptr, MS_BIND, nullptr) == 0 && ++step)
      execv(argp[0], argp.data());
    const int failure[2] = {step, errno};
    if (write(report[1], failure, sizeof failure) < 0) _exit(126);
    _exit(127);
  }
  close(report[1]);
  close(alive[0]);
  if (child < 0) {
    result.why = std::string("a process and mount namespace of its own (clone): ") + std::strerror(errno);
    close(report[0]);
    close(alive[1]);
    return result;
  }
  int failure[2] = {0, 0};
  ssize_t got;
  do {
    got = read(report[0], failure, sizeof failure);
  } while (got < 0 && errno == EINTR);
  close(report[0]);
  close(alive[1]);
  if (got == static_cast<ssize_t>(sizeof failure)) {
    waitpid(static_cast<pid_t>(child), nullptr, 0);
    result.why = std::string(kSteps[failure[0]]) + ": " + std::strerror(failure[1]);
    return result;
  }
  result.pid = static_cast<pid_t>(child);
  return result;
}

}  // namespace printing::testing
