#include "probes/reader_probe.h"

#include "probes/provider_tables.h"

int AutoGetProviderName(char* code) {
  try {
    return probe::ReaderProviderName(code, probe::ListHidDevices(probe::SysfsRoot()),
                                     &probe::PcscHasReader);
  } catch (...) {
    return -1;
  }
}
