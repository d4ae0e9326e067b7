// TuvakKeypadProbe: the maker code of the attached PIN pad. Nothing in the
// system calls it; it answers under the same name as the reader probe.
#include "platform/export.h"
#include "probes/provider_tables.h"

// Always 0; the code ("DC", "HD") is written only when a known pad is present.
TVK_EXPORT int AutoGetProviderName(char* code) {
  try {
    return probe::KeypadProviderName(code, probe::ListHidDevices(probe::SysfsRoot()));
  } catch (...) {
    return 0;
  }
}
