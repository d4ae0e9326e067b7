#pragma once
// Every run's outcome goes into the call log of the data folder the
// upgrader was started with, whoever it runs as. Where root's own upgrader
// has the installation's user make the run, with that user's rights, a
// data folder of root's alone is closed to that user's process: root's
// hands it a socket whose lines it writes while the run lasts
// (support/call_log_handover.h), each answered once it is written. The
// upgrader writes a line itself only where it was handed no socket, or the
// starter was gone before the line reached it. Each line is written once,
// by the one that holds it.
#include <string>

namespace upgrader {

// At the program's start: the socket its starter handed it for its lines,
// if any.
void StartCallLogKeeper();
// The socket closed: the program writes its lines itself from here on.
void EndCallLogKeeper();

// One outcome line (code page 936) into the call log: at ERROR, or at INFO
// whatever TradeFileLog says.
void WriteOutcomeLine(const std::string& line, bool error);

}  // namespace upgrader
