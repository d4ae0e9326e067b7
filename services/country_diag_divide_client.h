/*
 * Declares a typed client whose connection setup and error handling come from ServiceClient. The
 * constructor passes on the property name that is this client's own, and the methods then report
 * failures through their return value and messages, since none of them may throw.
 */
#pragma once
// Client of the electronic-credential service, settlement component's
// version (LCYBCountryEC::CountryECInterface).

#include <string>

#include "CountryMZTrade.h"
#include "services/service_client.h"

namespace services {

class CountryDiagDivideClient
    : public ServiceClient<LCYBCountryEC::CountryECInterfacePrx, LCYBCountryEC::StatInfoSeq, 2021> {
 public:
  static constexpr const char* kProxyProperty = "CountryDiagDivide.Proxy";

  // A noexcept constructor cannot signal by exception, so the caller has to look at result and
  // message before using the client.
  CountryDiagDivideClient(Ice::InitializationData data, int& result, std::wstring& message) noexcept
      : ServiceClient(std::move(data), kProxyProperty, result, message) {}

  // The service's text, or "-1" with the failure message in messages.
  std::wstring GetServerDateTime(LCYBCountryEC::StatInfoSeq& messages) noexcept;
  int GetPersonRedList(const LCYBCountryEC::Person& person, LCYBCountryEC::Person& personReply,
                       LCYBCountryEC::StatInfoSeq& messages) noexcept;
  int localEcTokenCheck(const LCYBCountryEC::EcTokenCheck& tokenCheck, LCYBCountryEC::EcTokenCheck& tokenCheckReply,
                        LCYBCountryEC::StatInfoSeq& messages) noexcept;
  int GetHospCodeFromDB(std::wstring& hospCode, LCYBCountryEC::StatInfoSeq& messages) noexcept;
};

}  // namespace services
