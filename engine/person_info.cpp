// The insured person of a sale: read from the card or found by the QR code
// of the electronic credential, then the QELN red list, which fixes the
// service route, the person type and the PIN-check flag.
#include <cmath>
#include <cstdlib>

#include "support/message_list.h"
#include "support/text_convert.h"
#include "engine/version_check.h"
#include "support/gb18030_text.h"
#include "support/ole_date.h"
#include "engine/guarded_calls.h"
#include "engine/record_conversion.h"
#include "engine/trade_base.h"

namespace {

// Builds the insured person for a sale in a chain of steps: reset, device check, server date, card
// or QR lookup, and the red-list query. Each step records its outcome in stepResult and, on
// failure, sets resultState before returning false, so the public calls simply stop at the first
// false. On the card route the data flows from cardPerson through qelnPerson to the service, and
// the reply in qelnPersonResult fixes pinCheckFlag, routeFlag and personType. The QR route fills
// qelnPerson from countryReply and ends inside GetPersonByQrCode.
constexpr wchar_t kRedListClientVersion[] = L"20180101";
// A card whose fund type is not listed here is refused before any red-list query.
constexpr int kEnabledFundTypes[] = {3, 31, 32, 33, 91, 92, 93};

std::wstring Widen(const std::string& text) { return StringToWString(text); }

}  // namespace

// Reads the card without the red-list query, so even a successful call leaves personRead at 0. A
// closed device gives state 4, a failed read 3.
void TradeBase::GetCardInfo() {
  messages.clear();
  if (deviceOpened == 0) {
    AddError(5009, kOpenFirst, messages);
    personRead = 0;
    resultState = 4;
    return;
  }
  if (CallReadCardPersonInfo(deviceHandle, &cardPerson, &resultMessage) != 0) {
    resultState = 3;
    return;
  }
  personRead = 0;
  divided = 0;
  resultState = 2;
}

// The order matters: the reset rebuilds cardPerson, so the reference date must be stored after it,
// and the card read then receives the record with that date in it.
void TradeBase::GetPersonInfo_Drugstore(int b) {
  if (!ResetPersonCall(b)) return;
  if (!RequireOpenForPerson()) return;
  if (!QueryReferenceDate()) return;
  if (!ReadPersonFromCard()) return;
  personRead = 1;
  divided = 0;
  resultState = 2;
}

// With text1 at "2" the QR step sets the final state itself and returns false even on success, so
// the lines after the read run for the card route only.
void TradeBase::GetPersonInfo_DSMultimedia(int b) {
  if (!ResetPersonCall(b)) return;
  if (qelnPerson.text1 == L"1" && !RequireOpenForPerson()) return;
  if (!QueryReferenceDate()) return;
  if (!ReadPersonMultimedia()) return;
  personRead = 1;
  divided = 0;
  resultState = 2;
}

bool TradeBase::ResetPersonCall(int b) {
  ForgetPerson();
  personRead = 0;
  buyMode = b;
  resultState = 2;
  messages.clear();
  return stepResult = true;
}

// Route 1 and person type 0 are the values that stand until a later step replaces them. The
// divided flag is not touched here.
void TradeBase::ForgetPerson() {
  cardPerson = MakeCardPersonInfo();
  routeFlag = 1;
  personType = 0;
  pinCheckFlag.clear();
  firstDiagHospital.clear();
  firstDiagDate = 0;
  pinCiphertext.clear();
}

bool TradeBase::RequireOpenForPerson() {
  if (deviceOpened != 0) return stepResult = true;
  AddError(5001, kOpenFirst, messages);
  personRead = 0;
  resultState = 4;
  return stepResult = false;
}

bool TradeBase::QueryReferenceDate() {
  double date = ParseDateTime(WStringToString(qelnClient->GetServerDateTime(qelnMessages)));
  cardPerson.referencedate = date;
  // Written as a negation so that a NaN is refused along with zero and negative dates.
  if (!(date > 0)) {
    resultState = 4;
    return stepResult = false;
  }
  return stepResult = true;
}

