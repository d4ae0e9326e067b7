/*
 * Builds the process-wide table of central-service calls and hands it out by reference. The
 * default entries only forward their arguments, and each asks for its client's instance when it is
 * called, so building the table touches no client.
 */
#include "card/online_services.h"

#include "card/services/country_ec_client.h"
#include "card/services/nation_clients.h"

namespace chip {
namespace {
OnlineServices Defaults() {
  // askAppOpId gets no default and stays empty; calling an empty std::function throws, so callers
  // must test it first, as the person read does.
  OnlineServices s;
  s.deal = [](const std::string& business, const LCYBCountryEC::StringMap& request,
              LCYBCountryEC::StringMap& reply, LCYBCountryEC::StatInfoSeq& messages,
              std::string& errorText) {
    return CountryECClient::GetInstance().MZGeneralDeal(business, request, reply, messages,
                                                        errorText);
  };
  s.requestCardCryptogram = [](bool nation, const std::string& request, std::string& reply,
                               std::string& errorText, int& code) {
    return nation ? NationClient::GetInstance().RequestCardCryptogram(request, reply, errorText, code)
                  : DSNationClient::GetInstance().RequestCardCryptogram(request, reply, errorText,
                                                                        code);
  };
  s.verifyCardOnline = [](bool nation, const std::string& request, std::string& errorText,
                          int& code) {
    return nation ? NationClient::GetInstance().VerifyCardOnline(request, errorText, code)
                  : DSNationClient::GetInstance().VerifyCardOnline(request, errorText, code);
  };
  return s;
}
}  // namespace

OnlineServices& Online() {
  static OnlineServices services = Defaults();
  return services;
}

// Replaces the whole table, so askAppOpId becomes empty again too.
void ResetOnlineServices() { Online() = Defaults(); }

}  // namespace chip
