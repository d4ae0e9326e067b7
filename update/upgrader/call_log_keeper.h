#pragma once
// Every run's outcome goes into the call log of the data folder the
// upgrader was started with, whoever it runs as. Run by root on an
// installation another user may write, the upgrader takes that user's
// rights for good (installation_user.h), and a data folder of root's alone
// is then closed to it. So, while it is still root, it starts a small
// process of its own that keeps root's rights, loads and starts nothing,
// and only writes into the call log the lines the upgrader hands it, each
// answered once it is written. A HIS of root's that starts the upgrader
// with that user's rights from the start is that keeper itself: it hands
// the upgrader a socket whose lines it writes while the upgrader runs
// (support/call_log_handover.h). The upgrader writes a line itself only
// where it has no keeper: it never was root and was handed no socket, it
// kept root, or the keeper was gone before the line reached it. Each line
// is written once, by the one that holds it, and a run started by hand has
// its line as one started by a HIS.
#include <string>

namespace upgrader {

// At the program's start, before it may give up root: the keeper of the
// call log, the socket a HIS handed it or, run as root, a process of its
// own (else nothing).
void StartCallLogKeeper();
// The keeper told to end, and waited for a moment: the program writes its
// lines itself from here on.
void EndCallLogKeeper();

// One outcome line (code page 936) into the call log: at ERROR, or at INFO
// whatever TradeFileLog says.
void WriteOutcomeLine(const std::string& line, bool error);

}  // namespace upgrader
