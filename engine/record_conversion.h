#pragma once
// Moving data between the engine's three shapes of records: the services'
// Slice structs, the card library's records and the account StringMaps.
// Nothing here talks to a device or a service.
#include <string>

#include "CountryMZTrade.h"
#include "DSNationTrade.h"
#include "QELNTrade.h"
#include "Trade.h"
#include "card/records.h"
#include "support/message_list.h"

// Message lists are carried between the modules by CopyStatInfos
// (support/message_list.h).
void CopyTreatment(chip::CardMzInfo& destination, const LCYB::Treatment& source);
void CopyTreatment(LCYB::Treatment& destination, const chip::CardMzInfo& source);
void CopyTreatmentAfterTrade(chip::CardMzInfo& destination, const LCYB::Trade& trade);
void MakeTreatment(LCYB::Treatment& destination, const chip::CardMzInfo& source);

// The person of a refund division; members the card does not carry keep
// their values.
void FillRefundPerson(LCYB::Person& destination, const chip::CardPersonInfo& card, const LCYB::RedListInfo& redList,
                      int sourceFlag);
// The person and first treatment of a division request on the MZDivide route.
void FillDivideRequestPerson(LCYB::Trade& request, const chip::CardPersonInfo& card, const LCYB::RedListInfo& redList,
                             int personType, const chip::CardMzInfo& treatment, const std::string& version,
                             int sourceFlag);

void FillQelnPersonFromCountry(LCYBQELN::Person& destination, const LCYBCountryEC::Person& source);
void FillNationPersonFromCountry(LCYBDSNation::Person& destination, const LCYBCountryEC::Person& source);
void FillNationPersonFromCard(LCYBDSNation::Person& destination, const chip::CardPersonInfo& card);

// The MZGeneralDeal request of a personal-account operation: the password
// check ("PRO_ACC_CHECKPASSWORD") or the deductions, refunds and
// cancellations ("1" to "4"). Keys are assigned; the map is never cleared.
void BuildAccountDealMap(const LCYB::Trade& trade, const std::wstring& businessType, LCYB::StringMap& request);
// The balance an account operation's reply reports goes into balance. A reply
// without a readable balance leaves balance as it was (the balance before
// the trade) and adds a warning numbered warningNo to messages.
void TakeAccountBalance(const LCYB::StringMap& reply, double& balance, short warningNo, LCYB::StatInfoSeq& messages);

// The card's trade record of a divided trade; returns the text the card signs.
std::string BuildCardTradeRecord(chip::MzTradeRecord& record, const LCYB::Trade& trade,
                                 const chip::CardPersonInfo& card, const std::string& psamNo);
