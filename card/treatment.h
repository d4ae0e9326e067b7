#pragma once
// The outpatient treatment records of the card: per-year accumulations in the
// old file 0x0F (years before 2018) and the new file 0x13 from offset 22, the
// first-diagnosis hospital at 0x13 offset 104, and their clearing.
#include <string>
#include <vector>

#include "card/card_terminal.h"
#include "card/records.h"

namespace chip {

// The exports' work; results and messages as the exports give them.
int ReadCardFirMzInfo(int handle, std::string* hospitalCode, double* date, std::string* message);
int WriteCardFirMzInfo(int handle, const std::string& hospitalCode, double date,
                       std::string* message);
int ReadCardMzInfo(int handle, CardMzInfo* record, std::string* message);
int ReadCardAllMzInfo(int handle, std::vector<CardMzInfo>* records, std::string* message);
// `second`: the settlement's form (selects the medical application, always
// authenticates, never repairs the old file).
int WriteCardMzInfo(int handle, const CardMzInfo& record, bool second, std::string* message);
int ClearCardMzInfo(std::string* message);
int ClearCardTreatmentInfo(std::string* message);

// Moves 2018 accumulations that older software left in the old file into the
// new file (year_merge.cpp). 0 when nothing was to be done or the move is
// complete; otherwise the failure's result with `message` set.
int MergeYear2018(CardTerminal& t, int fundType, std::string* message);

}  // namespace chip
