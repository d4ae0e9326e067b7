/*
 * Binds the PC/SC call table to pcsclite; entries are positional, in the member order of PcscApi.
 */
#include "card/readers/pcsc_api.h"

namespace chip {

const PcscApi& SystemPcsc() {
  static const PcscApi api = {
      &SCardEstablishContext, &SCardReleaseContext, &SCardListReaders, &SCardFreeMemory,
      &SCardConnect,          &SCardDisconnect,     &SCardStatus,      &SCardTransmit,
      &pcsc_stringify_error,
  };
  return api;
}

}  // namespace chip
