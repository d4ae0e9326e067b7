// Exports whose work is not in this build yet: each answers -1 with
// "功能未实现" so that callers link and fail cleanly. An entry goes as soon as
// its real definition exists.
#include <string>
#include <vector>

#include "card/card_exception.h"
#include "card/tuvak_chip.h"

namespace {
// Shared answer of the exports that have a message to fill. A null message is accepted, and the
// catch keeps a failure while building the text from leaving through the export; the result is -1
// either way.
int NotBuilt(std::string* message) {
  try {
    if (message) *message = chip::Text(u8"功能未实现");
  } catch (...) {
  }
  return -1;
}
}  // namespace

using chip::CardMzInfo;
using chip::CardPersonInfo;
using chip::HospTradeRecord;
using chip::MzTradeRecord;


// The unnamed parameters are ignored: the string and the double behind the pointers keep what the
// caller had there.
TVK_EXPORT int Tvk_ReadCardFirMZInfo(int, std::string*, double*, std::string* message) {
  return NotBuilt(message);
}
TVK_EXPORT int Tvk_WriteCardFirMZInfo(int, std::string, double, std::string* message) {
  return NotBuilt(message);
}
TVK_EXPORT int Tvk_ReadCardMzInfo(int, CardMzInfo*, std::string* message) {
  return NotBuilt(message);
}
TVK_EXPORT int Tvk_ReadCardAllMzInfo(int, std::vector<CardMzInfo>*, std::string* message) {
  return NotBuilt(message);
}
// The text and the record come by value and are dropped unread, so neither the card nor the
// caller's own record changes.
TVK_EXPORT int Tvk_WriteCardMzInfo(int, std::string, CardMzInfo, std::string* message) {
  return NotBuilt(message);
}
TVK_EXPORT int Tvk_WriteCardMzInfo2(int, std::string, CardMzInfo, std::string* message) {
  return NotBuilt(message);
}
TVK_EXPORT int Tvk_ClearCardMzInfo(int, std::string* message) { return NotBuilt(message); }
TVK_EXPORT int Tvk_ClearCardTreatmentInfo(int, std::string* message) { return NotBuilt(message); }
// Does not go through NotBuilt: the string is left as it was, and only the -1 tells the caller.
TVK_EXPORT int Tvk_GetVer(std::string*) { return -1; }

TVK_EXPORT int Tvk_ReadMZTradeInfo(int, std::vector<MzTradeRecord>*, std::string* message) {
  return NotBuilt(message);
}
TVK_EXPORT int Tvk_WriteMZTradeInfo(int, std::string*, MzTradeRecord*, std::string* message) {
  return NotBuilt(message);
}
TVK_EXPORT int Tvk_ReadHospTradeInfo(int, std::vector<HospTradeRecord>*, std::string* message) {
  return NotBuilt(message);
}
TVK_EXPORT int Tvk_WriteHospTradeInfo(int, std::string*, HospTradeRecord*, std::string* message) {
  return NotBuilt(message);
}

