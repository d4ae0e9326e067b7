// A HIS that opens the card devices through the card library and ends
// without closing them. Exit 0 when the open succeeded and the process's end
// went quietly; 3 when the open failed.
#include <cstdio>
#include <string>

#include "card/tuvak_chip.h"

int main() {
  std::string unused1, unused2, mode = "2", terminalNo, message;
  int handle = 0;
  const int r = Tvk_Open_CardDevice(&unused1, &unused2, &mode, &handle, &terminalNo, &message);
  if (r != 0) {
    std::fprintf(stderr, "Tvk_Open_CardDevice: %d %s\n", r, message.c_str());
    return 3;
  }
  return 0;
}