bool TradeBase::ReadPersonFromCard() {
  if (CallReadCardPersonInfo(deviceHandle, &cardPerson, &resultMessage) != 0) {
    personRead = 0;
    resultState = 3;
    return stepResult = false;
  }
  messages.clear();
  if (!CheckInsuranceType()) return stepResult = false;
  if (!ReadFirstDiagnosis()) return stepResult = false;
  // The fill below sets only part of the record; without clearing, the other fields would carry
  // over from the previous person.
  ClearQelnPerson(qelnPerson);
  ClearQelnPerson(qelnPersonResult);
  FillQelnPersonFromCard();
  return stepResult = QueryPersonRedListQeln();
}

// Takes the person type from the card for now; a successful red-list query overwrites it. Fund
// type 31 passes, while 4 matches no entry and ends in state 1.
bool TradeBase::CheckInsuranceType() {
  for (int t : kEnabledFundTypes) {
    if (cardPerson.fundtype == t) {
      personType = cardPerson.persontype;
      return stepResult = true;
    }
  }
  resultMessage = WStringToString(L"非开通险种不支持此项功能！");
  personRead = 0;
  resultState = 1;
  return stepResult = false;
}

// A failure here ends the whole person read with state 3, although the card's person data was
// already read.
bool TradeBase::ReadFirstDiagnosis() {
  if (CallReadCardFirMZInfo(deviceHandle, &firstDiagHospital, &firstDiagDate, &resultMessage) != 0) {
    personRead = 0;
    resultState = 3;
    return stepResult = false;
  }
  return stepResult = true;
}

void TradeBase::FillQelnPersonFromCard() {
  qelnPerson.birthday = Widen(FormatDateTime(cardPerson.birthday));
  qelnPerson.fromhosp = Widen(cardPerson.fromhosp);
  qelnPerson.fromhospdate = Widen(FormatDateTime(cardPerson.fromhospdate));
  qelnPerson.fundtype = cardPerson.fundtype;
  qelnPerson.hospflag = cardPerson.hospflag;
  qelnPerson.ic_no = Widen(cardPerson.ic_no);
  qelnPerson.id_no = Widen(cardPerson.medical_id_no);
  qelnPerson.isyt = cardPerson.isyt;
  qelnPerson.jclevel = cardPerson.jclevel;
  // The name is converted from GB18030, unlike the other card texts, which go through
  // StringToWString.
  qelnPerson.personname = Gb18030ToWString(cardPerson.personname);
  qelnPerson.sex = cardPerson.sex;
  qelnPerson.card_no = Widen(cardPerson.card_no);
}

bool TradeBase::QueryPersonRedListQeln() {
  int r = qelnClient->GetPersonRedList(kRedListClientVersion, std::to_wstring(buyMode), Widen(drugStoreId),
                                       qelnPerson, qelnPersonResult, qelnMessages);
  if (r != 0) {
    personRead = 0;
    resultState = 4;
    return stepResult = false;
  }
  pinCheckFlag = qelnPersonResult.redlist.text9;
  routeFlag = LeadingNumber(qelnPersonResult.route);
  personType = qelnPersonResult.redlist.persontype;
  return stepResult = true;
}

bool TradeBase::ReadPersonMultimedia() {
  if (!GetPersonByQrCode()) return stepResult = false;
  return ReadPersonFromCard();
}

