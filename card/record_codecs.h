#pragma once
// Card layouts of the records: the outpatient annual treatment (new and old
// layout), the person block, the in-hospital year and the treatment cycle.
#include <utility>
#include <vector>

#include "card/records.h"

namespace chip {

constexpr int kMzYearNewSize = 41;
constexpr int kMzYearOldSize = 23;
constexpr int kPersonBlockSize = 268;
constexpr int kInHospYearSize = 63;
constexpr int kTreatmentCycleSize = 54;

// Two years side by side: 82 bytes (binary file 0x13 at offset 22).
std::vector<unsigned char> PackMzInfoNew(const CardMzInfo& first, const CardMzInfo& second);
std::pair<CardMzInfo, CardMzInfo> UnpackMzInfoNew(const unsigned char* bytes);
// Two years side by side: 46 bytes (binary file 0x0F), six members a year.
std::vector<unsigned char> PackMzInfoOld(const CardMzInfo& first, const CardMzInfo& second);
// Throws 0x10009 when the second year is before 2000, 0x10010 when both are equal.
std::pair<CardMzInfo, CardMzInfo> UnpackMzInfoOld(const unsigned char* bytes);

// Fills `person` from the 268-byte person block; the person type is picked by
// `referenceDate`; with `archiveBirthDate` 1 a non-zero archive birth date
// replaces the birth date. Throws CardException(-1) at the first failed check.
void DecodePersonBlock(const unsigned char* block, CardPersonInfo& person, double referenceDate,
                       int archiveBirthDate);

std::vector<unsigned char> PackInHospYear(const InHospYearTreatment& year);
InHospYearTreatment UnpackInHospYear(const unsigned char* bytes);
std::vector<unsigned char> PackTreatmentCycle(const TreatmentCycleInfo& cycle);
TreatmentCycleInfo UnpackTreatmentCycle(const unsigned char* bytes);

}  // namespace chip
