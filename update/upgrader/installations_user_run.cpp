#include "update/upgrader/installations_user_run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/codepage.h"
#include "platform/regular_file.h"
#include "support/call_log_handover.h"
#include "support/escaped_text.h"
#include "update/installation_user.h"
#include "update/update_texts.h"
#include "update/upgrader/call_log_keeper.h"
#include "update/upgrader/exit_codes.h"
#include "update/upgrader/upgrade_run.h"

namespace upgrader {

namespace {

// What the user's process prints is its outcome, a few lines: what is
// kept of it, and the end of that shown.
constexpr std::size_t kOutputKept = 64 * 1024;
constexpr std::size_t kOutputShown = 8 * 1024;

int Printed(const UpgradeOutcome& outcome) {
  const std::string text = platform::WideToUtf8(platform::NarrowToWide(outcome.text));
  std::fprintf(stdout, "%s\n", text.c_str());
  std::fflush(stdout);
  return ExitCodeFor(outcome.result);
}

// What the user's process printed, on root's terminal: its last bytes
// alone, each line escaped as the call log shows what is handed (no byte
// of it acts on the terminal), so that what follows is seen as it is.
void ShowUsersOutput(const std::string& output) {
  std::string_view shown(output);
  if (shown.size() > kOutputShown) {
    shown.remove_prefix(shown.size() - kOutputShown);
    std::fprintf(stdout, "%s\n", u8"（此前的输出未显示）");
  }
  while (!shown.empty()) {
    const std::size_t end = shown.find('\n');
    std::string_view line = shown.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::fprintf(stdout, "%s\n", EscapedText(line).c_str());
    if (end == std::string_view::npos) break;
    shown.remove_prefix(end + 1);
  }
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
  ShowUsersOutput(ran.output);
  if (ran.exitCode && !ran.timedOut &&
      (*ran.exitCode == kUpdated || *ran.exitCode == kNoUpdate || *ran.exitCode == kFailedUnchanged ||
       *ran.exitCode == kFailedIncomplete || *ran.exitCode == kUnknownResult)) {
    // This process's own word on the run, last: what the user's process
    // printed above is that user's.
    const std::string said = update::Ansi(update::texts::kUsersRunEnded) + std::to_string(user) +
                             update::Ansi(update::texts::kUsersRunEndedWith) + OutcomeWords(*ran.exitCode);
    WriteOutcomeLine(said, *ran.exitCode != kUpdated && *ran.exitCode != kNoUpdate);
    std::fprintf(stdout, "%s\n", platform::AnsiToUtf8(said).c_str());
    std::fflush(stdout);
    return *ran.exitCode;
  }
  // Ended by a signal (its user may send it one), ended at the bound, or an
  // exit code it may not give: what it did is not known here. This process
  // does not end so too: it says so, in the call log as well, and fails.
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
