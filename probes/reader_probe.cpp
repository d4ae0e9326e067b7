/*
 * Exports the reader lookup over sysfs ids and PC/SC, answering -1 for any exception.
 */
#include "probes/tuvak_reader_probe.h"

#include "probes/provider_tables.h"

TVK_EXPORT int AutoGetProviderName(char* code) {
  try {
    return probe::ReaderProviderName(code, probe::ListHidDevices(probe::SysfsRoot()),
                                     &probe::PcscHasReader);
  } catch (...) {
    return -1;
  }
}
