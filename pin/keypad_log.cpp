#include "pin/keypad_log.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>

#include "platform/codepage.h"
#include "platform/paths.h"

namespace pin {

std::string KeypadModuleDir() {
  return platform::ModuleDir(reinterpret_cast<const void*>(&KeypadModuleDir));
}

void KeypadLog(const std::string& text, int code) noexcept {
  try {
    std::string dir = KeypadModuleDir();
    if (dir.empty()) return;
    std::string path = dir + "TuvakKeypad_loginfo.dat";
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[64];
    std::strftime(stamp, sizeof stamp, "%Y/%m/%d %X ", &local);

    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return;  // logging is off
    if (st.st_size > kKeypadLogLimit) {
      // Deleted, not rolled over: logging stays off until the file is made again.
      unlink(path.c_str());
      return;
    }
    if (access(path.c_str(), W_OK) != 0) return;
    std::FILE* f = std::fopen(path.c_str(), "ab");
    if (!f) return;
    std::string line = std::string(stamp) + "   " +
                       platform::Utf16ToUtf8(platform::NarrowToUtf16(text)) + "--(result):" +
                       std::to_string(code) + "\r\r\n";
    std::fwrite(line.data(), 1, line.size(), f);
    std::fclose(f);
  } catch (...) {
  }
}

}  // namespace pin
