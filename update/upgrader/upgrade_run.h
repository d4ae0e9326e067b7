#pragma once
// One update as the upgrader runs it, for its window and its command line:
// the installed version from the settings library, the update client asked
// to update, the outcome as the text the operator reads.
#include <string>

namespace upgrader {

struct UpgradeOutcome {
  int result = 0;    // ClientAutoUpdate's: 0 nothing to update, 1 updated, -1, -2 failed
  std::string text;  // code page 936
};

// At the program's start, before anything else: run by root on an
// installation another user may write, the program takes that user's
// rights, or refuses every update it is asked for (installation_user.h);
// having taken them, it hands its outcomes to the keeper of the call log it
// started while root (call_log_keeper.h).
void TakeTheInstallationsUser();

// Reads the settings anew and runs a normal (force 0) or forced (1) update;
// the outcome is also written into the call log. Refused at the start: the
// refusal, and nothing is read.
UpgradeOutcome RunUpgrade(int force);

// The text with one "\n" for each of its line breaks (CR LF, CR or LF), as
// the window shows it and the call log keeps it.
std::string WithLineFeeds(const std::string& text);

// The instructions the window shows (UTF-8).
extern const char* const kInstructions;

}  // namespace upgrader
