#pragma once
// The PC/SC functions the PC/SC adapter calls, as a table so that tests can
// put a scripted reader set in place of pcsclite.
#include <winscard.h>

namespace chip {

struct PcscApi {
  LONG (*establishContext)(DWORD scope, LPCVOID r1, LPCVOID r2, LPSCARDCONTEXT context);
  LONG (*releaseContext)(SCARDCONTEXT context);
  LONG (*listReaders)(SCARDCONTEXT context, LPCSTR groups, LPSTR readers, LPDWORD length);
  LONG (*freeMemory)(SCARDCONTEXT context, LPCVOID memory);
  LONG (*connect)(SCARDCONTEXT context, LPCSTR reader, DWORD shareMode, DWORD protocols,
                  LPSCARDHANDLE card, LPDWORD activeProtocol);
  LONG (*disconnect)(SCARDHANDLE card, DWORD disposition);
  LONG (*status)(SCARDHANDLE card, LPSTR names, LPDWORD namesLength, LPDWORD state,
                 LPDWORD protocol, LPBYTE atr, LPDWORD atrLength);
  LONG (*transmit)(SCARDHANDLE card, const SCARD_IO_REQUEST* sendPci, LPCBYTE send,
                   DWORD sendLength, SCARD_IO_REQUEST* receivePci, LPBYTE receive,
                   LPDWORD receiveLength);
  const char* (*errorText)(LONG code);
};

// pcsclite itself.
const PcscApi& SystemPcsc();

}  // namespace chip
