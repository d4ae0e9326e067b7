/*
 * Wraps a DealClient behind one business-name call: the name is widened for the wire and also
 * decides the code returned when the call does not complete.
 */
#include "card/services/country_ec_client.h"

#include "card/codecs.h"
#include "card/service_config.h"

namespace chip {

CountryECClient& CountryECClient::GetInstance() {
  static CountryECClient instance;
  return instance;
}

CountryECClient::CountryECClient()
    : client_("CountryDivide.Proxy", [] {
        // Runs inside the DealClient constructor, which catches what ServiceConfig throws:
        // construction still succeeds, and each later call reports the failure.
        const ServiceConfig config;
        return DealSettings{config.countryProxy, config.countryDefaultHost};
      }) {}

int CountryECClient::MZGeneralDeal(const std::string& businessName, const LCYBCountryEC::StringMap& request,
                                   LCYBCountryEC::StringMap& reply, LCYBCountryEC::StatInfoSeq& messages,
                                   std::string& errorText) {
  const int failureCode = businessName == "POWER_ON_AUTH" ? 2 : -1;
  return client_.Deal(StringToWString(businessName), request, reply, messages, errorText, failureCode);
}

}  // namespace chip