// True means only that this is not a QR request and the card should be read. On the QR route the
// result is false in every case, and resultState tells success (2) from failure.
bool TradeBase::GetPersonByQrCode() {
  qelnMessages.clear();
  if (qelnPerson.text1 != L"2") return stepResult = true;
  countryMessages.clear();
  auto lookupFailed = [this] {
    nationPersonRead = 0;
    resultState = 4;
    CopyStatInfos(qelnMessages, countryMessages);
    return stepResult = false;
  };
  auto insuredElsewhere = [this] {
    nationPersonRead = 0;
    resultState = 1;
    resultMessage = WStringToString(L"使用二维码操作业务时，该参保人为非岚川参保人，业务流程中断。");
    return stepResult = false;
  };
  // A code that matches the last reply is not looked up again; the kept reply is used, provided it
  // has not expired by the server's clock.
  if (countryRequest.QRcode == countryReply.QRcode) {
    const double now = CredentialServerTime();
    if (!(now > 0)) return lookupFailed();
    if (QrLookupExpired(now)) {
      personRead = 0;
      resultState = 1;
      resultMessage = WStringToString(L"使用二维码操作业务时，该二维码已失效，请重新展码。");
      // This also empties the kept QRcode, so the same code presented again no longer matches and
      // goes to a new lookup.
      ClearCountryReply(countryReply);
      return stepResult = false;
    }
    if (countryReply.localInsured != L"1") return insuredElsewhere();
    FillQelnPersonFromCountry(qelnPerson, countryReply);
  } else {
    if (countryDiagClient->GetPersonRedList(countryRequest, countryReply, countryMessages) != 0) return lookupFailed();
    if (countryReply.localInsured != L"1") return insuredElsewhere();
    FillQelnPersonFromCountry(qelnPerson, countryReply);
  }
  // Must precede the query below, since it empties qelnMessages and would otherwise discard that
  // query's messages.
  ResetPersonState();
  nationMessages.clear();
  int r = qelnClient->GetPersonRedList(kRedListClientVersion, std::to_wstring(buyMode), Widen(drugStoreId),
                                       qelnPerson, qelnPersonResult, qelnMessages);
  // The query is not repeated after the version check. If the check passes, r is still 3000 and
  // the call ends in state 4; if it fails, the device counts as closed and must be opened again.
  if (r == 3000) {
    PharmecyConfig fresh;
    if (CheckClientVersion(fresh.SystemVar, componentVersion, moduleDirectory, resultMessage) != 0) {
      resultState = 1;
      deviceOpened = 0;
      return stepResult = false;
    }
  }
  // Drops an earlier off-site query, so DivideNation and TradeNation refuse to run until a new one
  // is made.
  nationPersonRead = 0;
  if (r == 0) {
    personRead = 1;
    divided = 0;
    resultState = 2;
  } else {
    resultState = 4;
  }
  // Answered either way: a card-less person goes no further here.
  return stepResult = false;
}

// Lighter than ResetPersonCall: cardPerson with its reference date, and buyMode, which the next
// query sends, are kept.
void TradeBase::ResetPersonState() {
  personRead = 0;
  divided = 0;
  resultState = 2;
  messages.clear();
  qelnMessages.clear();
}

void TradeBase::ClearCountryReply(LCYBCountryEC::Person& r) {
  for (std::wstring* t : {&r.text1, &r.QRcode, &r.businessType, &r.text4, &r.termId, &r.termIp, &r.operatorId,
                          &r.operatorName, &r.officeId, &r.officeName, &r.text11, &r.Id_No, &r.Id_Type,
                          &r.personname, &r.text15, &r.text16, &r.text17, &r.text18, &r.text20, &r.text21,
                          &r.localInsured})
    t->clear();
  r.text19 = L"2020-01-01 00:00:00";
}

// Setting text1 to "1" puts the record on the card route, because GetPersonByQrCode acts only on
// "2".
void TradeBase::ClearQelnPerson(LCYBQELN::Person& p) {
  // Kept: person texts 18, 23, 28, 29; red-list 10, 15, 20, 21; the maps.
  p.text1 = L"1";
  for (std::wstring* t : {&p.card_no, &p.ic_no, &p.personname, &p.id_type, &p.id_no, &p.text2, &p.text3, &p.text4,
                          &p.text5, &p.text6, &p.route, &p.text7, &p.text8, &p.text9, &p.birthday, &p.fromhosp,
                          &p.fromhospdate, &p.text12})
    t->clear();
  p.sex = p.number1 = p.fundtype = p.isyt = p.jclevel = p.hospflag = 0;
  LCYBQELN::RedListInfo& l = p.redlist;
  for (std::wstring* t : {&l.chroniccode, &l.text1, &l.text2, &l.text4, &l.text5, &l.text6, &l.text7, &l.text9,
                          &l.text10, &l.text11, &l.text12})
    t->clear();
  l.persontype = l.isspecifiedhosp = l.ischronichosp = l.isinredlist = l.number1 = 0;
  l.personcount = 0;
}

// Resets numbers only; texts and lists in the trade keep their content.
void TradeBase::ClearQelnTrade(LCYBQELN::Trade& t) {
  t.curetype = t.number1 = t.number2 = t.signedVersion = t.tradestate = t.number3 = 0;
  for (double* d : {&t.feeall, &t.feein, &t.feeout, &t.bigpay, &t.bcpay, &t.jcbz, &t.selfpay1, &t.payfirst,
                    &t.outofbig, &t.selfpay2, &t.bigselfpay, &t.fund, &t.personcountpay, &t.personcountaftersub,
                    &t.cash, &t.selffee, &t.bigpayleft, &t.servantpay})
    *d = 0;
}
