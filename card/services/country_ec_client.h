#pragma once
// The card library's client of the electronic-credential service: the
// businesses "GET_HOSPCODE", "POWER_ON_AUTH" and "CARD_AUTH" of its online
// authorisation, each a MZGeneralDeal call.
#include <string>

#include "CountryMZTrade.h"
#include "card/services/deal_client.h"

namespace chip {

class CountryECClient {
 public:
  // The process-wide client, made on first use.
  static CountryECClient& GetInstance();

  // Reads CountryDivide.Proxy and Ice.CountryDefault.Host from the service
  // settings (ServiceConfig); no built-in default.
  CountryECClient();

  // The operation's result (0 success) when the call completed; otherwise 2
  // for "POWER_ON_AUTH" and -1 for any other business, with errorText set.
  int MZGeneralDeal(const std::string& businessName, const LCYBCountryEC::StringMap& request,
                    LCYBCountryEC::StringMap& reply, LCYBCountryEC::StatInfoSeq& messages, std::string& errorText);

 private:
  DealClient<LCYBCountryEC::CountryECInterfacePrx, LCYBCountryEC::StringMap, LCYBCountryEC::StatInfoSeq> client_;
};

}  // namespace chip
