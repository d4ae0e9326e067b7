#pragma once
// The approval records of record file 0x12, one by one or all together.
// Results and messages as the exports of the same names give them.
#include <string>
#include <vector>

#include "card/records.h"

namespace chip {

int ReadTransplantInfo(std::vector<TransplantInfo>* entries, std::string* message);
int WriteTransplantInfo(int handle, const std::string* manualNo,
                        const std::vector<TransplantInfo>* entries, std::string* message);
int ReadSpecInfo(std::vector<SpecInfo>* entries, std::string* message);
int WriteSpecInfo(const std::string* manualNo, const std::vector<SpecInfo>* entries,
                  std::string* message);
int WriteDEStartDate(int handle, double date, std::string* message);
int UpdateSpecHospCode(int handle, const std::string& code, std::string* message);
int ReadExaminationInfo(ExaminationInfo* record, std::string* message);
int WriteExaminationInfo(int handle, const std::string* manualNo, const ExaminationInfo* record,
                         std::string* message);

}  // namespace chip
