// The card trade-record exports.
#include "card/trade_records.h"
#include "card/tuvak_chip.h"

// Hands trade records between the caller and the chip functions of the like name. The reads take
// the caller's vector, the writes a single record by pointer. Handle and return code pass through
// unchanged.
TVK_EXPORT int Tvk_ReadMZTradeInfo(int handle, std::vector<chip::MzTradeRecord>* records,
                                   std::string* message) {
  return chip::ReadMzTradeInfo(handle, records, message);
}
// The unnamed string pointer is ignored, so null will do there.
TVK_EXPORT int Tvk_WriteMZTradeInfo(int handle, std::string*, chip::MzTradeRecord* record,
                                    std::string* message) {
  return chip::WriteMzTradeInfo(handle, record, message);
}
TVK_EXPORT int Tvk_ReadHospTradeInfo(int handle, std::vector<chip::HospTradeRecord>* records,
                                     std::string* message) {
  return chip::ReadHospTradeInfo(handle, records, message);
}
TVK_EXPORT int Tvk_WriteHospTradeInfo(int handle, std::string*, chip::HospTradeRecord* record,
                                      std::string* message) {
  return chip::WriteHospTradeInfo(handle, record, message);
}
