#pragma once
// Card images of the approval records of record file 0x12: transplant
// approvals (A5), special-disease approvals (A6), the quota management start
// date (A8) and the special-disease designated hospital (A9).
#include <string>
#include <vector>

#include "card/records.h"

namespace chip {

constexpr unsigned char kTransplantRecord = 0xA5;
constexpr unsigned char kSpecRecord = 0xA6;
constexpr unsigned char kQuotaDateRecord = 0xA8;
constexpr unsigned char kSpecHospitalRecord = 0xA9;

constexpr int kTransplantEntries = 3;
constexpr int kTransplantEntrySize = 24;
constexpr int kTransplantValueSize = kTransplantEntries * kTransplantEntrySize;  // 72
constexpr int kSpecEntries = 8;
constexpr int kSpecEntrySize = 28;
constexpr int kSpecValueSize = kSpecEntries * kSpecEntrySize;  // 224
constexpr int kQuotaDateSize = 4;
constexpr int kSpecHospitalSize = 8;

// The first three (eight) entries one after another, the rest of the value zero.
std::vector<unsigned char> PackTransplants(const TransplantInfo* entries, size_t count);
std::vector<TransplantInfo> UnpackTransplants(const unsigned char* value);
std::vector<unsigned char> PackSpecs(const SpecInfo* entries, size_t count);
std::vector<SpecInfo> UnpackSpecs(const unsigned char* value);

std::vector<unsigned char> PackQuotaDate(double date);
// The code cut or zero-padded to 8 bytes.
std::vector<unsigned char> PackSpecHospital(const std::string& code);
std::string UnpackSpecHospital(const unsigned char* value);

}  // namespace chip
