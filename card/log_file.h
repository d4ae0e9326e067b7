#pragma once
// The online-authorisation log "loginfo.dat" in the data folder
// (platform::DataFolder), written only when an operator has created it, and
// the clean-up of the old logs beside the library.
#include <string>

namespace chip {

class LogFile {
 public:
  virtual ~LogFile() = default;
  // Appends the time, the text (code page 936, stored as UTF-8) and the code,
  // one line each. Always 0.
  virtual int Write(std::string text, int code);
};

// Removes "tuvakchiplog.txt" of earlier versions: "../1.00.0376/" and the
// library's own folder. Never fails.
void DeleteOldCardLogs();

}  // namespace chip
