#include "pin/keypad_log.h"

#include "platform/codepage.h"
#include "platform/paths.h"
#include "support/switched_log.h"

namespace pin {

std::string KeypadModuleDir() {
  return platform::ModuleDir(reinterpret_cast<const void*>(&KeypadModuleDir));
}

void KeypadLog(const std::string& text, int code) noexcept {
  try {
    const std::string dir = platform::DataFolder();
    // Deleted, not rolled over, when it grows too large: logging stays off
    // until the file is made again.
    support::SwitchedLog log(dir + "TuvakKeypad_loginfo.dat", support::SwitchedLog::Renewal::kDelete);
    const support::LocalTime now = support::NowLocal();
    if (log.Renew(now) == support::SwitchedLog::Renewed::kOff) return;
    log.Write(support::LogStamp(now) + "   " + platform::Utf16ToUtf8(platform::NarrowToUtf16(text)) +
              "--(result):" + std::to_string(code) + "\r\r\n");
  } catch (...) {
  }
}

}  // namespace pin
