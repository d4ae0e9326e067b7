// The outpatient treatment exports.
#include "card/treatment.h"
#include "card/tuvak_chip.h"

// Exports the outpatient treatment reads, writes and clears. Apart from Tvk_GetVer, each hands
// over to a chip function and returns its code. The clears drop the handle, and the unnamed string
// arguments of the writes are ignored.
TVK_EXPORT int Tvk_ReadCardFirMZInfo(int handle, std::string* hospitalCode, double* date,
                                     std::string* message) {
  return chip::ReadCardFirMzInfo(handle, hospitalCode, date, message);
}
TVK_EXPORT int Tvk_WriteCardFirMZInfo(int handle, std::string hospitalCode, double date,
                                      std::string* message) {
  return chip::WriteCardFirMzInfo(handle, hospitalCode, date, message);
}
TVK_EXPORT int Tvk_ReadCardMzInfo(int handle, chip::CardMzInfo* record, std::string* message) {
  return chip::ReadCardMzInfo(handle, record, message);
}
TVK_EXPORT int Tvk_ReadCardAllMzInfo(int handle, std::vector<chip::CardMzInfo>* records,
                                     std::string* message) {
  return chip::ReadCardAllMzInfo(handle, records, message);
}
TVK_EXPORT int Tvk_WriteCardMzInfo(int handle, std::string, chip::CardMzInfo record,
                                   std::string* message) {
  return chip::WriteCardMzInfo(handle, record, false, message);
}
// Differs from Tvk_WriteCardMzInfo in the true it passes; the two share one implementation.
TVK_EXPORT int Tvk_WriteCardMzInfo2(int handle, std::string, chip::CardMzInfo record,
                                    std::string* message) {
  return chip::WriteCardMzInfo(handle, record, true, message);
}
TVK_EXPORT int Tvk_ClearCardMzInfo(int, std::string* message) {
  return chip::ClearCardMzInfo(message);
}
TVK_EXPORT int Tvk_ClearCardTreatmentInfo(int, std::string* message) {
  return chip::ClearCardTreatmentInfo(message);
}
TVK_EXPORT int Tvk_GetVer(std::string* version) {
  // Copying the text can throw when memory runs out; the catch keeps that inside the export. The
  // result is 0 either way, also for a null version.
  try {
    if (version) *version = "4.0.4.7";
  } catch (...) {
  }
  return 0;
}
