#pragma once
// Root's upgrader on an installation that one user but root may write: the
// update is run by a process of that user's, started from this program's
// own file (the one running, not whatever its path leads to by now) the one
// way another user's program is started (platform/process.h: a session of
// its own without a terminal, nothing on its standard input, its output to
// a pipe this process reads, that user's group alone). This process holds
// root's terminal and rights and so loads and reads nothing of that user's:
// it writes the lines the user's process hands it apart from its own
// (support/call_log_handover.h), prints the end of what that process
// printed escaped (support/escaped_text.h), then its own line on the run
// (also into its call log), and ends with the user's process's exit code;
// where that process was ended by a signal or at the bound, or gave no
// exit code of the upgrader's, the outcome is unknown (4), and said so.
#include "platform/process.h"

namespace upgrader {

// Longer than an update takes (its downloads, each step's own bound, each
// registration's); at the bound the user's process, with what it started,
// is ended, and the outcome is unknown.
inline constexpr int kUsersRunMinutes = 60;

// Runs the normal (force 0) or forced (1) update as `as` says; the exit code
// of the upgrader (exit_codes.h).
int UpdateAsTheInstallationsUser(const platform::StartAs& as, int force);

}  // namespace upgrader
