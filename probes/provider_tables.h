#pragma once
// The makers' device tables of the two probes and the probes' rules over a
// list of present devices.
#include <vector>

#include "probes/hid_devices.h"

namespace probe {

extern const VendorRow kReaderVendorTable[8];
extern const VendorRow kKeypadVendorTable[2];

// Reader: the first table row present wins; else "PC" when the PC/SC check
// says a reader is there; else -1 and the buffer untouched.
int ReaderProviderName(char* code, const std::vector<UsbId>& present, bool (*pcscHasReader)());

// Pad: always 0; the code only when a known pad is present.
int KeypadProviderName(char* code, const std::vector<UsbId>& present);

// Whether pcscd is reachable and lists at least one reader.
bool PcscHasReader();

}  // namespace probe
