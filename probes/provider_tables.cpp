#include "probes/provider_tables.h"

#include <winscard.h>

#include "probes/tuvak_reader_probe.h"

namespace probe {

const VendorRow kReaderVendorTable[8] = {
    {0x10C4, 0x82CD, "MW"}, {0x04B4, 0xA112, "YC"}, {0x04B4, 0xA113, "EP"},
    {0x10C4, 0x84CD, "MH"}, {0x072F, 0x90D5, "HD"}, {0x0483, 0x0320, "YT"},
    {0x23A4, 0x0222, "MT2"}, {0x0471, 0xA112, "T10"},
};

const VendorRow kKeypadVendorTable[2] = {{0x0471, 0xB001, "DC"}, {0x0734, 0x90DA, "HD"}};

int ReaderProviderName(char* code, const std::vector<UsbId>& present, bool (*pcscHasReader)()) {
  if (!code) return -1;
  if (const char* maker = FirstPresent(kReaderVendorTable, 8, present)) {
    WriteCode(maker, code);
    return 0;
  }
  // On this platform a PC/SC reader is the usual one; it is named only when
  // no maker's reader of the table is attached.
  if (pcscHasReader && pcscHasReader()) {
    WriteCode(kPcscProviderCode, code);
    return 0;
  }
  return -1;
}

int KeypadProviderName(char* code, const std::vector<UsbId>& present) {
  if (!code) return 0;
  if (const char* maker = FirstPresent(kKeypadVendorTable, 2, present)) WriteCode(maker, code);
  return 0;
}

bool PcscHasReader() {
  SCARDCONTEXT context = 0;
  if (SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context) != SCARD_S_SUCCESS)
    return false;
  DWORD length = 0;
  const LONG rv = SCardListReaders(context, nullptr, nullptr, &length);
  SCardReleaseContext(context);
  // An empty multi-string is one zero byte.
  return rv == SCARD_S_SUCCESS && length > 1;
}

}  // namespace probe
