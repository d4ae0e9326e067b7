/*
 * Asks pcscd through the PC/SC API about the virtual readers, each function with a context of its
 * own that it releases again: one gives the reason they cannot be used, the other waits for their
 * cards.
 */
#include "tools/vpcd_bridge/pcscd_readiness.h"

#include <winscard.h>

#include <chrono>
#include <cstring>

namespace sim {

std::string PcscUnavailable() {
  SCARDCONTEXT context = 0;
  if (SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &context) != SCARD_S_SUCCESS)
    return "pcscd is not running (scripts/pcscd-up starts it, as root)";
  char* list = nullptr;
  DWORD length = SCARD_AUTOALLOCATE;
  std::string why = "pcscd lists no reader whose name contains AUTO (start it with "
                    "tools/vpcd_bridge/reader.conf.d, as scripts/pcscd-up does)";
  if (SCardListReaders(context, nullptr, reinterpret_cast<LPSTR>(&list), &length) == SCARD_S_SUCCESS) {
    int found = 0;
    // The list is a run of names, each ended by a NUL, with an empty name at its end.
    for (const char* p = list; *p; p += std::strlen(p) + 1)
      if (std::strstr(p, "Virtual PCD AUTO")) ++found;
    if (found >= 2) why.clear();
    SCardFreeMemory(context, list);
  }
  SCardReleaseContext(context);
  return why;
}

bool WaitForVirtualCards(int seconds) {
  SCARDCONTEXT context = 0;
  if (SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &context) != SCARD_S_SUCCESS) return false;
  SCARD_READERSTATE states[2] = {};
  states[0].szReader = "Virtual PCD AUTO 00 00";
  states[1].szReader = "Virtual PCD AUTO 00 01";
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  bool present = false;
  while (!present && std::chrono::steady_clock::now() < until) {
    // Short waits let the loop look at its deadline; a timeout means no change, so the cards are
    // still not both there.
    if (SCardGetStatusChange(context, 200, states, 2) == SCARD_E_TIMEOUT) continue;
    present = true;
    for (auto& st : states) {
      present = present && (st.dwEventState & SCARD_STATE_PRESENT);
      // Handed back as the known state, so the next call waits for a change instead of returning
      // at once.
      st.dwCurrentState = st.dwEventState & ~SCARD_STATE_CHANGED;
    }
  }
  SCardReleaseContext(context);
  return present;
}

}  // namespace sim
