#pragma once
// The three PIN dialogs: 4000 one PIN, 4001 a new PIN twice, 4002 the old
// PIN and a new PIN twice. Digits come from the serial pad on `port` or,
// without a port, from the keyboard through the dialog layer.
#include <string>
#include <string_view>

namespace serialkeys {

struct DialogResult {
  int result = 0;  // 1 entered; 0 cancelled; -1 no input device; -2 entries differ
  std::string fields[3];
};

// `prompt` is taken as it is, never copied: a caller may pass megabytes.
// `option` (4000 in serial mode): 'P'/'p' ask for the PIN, 'A'/'a' ask again.
DialogResult RunPinDialog(int kind, const char* port, std::string_view prompt, int option);

}  // namespace serialkeys
