/*
 * Copies persons, treatment totals and trades member by member between the card's records and the
 * service structs, and builds the account request map and the text for the card's signature. The
 * fill functions write into records owned by the caller, so a member they do not assign keeps its
 * old value. For a division the card's totals go into treatmentBefore; after the trade the
 * service's treatmentAfter is copied back to the card's record. Meaning rests on which members are
 * paired and on array positions, so a change on one side needs the same change on the other.
 */
#include "engine/record_conversion.h"

#include <cmath>
#include <cstdint>

#include "support/message_list.h"
#include "support/text_convert.h"
#include "support/gb18030_text.h"
#include "support/number_text.h"
#include "support/ole_date.h"
#include "services/account_envelope.h"

// The card holds accumulations, never below zero: a refund's record may
// come out negative where the card never counted the refunded sale.
void CopyTreatment(chip::CardMzInfo& d, const LCYB::Treatment& s) {
  // An amount of -12.5 becomes 0 and 12.5 stays as it is. The year and the two counts are copied
  // without this limit.
  auto held = [](double amount) { return amount < 0 ? 0.0 : amount; };
  d.year = s.year;
  d.settleCount = s.tradecount;
  d.insuranceCost = held(s.feein);
  d.largePayment = held(s.bigpay);
  d.afterCapAmount = held(s.amount1);
  d.chronicCount = s.chroniccount;
  d.amount7 = held(s.amount2);
  d.amount8 = held(s.amount3);
  d.amount9 = held(s.amount4);
}

// The reverse of the copy above, with the same pairs: the card's amount7 to amount9 belong to the
// service's amount2 to amount4. The limit at zero is not undone, so a service amount of -3 that
// went through the card's record comes back as 0.
void CopyTreatment(LCYB::Treatment& d, const chip::CardMzInfo& s) {
  d.year = s.year;
  d.tradecount = s.settleCount;
  d.feein = s.insuranceCost;
  d.bigpay = s.largePayment;
  d.amount1 = s.afterCapAmount;
  d.chroniccount = s.chronicCount;
  d.amount2 = s.amount7;
  d.amount3 = s.amount8;
  d.amount4 = s.amount9;
}

void CopyTreatmentAfterTrade(chip::CardMzInfo& destination, const LCYB::Trade& trade) {
  CopyTreatment(destination, trade.treatmentAfter);
}

void MakeTreatment(LCYB::Treatment& destination, const chip::CardMzInfo& source) { CopyTreatment(destination, source); }

void FillRefundPerson(LCYB::Person& d, const chip::CardPersonInfo& card, const LCYB::RedListInfo& redList, int) {
  d.card_no = StringToWString(card.card_no);
  d.ic_no = StringToWString(card.ic_no);
  d.personname = Gb18030ToWString(card.personname);
  d.id_no = StringToWString(card.medical_id_no);
  d.sex = card.sex;
  d.birthday = card.birthday;
  d.fundtype = card.fundtype;
  d.fromhosp = StringToWString(card.fromhosp);
  d.fromhospdate = card.fromhospdate;
  d.isyt = card.isyt;
  d.jclevel = card.jclevel;
  d.hospflag = card.hospflag;
  d.redlist = redList;
}

void FillDivideRequestPerson(LCYB::Trade& request, const chip::CardPersonInfo& card, const LCYB::RedListInfo& redList,
                             int personType, const chip::CardMzInfo& treatment, const std::string& version, int) {
  LCYB::Person& p = request.person;
  p.flag1 = false;
  p.card_no = StringToWString(card.card_no);
  p.ic_no = StringToWString(card.ic_no);
  p.personname = Gb18030ToWString(card.personname);
  p.id_no = StringToWString(card.id_no);
  p.sex = card.sex;
  p.birthday = card.birthday;
  p.fundtype = card.fundtype;
  p.fromhosp = StringToWString(card.fromhosp);
  p.fromhospdate = card.fromhospdate;
  p.isyt = card.isyt;
  p.jclevel = card.jclevel;
  p.hospflag = card.hospflag;
  p.text3 = StringToWString(card.personzyhoscode);
  p.amount1 = card.personzystartdate;
  p.redlist = redList;
  // Must follow the assignment of the whole red list, which would otherwise overwrite the person
  // type with the list's own number1.
  p.redlist.number1 = personType;
  CopyTreatment(request.treatmentBefore, treatment);
  p.text1 = redList.text3;
  // Replaces whatever version the caller had put into the request before this call.
  request.version = StringToWString(version);
}

// Clears ic_no so that the card number of an earlier person cannot stay beside the new name and
// identity number. The "2" in text1 is fixed for this source.
void FillQelnPersonFromCountry(LCYBQELN::Person& d, const LCYBCountryEC::Person& s) {
  d.text1 = L"2";
  d.ic_no.clear();
  d.personname = s.personname;
  d.id_type = s.Id_Type;
  d.id_no = s.Id_No;
  d.text2 = s.text11;
  d.text6 = s.text23;
}

