#pragma once
// Every run's outcome goes into the call log of the data folder the
// upgrader was started with, whoever it runs as. Run by root on an
// installation another user may write, the upgrader takes that user's
// rights for good (installation_user.h), and a data folder of root's alone
// is then closed to it. So, while it is still root, it starts a small
// process of its own that keeps root's rights, loads and starts nothing,
// and only writes into the call log the lines the upgrader hands it, each
// answered once it is written. The upgrader writes a line itself only
// where it has no such process: it never was root, it kept root, or the
// process was gone before the line reached it. The HIS that started the
// upgrader never writes them: each line is written once, by the one that
// holds it, and a run started by hand has its line as one started by a HIS.
#include <string>

namespace upgrader {

// At the program's start, before it may give up root: the keeper of the
// call log, when it runs as root (else nothing).
void StartCallLogKeeper();
// The keeper told to end, and waited for a moment: the program writes its
// lines itself from here on.
void EndCallLogKeeper();

// One outcome line (code page 936) into the call log: at ERROR, or at INFO
// whatever TradeFileLog says.
void WriteOutcomeLine(const std::string& line, bool error);

}  // namespace upgrader
