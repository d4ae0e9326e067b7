/*
 * Builds and tears down the settlement engine. The constructor resets the records, then makes four
 * service clients, each from its own Ice initialization data. A client that reports a failure does
 * not stop construction; the outcome is left in resultState and resultMessage. Small helpers
 * follow for clearing off-site persons and showing message boxes.
 */
#include "engine/trade_base.h"

#include <cstdlib>
#include <thread>

#include "support/text_convert.h"
#include "engine/guarded_calls.h"
#include "receipt_data/print_receipt_data.h"

namespace {

constexpr wchar_t kNetworkFailure[] = L"连接网络失败，原因为：";
// The QELN service is always reached here, whatever the configuration says.
constexpr char kQelnProxy[] = "QELNDivide:tcp  -p 17007 -t 300000";

// The proxy is stored under the property name the client gives, so each client needs its own data.
// Ice counts MessageSizeMax in kilobytes: 64000 allows messages of about 62 MB.
Ice::InitializationData MakeInitData(const char* proxyProperty, const std::string& proxy,
                                     const PharmecyConfig& config) {
  Ice::InitializationData data;
  data.properties = services::ice::PeerProperties();
  data.properties->setProperty(proxyProperty, proxy);
  data.properties->setProperty("Ice.Default.Host", config.IceDefaultHost);
  data.properties->setProperty("Ice.Warn.Connections", config.IceWarnConnections);
  data.properties->setProperty("Ice.MessageSizeMax", "64000");
  return data;
}

}  // namespace

// Parsing stops at the first character that is no digit, so "12ab" gives 12. Base 10 is fixed, so
// "010" gives 10, not 8.
int LeadingNumber(const std::wstring& text) {
  return static_cast<int>(std::strtol(WStringToString(text).c_str(), nullptr, 10));
}

TradeBase::TradeBase() {
  // Slice records are aggregates: value-initialised, their numbers are 0.
  cardPerson = MakeCardPersonInfo();
  redList = LCYB::RedListInfo();
  divideRequest = LCYB::Trade();
  divideResult = LCYB::Trade();
  receiptTrade = LCYB::Trade();
  rollbackTrade = LCYB::Trade();
  countryRequest = LCYBCountryEC::Person();
  countryReply = LCYBCountryEC::Person();
  qelnPerson = LCYBQELN::Person();
  qelnPersonResult = LCYBQELN::Person();
  qelnRequest = LCYBQELN::Trade();
  qelnResult = LCYBQELN::Trade();
  qelnReceiptTrade = LCYBQELN::Trade();
  clientError = LCYB::ClientErrorInfo();
  refundTreatment = LCYB::Treatment();
  refundPerson = LCYB::Person();
  // Success is assumed here; report below changes it to 6 when a client fails.
  resultState = 2;
  routeFlag = 1;
  personRead = 0;
  pb6Mode = 0;
  nationTradeState = 0;

  drugStoreId = config.DrugStoreID;
  // Call this after each client is made, because flag and message are reused by the next one. A
  // later failure replaces the text of an earlier one, while a later success leaves state 6
  // standing.
  auto report = [this](int flag, const std::wstring& message) {
    if (flag != 0) {
      resultMessage = WStringToString(kNetworkFailure) + WStringToString(message);
      resultState = 6;
    }
  };
  int flag = 0;
  std::wstring message;

  mzInitData = MakeInitData(services::MZDivideClient::kProxyProperty, config.MZDivideProxy, config);
  mzClient = std::make_unique<services::MZDivideClient>(mzInitData, flag, message);
  report(flag, message);

  qelnInitData = MakeInitData(services::QELNDivideClient::kProxyProperty, kQelnProxy, config);
  qelnClient = std::make_unique<services::QELNDivideClient>(qelnInitData, flag, message);
  report(flag, message);

  nationPerson = LCYBDSNation::Person();
  nationPersonResult = LCYBDSNation::Person();
  // Needed even after value-initialisation, since number9 must start at -99, not 0.
  ClearNationPerson(nationPerson);
  ClearNationPerson(nationPersonResult);
  nationRequest = LCYBDSNation::Trade();
  nationResult = LCYBDSNation::Trade();
  ClearTradeNumbers(nationRequest);
  ClearTradeNumbers(nationResult);
  debugWait = [](std::chrono::milliseconds wait) { std::this_thread::sleep_for(wait); };
  printNationReceipt = receipt_data::PrintNationReceipt;

  nationInitData = MakeInitData(services::NationDivideClient::kProxyProperty, config.NationMZDivideProxy, config);
  nationClient = std::make_unique<services::NationDivideClient>(nationInitData, flag, message);
  report(flag, message);

  countryDiagInitData =
      MakeInitData(services::CountryDiagDivideClient::kProxyProperty, config.CountryDivideProxy, config);
  countryDiagClient = std::make_unique<services::CountryDiagDivideClient>(countryDiagInitData, flag, message);
  report(flag, message);
}

// Each client's destructor destroys its communicator. Neither the card
// devices nor the PIN pad are closed here.
TradeBase::~TradeBase() {
  // Members are destroyed in reverse order of declaration, which would drop the initialization
  // data before the clients. Resetting here ends the clients while every other member still
  // exists.
  mzClient.reset();
  qelnClient.reset();
  countryDiagClient.reset();
  nationClient.reset();
}

// Resets only the numbers listed; texts keep their old values, so a reused record is not emptied
// by this.
void TradeBase::ClearNationPerson(LCYBDSNation::Person& p) {
  p.sex = 0;
  p.number6 = 0;
  p.number9 = -99;
  p.number13 = 0;
  p.number14 = 0;
  p.hospflag = 0;
  p.redlist.persontype = 0;
  p.redlist.number3 = 0;
  p.redlist.number4 = 0;
  p.redlist.number6 = 0;
  p.redlist.number7 = 0;
  p.redlist.personcount = 0;
  p.areainfo.InHospitalNumber = 0;
}

void TradeBase::ShowMessage(const std::string& text, int type) {
  // The call takes pointers to mutable strings and also receives resultMessage, so a copy keeps
  // the shown text separate even when the caller passes resultMessage itself.
  std::string body = text;
  std::string title = WStringToString(kMessageBoxTitle);
  CallShowMsgbox(&body, &title, type, &msgboxButton, &resultMessage);
}
