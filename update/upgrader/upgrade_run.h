#pragma once
// One update as the upgrader runs it, for its window and its command line:
// the installed version from the settings library, the update client asked
// to update, the outcome as the text the operator reads.
#include <optional>
#include <string>

#include "platform/process.h"

namespace upgrader {

struct UpgradeOutcome {
  int result = 0;    // ClientAutoUpdate's: 0 nothing to update, 1 updated, -1, -2 failed
  std::string text;  // code page 936
};

// The option root's upgrader starts the installation's user's with: that
// one goes on with what root could not look at (installation_user.h).
inline constexpr char kStartedForTheUser[] = "--for-the-installations-user";

// At the program's start, before anything else: run by root on an
// installation another user may write, the update is that user's to run
// (how that user's process is started is returned: this process then reads
// nothing that user may write), or every update it is asked for is refused
// (installation_user.h). `startedForTheUser`: this is such a process (not
// root), which hands its outcomes to root's that started it, over the
// socket it was given (call_log_keeper.h).
std::optional<platform::StartAs> TakeTheInstallationsUser(bool startedForTheUser);

// Reads the settings anew and runs a normal (force 0) or forced (1) update;
// the outcome is also written into the call log. Refused at the start: the
// refusal, and nothing is read.
UpgradeOutcome RunUpgrade(int force);

// An update that did not run as this process (result -1: it was refused,
// `why`; any other but 0 and 1: its outcome is unknown, `why`): the
// outcome, also written into the call log.
UpgradeOutcome OutcomeWithout(int result, const std::string& why, int force);

// What an exit code of the upgrader (exit_codes.h) says of the
// installation, as its outcome text begins ("更新成功", "无更新",
// "更新失败，..."; code page 936).
std::string OutcomeWords(int exitCode);

// The text with one "\n" for each of its line breaks (CR LF, CR or LF), as
// the window shows it and the call log keeps it.
std::string WithLineFeeds(const std::string& text);

// The instructions the window shows (UTF-8).
extern const char* const kInstructions;

}  // namespace upgrader
