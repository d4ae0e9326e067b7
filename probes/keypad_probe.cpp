// TuvakKeypadProbe over the provider tables.
#include "probes/tuvak_keypad_probe.h"
#include "probes/provider_tables.h"

TVK_EXPORT int AutoGetProviderName(char* code) {
  try {
    return probe::KeypadProviderName(code, probe::ListHidDevices(probe::SysfsRoot()));
  } catch (...) {
    // An exception becomes 0, the same result as when no known pad is present.
    return 0;
  }
}
