// The off-site person: the class of the card or credential a person shows,
// and the person's entitlements at the national service, found from the card
// or from the QR code of the electronic credential. The credential lookup of
// the class query is kept for 30 seconds of the service's clock, so that the
// entitlement query that follows at once needs no second lookup.
#include <cmath>

#include "engine/guarded_calls.h"
#include "engine/record_conversion.h"
#include "engine/trade_base.h"
#include "engine/version_check.h"
#include "support/message_list.h"
#include "support/ole_date.h"
#include "support/text_convert.h"

namespace {

constexpr wchar_t kQrCodeExpired[] = L"使用二维码操作业务时，该二维码已失效，请重新展码。";
constexpr wchar_t kHomeRegionPerson[] = L"使用二维码操作业务时，该参保人为岚川参保人，业务流程中断。";
constexpr double kSecondsPerDay = 24 * 3600;
// How long a looked-up code may be reused.
constexpr double kQrCodeLifetime = 30;
// The national service asks for the client's version.
constexpr int kVersionRequested = 3000;

}  // namespace

double TradeBase::CredentialServerTime() {
  return ParseDateTime(WStringToString(countryDiagClient->GetServerDateTime(countryMessages)));
}

bool TradeBase::QrLookupExpired(double now) const {
  double age = (now - lookupServerTime) * kSecondsPerDay;
  // Whole seconds: the dates carry the rounding of a double.
  age = std::round(age * 1000) / 1000;
  return std::isnan(age) || age > kQrCodeLifetime;
}

void TradeBase::CredentialLookupFailed() {
  resultState = 4;
  CopyStatInfos(qelnMessages, countryMessages);
  CopyStatInfos(nationMessages, qelnMessages);
}

void TradeBase::ClearNationPersonRead() { nationPersonRead = 0; }

void TradeBase::GetPersonClass_Multimedia(int errorNo) {
  if (!GetPersonClassByQrCode(errorNo)) return;
  nationMessages.clear();
  if (deviceOpened == 0) {
    AddError(static_cast<short>(errorNo), kOpenFirst, nationMessages);
    personRead = 0;
    resultState = 4;
    return;
  }
  if (CallReadCardPersonInfo(deviceHandle, &cardPerson, &resultMessage) != 0) {
    resultState = 3;
    return;
  }
  personRead = divided = nationPersonRead = 0;
  resultState = 2;
}

bool TradeBase::GetPersonClassByQrCode(int) {
  nationMessages.clear();
  if (qelnPerson.text1 != L"2") return true;
  countryMessages.clear();
  if (countryDiagClient->GetPersonRedList(countryRequest, countryReply, countryMessages) != 0) {
    personRead = 0;
    CredentialLookupFailed();
    return false;
  }
  const double now = CredentialServerTime();
  if (!(now > 0)) {
    personRead = 0;
    CredentialLookupFailed();
    return false;
  }
  lookupServerTime = now;
  nationPerson.text19 = L"2";
  nationPerson.text20 = countryReply.text11;
  nationPerson.personname = countryReply.personname;
  nationPerson.Id_Type = countryReply.Id_Type;
  nationPerson.id_no = countryReply.Id_No;
  nationPerson.areainfo.text1 = countryReply.Id_No;
  nationPerson.areainfo.AreaCode = countryReply.text15;
  countryReply.QRcode = countryRequest.QRcode;
  personRead = divided = nationPersonRead = 0;
  resultState = 2;
  return false;
}

void TradeBase::GetPersonInfoNation_Multimedia(int errorNo) {
  if (!GetPersonInfoNationByQrCode(errorNo)) return;
  ResetPersonState();
  if (deviceOpened == 0) {
    AddError(static_cast<short>(errorNo), kOpenFirst, nationMessages);
    personRead = 0;
    resultState = 4;
    return;
  }
  const int read = CallReadCardPersonInfo(deviceHandle, &cardPerson, &resultMessage);
  nationMessages.clear();
  if (read != 0) {
    nationPersonRead = 0;
    resultState = 3;
    return;
  }
  FillNationPersonFromCard(nationPerson, cardPerson);
  QueryNationPerson();
}

bool TradeBase::GetPersonInfoNationByQrCode(int) {
  nationMessages.clear();
  if (qelnPerson.text1 != L"2") return true;
  countryMessages.clear();
  auto lookupFailed = [this] {
    nationPersonRead = 0;
    CredentialLookupFailed();
    return false;
  };
  auto homeRegion = [this] {
    nationPersonRead = 0;
    resultState = 1;
    resultMessage = WStringToString(kHomeRegionPerson);
    return false;
  };
  if (countryRequest.QRcode == countryReply.QRcode) {
    const double now = CredentialServerTime();
    if (!(now > 0)) return lookupFailed();
    if (QrLookupExpired(now)) {
      personRead = 0;
      resultState = 1;
      resultMessage = WStringToString(kQrCodeExpired);
      ClearCountryReply(countryReply);
      return false;
    }
  } else if (countryDiagClient->GetPersonRedList(countryRequest, countryReply, countryMessages) != 0) {
    // A fresh lookup neither checks nor keeps a time.
    return lookupFailed();
  }
  if (countryReply.localInsured == L"1") return homeRegion();
  FillNationPersonFromCountry(nationPerson, countryReply);
  ResetPersonState();
  nationMessages.clear();
  QueryNationPerson();
  return false;
}

void TradeBase::QueryNationPerson() {
  const int r = nationClient->GetPersonInfoNation(StringToWString(nationInterfaceVersion), nationPerson,
                                                  nationPersonResult, nationMessages);
  if (r == kVersionRequested) {
    const PharmecyConfig fresh;
    if (CheckClientVersion(fresh.SystemVar, componentVersion, moduleDirectory, resultMessage) != 0) {
      resultState = 1;
      // The HIS has to open the devices again, which runs the upgrade.
      deviceOpened = 0;
      return;
    }
  }
  if (r == 0) {
    nationPersonRead = 1;
    personRead = divided = 0;
    resultState = 2;
    return;
  }
  nationPersonRead = 0;
  resultState = 4;
}
