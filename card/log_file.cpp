#include "card/log_file.h"

#include <cstdio>

#include "card/readers/library_dir.h"
#include "support/switched_log.h"
#include "platform/codepage.h"

namespace chip {

int LogFile::Write(std::string text, int code) {
  try {
    const std::string dir = LibraryDir();
    if (dir.empty()) return -1;
    const LocalTime now = NowLocal();
    const std::string path = dir + "loginfo.dat";
    if (!LogExists(path)) return 0;
    RollOverIfLarge(path, dir + "loginfo" + RollStamp(now) + ".dat");
    // Log files are UTF-8 on this platform; the text arrives in code page 936.
    const std::string utf8 = platform::WideToUtf8(platform::NarrowToWide(text));
    AppendIfWritable(path, LogStamp(now) + "\r\n" + utf8 + "\r\n" + std::to_string(code) + "\r\n");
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
      if (LogExists(path)) std::remove(path.c_str());
    }
  } catch (...) {
  }
}

}  // namespace chip
