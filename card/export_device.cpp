// Device opening and closing.
#include "card/terminal_auth.h"
#include "card/tuvak_chip.h"

TVK_EXPORT int Tvk_Open_CardDevice(std::string*, std::string*, std::string* mode, int* handle,
                                   std::string* terminalNo, std::string* message) {
  // Exceptions stop at this boundary: the caller sees -1 instead, and `message` is not filled in
  // here. A null `mode` is passed on as empty text.
  try {
    return chip::OpenCardDevice(mode ? *mode : std::string(), handle, terminalNo, message);
  } catch (...) {
    return -1;
  }
}

TVK_EXPORT int Tvk_Close_CardDevice(int handle, std::string* message) {
  try {
    return chip::CloseCardDevice(handle, message);
  } catch (...) {
    // As in opening, an exception becomes -1.
    return -1;
  }
}
