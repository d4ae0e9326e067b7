#include "services/country_diag_divide_client.h"

// Every method decodes the reply into its own values and hands them to the
// caller only when the whole reply was read.

namespace services {

using namespace LCYBCountryEC;

std::wstring CountryDiagDivideClient::GetServerDateTime(StatInfoSeq& messages) noexcept {
  return Invoke(L"GetServerDateTime", messages, std::wstring(L"-1"), [&] { return proxy_->GetServerDateTime(); });
}

int CountryDiagDivideClient::GetPersonRedList(const Person& person, Person& personReply,
                                              StatInfoSeq& messages) noexcept {
  return Invoke(L"GetPersonRedList", messages, -1, [&] {
    Person outPerson;
    StatInfoSeq outMessages;
    int r = proxy_->GetPersonRedList(person, outPerson, outMessages);
    personReply = std::move(outPerson);
    messages = std::move(outMessages);
    return r;
  });
}

int CountryDiagDivideClient::localEcTokenCheck(const EcTokenCheck& tokenCheck, EcTokenCheck& tokenCheckReply,
                                               StatInfoSeq& messages) noexcept {
  return Invoke(L"localEcTokenCheck", messages, -1, [&] {
    EcTokenCheck outCheck;
    StatInfoSeq outMessages;
    int r = proxy_->localEcTokenCheck(tokenCheck, outCheck, outMessages);
    tokenCheckReply = std::move(outCheck);
    messages = std::move(outMessages);
    return r;
  });
}

int CountryDiagDivideClient::GetHospCodeFromDB(std::wstring& hospCode, StatInfoSeq& messages) noexcept {
  return Invoke(L"GetHospCodeFromDB", messages, -1, [&] {
    std::wstring outCode;
    StatInfoSeq outMessages;
    int r = proxy_->GetHospCodeFromDB(outCode, outMessages);
    hospCode = std::move(outCode);
    messages = std::move(outMessages);
    return r;
  });
}

}  // namespace services
