#include "update/upgrader/installations_user_run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/regular_file.h"
#include "support/call_log_handover.h"
#include "update/installation_user.h"
#include "update/update_texts.h"
#include "update/upgrader/exit_codes.h"
#include "update/upgrader/upgrade_run.h"

namespace upgrader {

namespace {

// What the user's process prints is its outcome, a few lines.
constexpr std::size_t kOutputKept = 64 * 1024;

int Printed(const UpgradeOutcome& outcome) {
  const std::string text = platform::WideToUtf8(platform::NarrowToWide(outcome.text));
  std::fprintf(stdout, "%s\n", text.c_str());
  std::fflush(stdout);
  return ExitCodeFor(outcome.result);
}

// This program's own file, open for reading: the one that runs, whatever
// its path leads to by now. 0, or the errno of what failed.
int OwnFile(platform::FileDescriptor& file) {
  file = platform::FileDescriptor(::open("/proc/self/exe", O_RDONLY | O_CLOEXEC));
  struct stat st {};
  if (!file || ::fstat(file.get(), &st) != 0) return errno;
  return S_ISREG(st.st_mode) ? 0 : EACCES;
}

}  // namespace

int UpdateAsTheInstallationsUser(const platform::StartAs& as, int force) {
  const uid_t user = as.user ? as.user->first : ::geteuid();
  platform::FileDescriptor self;
  if (const int error = OwnFile(self)) return Printed(OutcomeWithout(-1, update::CannotActAs(user, error), force));
  platform::BoundedRunAs run;
  static_cast<platform::StartAs&>(run) = as;
  run.file = self.get();
  // Whatever it leaves running goes with it.
  run.endLeftovers = true;
  // Its lines go through this process into root's call log.
  const CallLogLinesServed lines;
  std::vector<std::string> environment = as.environment ? *as.environment : std::vector<std::string>();
  const std::string named = std::string(kCallLogSocketVariable) + "=";
  environment.erase(std::remove_if(environment.begin(), environment.end(),
                                   [&](const std::string& entry) { return entry.rfind(named, 0) == 0; }),
                    environment.end());
  if (lines.end() >= 0) {
    run.passed = lines.end();
    environment.push_back(named + std::to_string(platform::kPassedDescriptor));
  }
  run.environment = environment;
  const platform::BoundedRun ran = platform::RunProgramBounded(
      platform::PathOfDescriptor(self.get()), {force ? "--force" : "--update", kStartedForTheUser},
      std::chrono::minutes(kUsersRunMinutes), kOutputKept, -1, nullptr, run);
  if (!ran.started) return Printed(OutcomeWithout(-1, update::CannotActAs(user, ran.error), force));
  std::fwrite(ran.output.data(), 1, ran.output.size(), stdout);
  std::fflush(stdout);
  if (ran.exitCode && !ran.timedOut &&
      (*ran.exitCode == kUpdated || *ran.exitCode == kNoUpdate || *ran.exitCode == kFailedUnchanged ||
       *ran.exitCode == kFailedIncomplete || *ran.exitCode == kUnknownResult))
    return *ran.exitCode;
  // Ended by a signal: this one ends so too, as the user's process would
  // have been seen to end had it been this one.
  if (!ran.timedOut && !ran.exitCode && ran.signal > 0 && ran.signal != SIGSTOP && ran.signal != SIGTSTP) {
    std::signal(ran.signal, SIG_DFL);
    std::raise(ran.signal);
  }
  // It said nothing it may say: what it did is not known here.
  std::string why = "TuvakUpgrader " + std::to_string(user) + " : ";
  if (ran.timedOut)
    why += update::Ansi(update::texts::kRanLongerThan) + std::to_string(kUsersRunMinutes * 60);
  else if (ran.exitCode)
    why += update::Ansi(update::texts::kExitStatus) + std::to_string(*ran.exitCode);
  else
    why += update::Ansi(update::texts::kEndedBySignal) + std::to_string(ran.signal);
  return Printed(OutcomeWithout(-3, why, force));
}

}  // namespace upgrader
