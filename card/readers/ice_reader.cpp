/*
 * Reader calls go straight to the process-wide IceWrapper, and its result codes come back
 * unchanged. Card commands take a longer path: KitApduProcedure runs the exchange and calls back
 * into the wrapper for each message it sends.
 */
#include "card/readers/ice_reader.h"

#include "card/readers/ice_wrapper.h"
#include "card/readers/kit_reader.h"
#include "support/status_words.h"

namespace chip {
namespace {
// The service's exchanges follow the YC kit's procedure.
const KitSpec kServiceSpec = {"", "", "", "YC--", false, true, false, false, false};
}  // namespace

int CIceReader::Open(int* handle, const char* /*port*/) {
  LookForTraceAgain();
  // The service has no reader handle and ignores the one it is given; the
  // terminal closes only readers whose handle is above 0.
  int local = kServiceReaderHandle;
  const int r = IceWrapper::GetInstance().Ice_CardReader_Open(&local, "AUTO");
  if (r == 0 && handle) *handle = local;
  return r;
}

int CIceReader::Close(int handle) { return IceWrapper::GetInstance().Ice_CardReader_Close(handle); }

int CIceReader::PowerOff(int handle, int slot) {
  return IceWrapper::GetInstance().Ice_ICC_PowerOff(handle, slot);
}

int CIceReader::CardInsert(int handle, int slot) {
  return IceWrapper::GetInstance().Ice_ICC_CardInsert(handle, slot);
}

int CIceReader::Reset(int handle, int slot, unsigned char* atr, int* atrLength) {
  // The wrapper gets the capacity through a copy, so a failed reset leaves the caller's length as
  // it was. A null atrLength counts as capacity 0, which makes an otherwise successful reset fail.
  int local = atrLength ? *atrLength : 0;
  const int r = IceWrapper::GetInstance().Ice_ICC_Reset(handle, slot, atr, &local);
  if ((r == 0 || r == sw::kSuccess) && atrLength) *atrLength = local;
  return r;
}

int CIceReader::ApduCommand(int handle, int slot, const unsigned char* command, int commandLength,
                            unsigned char* response, int* responseLength) {
  IceWrapper& service = IceWrapper::GetInstance();
  return KitApduProcedure(
      *this, kServiceSpec,
      [&](unsigned char* c, int n, unsigned char* r, int* rn) {
        // May run twice per command: after status 61 10 the procedure sends 00 C0 00 00 10 through
        // here. On entry rn holds the procedure's buffer size, the limit for the answer.
        return service.Ice_ICC_ApudCommand(handle, slot, c, n, r, rn);
      },
      command, commandLength, response, responseLength);
}

int CIceReader::GetVerInfo(int, char* info) {
  if (info) info[0] = '\0';
  return 0;
}

}  // namespace chip
