#pragma once
// The central services the card library's procedures reach: the credential
// service's MZGeneralDeal and the national card checks. The procedures call
// them through this table so that a test can stand in for one of them; by
// default they are the process-wide clients.
#include <functional>
#include <string>

#include "CountryMZTrade.h"

namespace chip {

struct OnlineServices {
  // CountryECClient::MZGeneralDeal.
  std::function<int(const std::string& business, const LCYBCountryEC::StringMap& request,
                    LCYBCountryEC::StringMap& reply, LCYBCountryEC::StatInfoSeq& messages,
                    std::string& errorText)>
      deal;
  // NationClient (nation true, iceFlag "1") or DSNationClient ("0").
  std::function<int(bool nation, const std::string& request, std::string& reply,
                    std::string& errorText, int& code)>
      requestCardCryptogram;
  std::function<int(bool nation, const std::string& request, std::string& errorText, int& code)>
      verifyCardOnline;
  // IceWrapper::Ice_AskAppOpId of the reader service (application id 0);
  // empty until the reader-service client is part of the library.
  std::function<void()> askAppOpId;
};

OnlineServices& Online();
// Puts the process-wide clients back.
void ResetOnlineServices();

}  // namespace chip
