#include "card/log_file.h"

#include <cstdio>
#include <filesystem>

#include "card/readers/library_dir.h"
#include "platform/codepage.h"
#include "platform/paths.h"
#include "support/switched_log.h"

namespace chip {

int LogFile::Write(std::string text, int code) {
  try {
    const std::string dir = platform::DataFolder();
    const support::LocalTime now = support::NowLocal();
    support::SwitchedLog log(dir + "loginfo.dat", support::SwitchedLog::Renewal::kRollOver,
                             [&dir](const support::LocalTime& t) { return dir + "loginfo" + support::RollStamp(t) + ".dat"; });
    if (log.Renew(now) == support::SwitchedLog::Renewed::kOff) return 0;
    // Log files are UTF-8 on this platform; the text arrives in code page 936.
    const std::string utf8 = platform::AnsiToUtf8(text);
    log.Write(support::LogStamp(now) + "\r\n" + utf8 + "\r\n" + std::to_string(code) + "\r\n");
  } catch (...) {
  }
  return 0;
}

void DeleteOldCardLogs() {
  try {
    // Relative to the library, not to whatever folder the host runs in.
    const std::string dir = LibraryDir();
    if (dir.empty()) return;
    for (const char* name : {"../1.00.0376/tuvakchiplog.txt", "tuvakchiplog.txt"}) {
      const std::string path = dir + name;
      std::error_code ec;
      if (std::filesystem::is_regular_file(path, ec)) std::remove(path.c_str());
    }
  } catch (...) {
  }
}

}  // namespace chip