void FillNationPersonFromCountry(LCYBDSNation::Person& d, const LCYBCountryEC::Person& s) {
  d.ic_no.clear();
  d.personname = s.personname;
  d.id_no = s.Id_No;
  d.Id_Type = s.Id_Type;
  d.text19 = L"2";
  d.text20 = s.text11;
  d.text21 = s.text23;
  d.areainfo.text1 = s.Id_No;
  d.areainfo.AreaCode = s.text15;
}

// The counterpart of the fill above for the same destination. text19 tells the two sources apart,
// "1" here and "2" there, and the three members that only the other fill supplies are cleared, so
// nothing of an earlier person remains in them.
void FillNationPersonFromCard(LCYBDSNation::Person& d, const chip::CardPersonInfo& card) {
  d.ic_no = StringToWString(card.card_no);
  d.personname = StringToWString(card.personname);
  d.id_no = StringToWString(card.id_no);
  d.areainfo.text1 = StringToWString(card.card_id);
  d.areainfo.AreaCode = StringToWString(card.servanttext);
  d.Id_Type.clear();
  d.text20.clear();
  d.text21.clear();
  d.text19 = L"1";
}

void TakeAccountBalance(const LCYB::StringMap& reply, double& balance, short warningNo, LCYB::StatInfoSeq& messages) {
  // Tests whether a balance was reported, not its value, so a reported balance of 0 is taken over
  // and gives no warning.
  if (const auto reported = services::account::ReplyBalance(reply)) {
    balance = *reported;
    return;
  }
  AddWarning(warningNo, L"个人账户服务未返回有效的账户余额，账户余额沿用交易前的余额。", messages);
}

void BuildAccountDealMap(const LCYB::Trade& trade, const std::wstring& businessType, LCYB::StringMap& request) {
  // The password check has its own short set of keys and returns before the envelope is built. The
  // password and PSAM_ID are not set here; the caller adds them to the same map.
  if (businessType == services::account::kPasswordCheck) {
    request[L"IC_NO"] = trade.person.ic_no;
    request[L"FundType"] = StringToWString(IntToString(trade.person.fundtype));
    request[L"ACCSUBTRACTSN"] = trade.accsubtractsn;
    request[L"PAYSN"] = trade.tradeno;
    request[L"HOSP"] = trade.trademicode;
    return;
  }
  services::account::BuildEnvelope(trade, businessType, request);
}

std::string BuildCardTradeRecord(chip::MzTradeRecord& record, const LCYB::Trade& trade,
                                 const chip::CardPersonInfo& card, const std::string& psamNo) {
  record.tradeSerial = WStringToString(trade.tradeno);
  record.feeSerial = WStringToString(trade.feeno);
  record.treatmentKind = trade.curetype;
  record.tradeTime = trade.tradedate;
  // The position in record.amounts is the only label an amount has. These nine fill places 0 to 8
  // and the nineteen catalog amounts follow in 9 to 27, so inserting or reordering one shifts the
  // meaning of those after it.
  const double amounts[] = {trade.feeall,      trade.feein, trade.bigpay, trade.bigselfpay, trade.bcpay,
                            trade.jcbz,        trade.feeout, trade.selfpay2, trade.selffee};
  // The card keeps amounts without a sign: a refund's record carries the
  // amounts refunded.
  int i = 0;
  for (double a : amounts) record.amounts[i++] = std::fabs(a);
  const LCYB::MediCatalog& c = trade.medicatalog;
  const double catalog[] = {c.medicine, c.tmedicine, c.therb,   c.examine,   c.amount1, c.amount2, c.amount3,
                            c.amount4,  c.operation, c.treatment, c.amount5, c.labexam, c.amount6, c.amount7,
                            c.amount8,  c.amount9,   c.amount10, c.material, c.other};
  for (double a : catalog) record.amounts[i++] = std::fabs(a);

  // The signed text takes its amounts from the trade, not from record.amounts, so a refund's
  // amounts keep their sign here: -12.5 is signed as negative while the record holds 12.5. The
  // order of the eighteen fields is part of what is signed.
  const std::string fields[] = {record.tradeSerial,
                                card.ic_no,
                                record.feeSerial,
                                IntToString(trade.curetype),
                                FormatDateTimeCompact(trade.tradedate),
                                MoneyToString(trade.feeall),
                                MoneyToString(trade.feein),
                                MoneyToString(trade.bigpay),
                                MoneyToString(trade.bigselfpay),
                                MoneyToString(trade.bcpay),
                                MoneyToString(trade.jcbz),
                                MoneyToString(trade.feeout),
                                MoneyToString(trade.selfpay2),
                                MoneyToString(trade.cash),
                                MoneyToString(trade.personcountpay),
                                psamNo,
                                MoneyToString(RoundTo(trade.servantpay, 2)),
                                IntToString(card.fundtype)};
  std::string signText;
  for (const std::string& f : fields) {
    // Compares addresses, not texts, because a later field may equal the first. Eighteen fields
    // give seventeen bars, and an empty field still keeps its place between two bars.
    if (&f != &fields[0]) signText += '|';
    signText += f;
  }
  return signText;
}
