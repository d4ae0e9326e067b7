#pragma once
// The card's latest outpatient and in-hospital trades: two cyclic record files
// of the medical application, record 1 the newest.
#include <string>
#include <vector>

#include "card/records.h"

namespace chip {

constexpr int kMzTradeSfi = 0x10;
constexpr int kMzTradeRecordSize = 218;
constexpr int kHospTradeSfi = 0x11;
constexpr int kHospTradeRecordSize = 188;
// Records read at most from either file.
constexpr int kTradeRecordsRead = 10;

std::vector<unsigned char> PackMzTrade(const MzTradeRecord& record);
MzTradeRecord UnpackMzTrade(const unsigned char* bytes);
std::vector<unsigned char> PackHospTrade(const HospTradeRecord& record);
HospTradeRecord UnpackHospTrade(const unsigned char* bytes);

// The exports' work; results and messages as the exports give them.
int ReadMzTradeInfo(int handle, std::vector<MzTradeRecord>* records, std::string* message);
int WriteMzTradeInfo(int handle, const MzTradeRecord* record, std::string* message);
int ReadHospTradeInfo(int handle, std::vector<HospTradeRecord>* records, std::string* message);
int WriteHospTradeInfo(int handle, const HospTradeRecord* record, std::string* message);

}  // namespace chip
