#pragma once
// The records the card library exchanges with its callers. Member order is
// part of the interface: callers share this layout.
#include <string>

namespace chip {

// One outpatient annual treatment.
struct CardMzInfo {
  int year = 0;
  int settleCount = 0;
  double insuranceCost = 0;     // in-insurance outpatient cost
  double largePayment = 0;      // large-amount payment
  double afterCapAmount = 0;    // in-insurance amount after the large-amount cap
  int chronicCount = 0;         // chronic-disease interventions
  double amount7 = 0;
  double amount8 = 0;
  double amount9 = 0;
};

// The card person record.
struct CardPersonInfo {
  std::string card_no;            // 1
  int nation = 0;                 // 2
  std::string card_id;            // 3 card serial text
  std::string id_no;              // 4 social-security number
  std::string ic_no;              // 5 insurance manual number
  std::string medical_id_no;      // 6 social-security number of the medical application
  std::string personname;         // 7 name with its extension
  int sex = 1;                    // 8
  double birthday = 0;            // 9
  int fundtype = 0;               // 10
  int isyt = 0;                   // 11
  int jclevel = 0;                // 12
  int hospflag = 0;               // 13
  std::string fromhosp;           // 14 referral-in hospital
  double fromhospdate = 0;        // 15
  int treatmentflag = 0;          // 16 treatment activation
  double quotastartdate = 0;      // 17
  int sarsflag = 0;               // 18
  std::string spechospcode;       // 19 special-disease designated hospital
  int cardcategory = 0;           // 20 relation code (-99: long layout)
  std::string personzyhoscode;    // 21 in-hospital hospital
  int zykind = 0;                 // 22 in-hospital kind
  double personzystartdate = 0;   // 23 admission date
  int zyflag2 = 0;                // 24
  double zydatetime = 0;          // 25
  int persontype = 0;             // 26
  double referencedate = 0;       // 27 set by the caller before the read
  int servantflag = 0;            // 28
  std::string servanttext;        // 29 civil-servant or region text
  int cardkind = 2;               // 30
  std::string cardversion = "2.0";  // 31
  std::string regiontext;         // 32
  std::string identtext;          // 33
};

struct MzTradeRecord {
  std::string tradeSerial;
  std::string feeSerial;
  int treatmentKind = 0;
  double tradeTime = 0;
  double amounts[28] = {};
};

struct HospTradeRecord {
  std::string text1, text2, text3;
  int number4 = 0, number5 = 0;
  double date6 = 0, date7 = 0;
  int number8 = 0;
  double date9 = 0, date10 = 0;
  std::string text11;
  double amounts[13] = {};
  int number25 = 0;
  double date26 = 0, date27 = 0;
};

// One year of in-hospital accumulation.
struct InHospYearTreatment {
  int year = 0;
  int settleCount = 0;
  double amounts[6] = {};
  // The card's one cumulative settlement count, not part of the year's image
  // (the treatment records split it over the two year slots).
  int cumulativeCount = 0;
  std::string text;
};

struct TreatmentCycleInfo {
  int flag = 0;
  double date = 0;
  int flag2 = 0;
  double amount1 = 0, amount2 = 0, date1 = 0;
  double amount3 = 0, amount4 = 0, date2 = 0;
  double amount5 = 0, amount6 = 0, date3 = 0;
};

struct TransplantInfo {
  std::string hospitalCode;
  double date = 0;
};

struct SpecInfo {
  std::string text;
  double number2 = 0;
  double number3 = 0;
};

// The in-hospital part of the referral and in-hospital file (bytes 12-33).
struct CardInHospRecord {
  int inHospFlag = 0;
  std::string hospitalCode;  // exactly 8 characters
  int firstCode = 0;
  double firstDate = 0;
  int secondCode = 0;
  double dateTime = 0;
};

// The public-information block, bytes 0-49.
struct SocialSecurityInfo {
  std::string manualNo;          // 12 characters
  std::string socialSecurityNo;  // 18 characters
  int personType1 = 0;
  double personType1Date = 0;
  int personType2 = 0;  // the current one
  double personType2Date = 0;
  int fundType = 0;
  int ytFlag = 0;
  int jcFlag = 0;
  int sarsFlag = 0;
  int relation = 0;
};

// The four approval records together.
struct ExaminationInfo {
  TransplantInfo transplants[3];
  SpecInfo specs[8];
  double quotaStartDate = 0;
  std::string specHospitalCode;  // 8 characters
};

}  // namespace chip
