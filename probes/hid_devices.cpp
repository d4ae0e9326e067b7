/*
 * Reads USB ids out of sysfs directory names and matches them against vendor tables. SysfsRoot
 * picks the tree, ListHidDevices turns its entries into ids, and FirstPresent searches them row by
 * row.
 */
#include "probes/hid_devices.h"

#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace probe {

std::string SysfsRoot() {
  const char* root = getenv("TUVAK_SYSFS_ROOT");
  // A variable that is set but empty counts as unset.
  return root && *root ? root : "/sys";
}

std::vector<UsbId> ListHidDevices(const std::string& root) {
  std::vector<UsbId> ids;
  DIR* dir = opendir((root + "/bus/hid/devices").c_str());
  // A missing directory means no devices, not an error.
  if (!dir) return ids;
  while (dirent* e = readdir(dir)) {
    // The instance number counts up with every device the kernel has seen
    // and has as many digits as it needs.
    unsigned bus = 0, vendor = 0, product = 0, instance = 0;
    char tail = 0;
    // 0003:10C4:82CD.0001 fills four fields; a trailing character, as in .0001x, fills tail too,
    // and the count of five rejects it.
    if (sscanf(e->d_name, "%4x:%4x:%4x.%8x%c", &bus, &vendor, &product, &instance, &tail) == 4)
      ids.push_back({vendor, product});
  }
  closedir(dir);
  return ids;
}

bool FindHidDevice(const std::vector<UsbId>& present, unsigned vendor, unsigned product) {
  for (const UsbId& id : present)
    if (id.vendor == vendor && id.product == product) return true;
  return false;
}

const char* FirstPresent(const VendorRow* rows, size_t count, const std::vector<UsbId>& present) {
  for (size_t i = 0; i < count; ++i)
    if (FindHidDevice(present, rows[i].vendor, rows[i].product)) return rows[i].code;
  return nullptr;
}

void WriteCode(const char* code, char* buffer) { memcpy(buffer, code, strlen(code) + 1); }

}  // namespace probe
