#pragma once
// Which maker's device is attached, by the USB vendor and product ids of the
// present HID interfaces as sysfs lists them (<root>/bus/hid/devices, names
// "BBBB:VVVV:PPPP.NNNN", the instance NNNN of four hexadecimal digits or more). The root is TUVAK_SYSFS_ROOT, default /sys.
#include <cstddef>
#include <string>
#include <vector>

namespace probe {

struct UsbId {
  unsigned vendor;
  unsigned product;
};

struct VendorRow {
  unsigned vendor;
  unsigned product;
  const char* code;
};

std::string SysfsRoot();

// The ids of the HID interfaces present under `root`.
std::vector<UsbId> ListHidDevices(const std::string& root);

// Whether a present HID interface has this vendor and product id.
bool FindHidDevice(const std::vector<UsbId>& present, unsigned vendor, unsigned product);

// The code of the first row (in table order) whose device is present, or null.
const char* FirstPresent(const VendorRow* rows, size_t count, const std::vector<UsbId>& present);

// Copies the code and its zero into the caller's buffer.
void WriteCode(const char* code, char* buffer);

}  // namespace probe
