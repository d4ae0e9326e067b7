// TuvakUpgrader: brings the client components to the newest version the
// update service holds.
//
//   TuvakUpgrader                 the window "系统升级" ("升级" normal update,
//                                 "强制升级" forced update, "关闭");
//                                 without a display, or when the window is not
//                                 on the screen within 15 s: the normal update
//                                 as --update
//   TuvakUpgrader --update        the normal update on the command line
//   TuvakUpgrader --force         the forced update on the command line
//   TuvakUpgrader --no-gui [--force]   the same
//
// The command-line form prints the result text (UTF-8) and exits with
//   0  "更新成功": the new version was downloaded, placed, registered and started;
//      or a cut-off update was settled, which changed the installation ("更新成功:"
//      with the version it left and why no newer one was installed)
//   1  "无更新": the installed version is the newest
//   2  "更新失败，原有版本无变化": failed, the installed version is unchanged
//      (nothing was changed: a record of a cut-off update refused too)
//   3  "更新失败，原有版本已不完整": failed, and not everything could be put back
//   4  "更新失败，未知错误": the update client gave an unknown result
//   64 the command line is not understood
// The window form exits, when it is closed or its display ends, with what the
// updates it ran made of the installation: 3 when any left it incomplete,
// else 4 when the outcome of any is unknown, else 0 when any updated it,
// else the code of the last (1 or 2); 0 when it ran none.
//
// Run by root where one user but root may write the registry store, its
// folder, InstallDir or what InstallDir holds, the update is run, on the
// command line, by a process of that user's that it starts from its own
// file (in that user's home, with that user's environment and group, in a
// session of its own without root's terminal; installations_user_run.h),
// which hands its outcomes to root's process, which writes them apart from
// its own lines; root's prints what it printed, escaped, then its own line
// on the run, and ends with its exit code (4 where it was ended by a
// signal); where more than one may,
// every update is refused (2, C010019E, naming who may write), and so it
// is where the store is root's alone and one user may write the
// installation (2, C010022E).
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "platform/codepage.h"
#include "platform/desktop_session.h"
#include "platform/root_loads.h"
#include "update/upgrader/call_log_keeper.h"
#include "update/upgrader/exit_codes.h"
#include "update/upgrader/installations_user_run.h"
#include "update/upgrader/upgrade_run.h"
#include "update/upgrader/upgrader_window.h"

namespace {

int Usage(std::FILE* to, int code) {
  std::fputs("usage: TuvakUpgrader [--update | --force | --no-gui [--force]]\n", to);
  return code;
}

// The update with its result printed, as the command line runs it.
int CommandLineUpdate(int force) {
  const upgrader::UpgradeOutcome outcome = upgrader::RunUpgrade(force);
  const std::string text = platform::WideToUtf8(platform::NarrowToWide(outcome.text));
  std::fprintf(stdout, "%s\n", text.c_str());
  std::fflush(stdout);
  return upgrader::ExitCodeFor(outcome.result);
}

}  // namespace

int main(int argc, char** argv) {
  bool commandLine = false;
  bool startedForTheUser = false;
  int force = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--update" || option == "--no-gui") {
      commandLine = true;
    } else if (option == "--force") {
      commandLine = true;
      force = 1;
    } else if (option == upgrader::kStartedForTheUser) {
      startedForTheUser = true;
    } else if (option == "--help" || option == "-h") {
      return Usage(stdout, 0);
    } else {
      return Usage(stderr, upgrader::kUsageError);
    }
  }
  // Run by root from a folder another user may change, this program and
  // what it loaded are that user's code (what the loader ran beside it
  // before it started cannot be undone here): it goes no further.
  if (const std::string refusal = platform::WhyRootMayNotRunThisProgram(); !refusal.empty()) {
    std::fprintf(stderr, "TuvakUpgrader: %s\n", refusal.c_str());
    return upgrader::kFailedUnchanged;
  }
  // Run by root on an installation another user may write: by a process
  // of that user's, before anything reads what it may write, or not at all.
  if (const std::optional<platform::StartAs> as = upgrader::TakeTheInstallationsUser(startedForTheUser))
    return upgrader::UpdateAsTheInstallationsUser(*as, force);
  if (!commandLine && platform::DesktopSessionPresent())
    return upgrader::RunWindow(argc, argv, [] { return CommandLineUpdate(0); });
  const int code = CommandLineUpdate(force);
  // Its line is written: nothing of the run stays behind it.
  upgrader::EndCallLogKeeper();
  return code;
}
