#pragma once
// The in-hospital treatment records of record file 0x0D: two year slots with
// the card's cumulative settlement count (A0) and three treatment cycles
// (A1-A3). Results and messages as the exports of the same names give them.
#include <string>
#include <vector>

#include "card/records.h"

namespace chip {

int ReadTreatmentInfo(std::vector<InHospYearTreatment>* years, TreatmentCycleInfo* cycles,
                      std::string* message);
int WriteTreatmentInfo(const std::vector<InHospYearTreatment>* years,
                       const TreatmentCycleInfo* cycles, std::string* message);

}  // namespace chip
