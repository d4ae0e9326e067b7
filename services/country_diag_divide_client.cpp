/*
 * Forwards each operation to the Ice proxy through the base class's call helpers. Operations with
 * out parameters go through InvokeWithOuts, while GetServerDateTime, which has none, uses Invoke
 * with a fallback text.
 */
#include "services/country_diag_divide_client.h"

// Every method decodes the reply into its own values and hands them to the
// caller only when the whole reply was read (WithFreshOuts).

namespace services {

using namespace LCYBCountryEC;

std::wstring CountryDiagDivideClient::GetServerDateTime(StatInfoSeq& messages) noexcept {
  return Invoke(L"GetServerDateTime", messages, std::wstring(L"-1"), [&] { return proxy_->GetServerDateTime(); });
}

int CountryDiagDivideClient::GetPersonRedList(const Person& person, Person& personReply,
                                              StatInfoSeq& messages) noexcept {
  // The arguments after the lambda become the pack outs, so they must stand in the order of the
  // operation's out parameters. messages appears twice: first as the place for a failure, then as
  // an out value.
  return InvokeWithOuts(
      L"GetPersonRedList", messages, [&](auto&... outs) { return proxy_->GetPersonRedList(person, outs...); },
      personReply, messages);
}

int CountryDiagDivideClient::localEcTokenCheck(const EcTokenCheck& tokenCheck, EcTokenCheck& tokenCheckReply,
                                               StatInfoSeq& messages) noexcept {
  return InvokeWithOuts(
      L"localEcTokenCheck", messages, [&](auto&... outs) { return proxy_->localEcTokenCheck(tokenCheck, outs...); },
      tokenCheckReply, messages);
}

int CountryDiagDivideClient::GetHospCodeFromDB(std::wstring& hospCode, StatInfoSeq& messages) noexcept {
  return InvokeWithOuts(
      L"GetHospCodeFromDB", messages, [&](auto&... outs) { return proxy_->GetHospCodeFromDB(outs...); }, hospCode,
      messages);
}

}  // namespace services
