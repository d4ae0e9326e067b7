#pragma once
// A log file that cannot be written (full disk, read-only folder) loses its
// lines while the sale goes on. The loss is told to the system log once per
// file and process, never per line.
#include <functional>
#include <string>

namespace support {

// Tells the loss of `path`'s lines, unless it was told already.
void ReportLogLoss(const std::string& path, const std::string& reason);

// Tells that the log `path` cannot be rolled over and grows past its bound
// (its lines are kept), unless that was told already.
void ReportLogNotRolled(const std::string& path, const std::string& reason);

// Receives the texts instead of the system log while set; an empty function
// restores it. Clears what was told, for tests.
void SetLogLossSink(std::function<void(const std::string&)> sink);

}  // namespace support
