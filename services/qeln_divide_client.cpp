/*
 * Forwards each settlement operation to the Ice proxy inside the base's guarded call, so that
 * exceptions end as a return value and a failure text. Inputs go to the proxy as they came; the
 * lambda's outs are fresh values that replace the caller's after a complete reply. The returned
 * int is the service's own, or -1 when the call failed. As a service could answer -1 itself,
 * LastOutcome is what separates the two, and it has to be read before the next call on the same
 * object overwrites it.
 */
#include "services/qeln_divide_client.h"

// Every method decodes the reply into its own values and hands them to the
// caller only when the whole reply was read (WithFreshOuts), so a reply that
// fails halfway leaves the caller's values as they were.

namespace services {

using namespace LCYBQELN;

std::wstring QELNDivideClient::GetServerDateTime(StatInfoSeq& messages) noexcept {
  // The answer is the return value alone, so there is nothing to decode into fresh values and
  // Invoke is used directly.
  return Invoke(L"GetServerDateTime", messages, std::wstring(L"-1"), [&] { return proxy_->GetServerDateTime(); });
}

int QELNDivideClient::GetPersonRedList(const std::wstring& clientVersion, const std::wstring& buymode,
                                       const std::wstring& drugstoreId, const Person& person, Person& result,
                                       StatInfoSeq& messages) noexcept {
  // messages is passed twice for two roles: first as the list that receives a failure text, last
  // as an out-value. After a complete reply the service's list replaces the caller's, so entries
  // put there earlier are gone; after a failure the text goes through AddError to the caller's own
  // list.
  return InvokeWithOuts(
      L"GetPersonRedList", messages,
      [&](auto&... outs) { return proxy_->GetPersonRedList(clientVersion, buymode, drugstoreId, person, outs...); },
      result, messages);
}

// Six neighbouring parameters share one string type, so the compiler accepts a swapped pair. Keep
// their order the same here, in the proxy call and at the callers.
int QELNDivideClient::UpdateDiagPersonBase(const std::wstring& drugstoreId, const std::wstring& psamNo,
                                           const std::wstring& icNo, const std::wstring& fundtype,
                                           const std::wstring& text1, const std::wstring& persontype,
                                           const InHospInfo& inHospInfo, const ReferralInfo& referralInfo,
                                           const TreatmentSeq& treatments, StatInfoSeq& messages) noexcept {
  return InvokeWithOuts(
      L"UpdateDiagPersonBase", messages,
      [&](auto&... outs) {
        return proxy_->UpdateDiagPersonBase(drugstoreId, psamNo, icNo, fundtype, text1, persontype, inHospInfo,
                                            referralInfo, treatments, outs...);
      },
      messages);
}

int QELNDivideClient::UpdateInhPersonBase(const std::wstring& text1, const std::wstring& text2,
                                          const std::wstring& text3, const std::wstring& text4,
                                          const InhTreatmentYearInfoSeq& yearInfos,
                                          const InhTreatmentCycInfo& cycleInfo, StatInfoSeq& messages) noexcept {
  // The service's int and its message list are the whole answer; on failure messages is the one
  // argument that changes.
  return InvokeWithOuts(
      L"UpdateInhPersonBase", messages,
      [&](auto&... outs) {
        return proxy_->UpdateInhPersonBase(text1, text2, text3, text4, yearInfos, cycleInfo, outs...);
      },
      messages);
}

int QELNDivideClient::DrugDivide(const Trade& request, Trade& result, StatInfoSeq& messages) noexcept {
  // The outs after the lambda must stand in the order of the proxy's out-parameters, since outs...
  // expands in that order. The same Trade may serve as request and result: the proxy writes to a
  // fresh one, and the request is replaced after the call has returned.
  return InvokeWithOuts(
      L"DrugDivide", messages, [&](auto&... outs) { return proxy_->DrugDivide(request, outs...); }, result, messages);
}

int QELNDivideClient::ExRecipeDivide(const Trade& request, Trade& result, StatInfoSeq& messages) noexcept {
  return InvokeWithOuts(
      L"ExRecipeDivide", messages, [&](auto&... outs) { return proxy_->ExRecipeDivide(request, outs...); }, result,
      messages);
}

int QELNDivideClient::RefundmentDivide(const Trade& request, const std::wstring& drugstoreId,
                                       const std::wstring& tradeOperator, const Person& person, Trade& result,
                                       StatInfoSeq& messages) noexcept {
  // A return of -1 does not prove that no refund was made. After a time-out or a connection lost
  // after sending, LastOutcome is Unknown and the service may have acted on the request.
  return InvokeWithOuts(
      L"RefundmentDivide", messages,
      [&](auto&... outs) { return proxy_->RefundmentDivide(request, drugstoreId, tradeOperator, person, outs...); },
      result, messages);
}

int QELNDivideClient::CommitTrade(const std::wstring& tradeno, const std::wstring& text1, const std::wstring& text2,
                                  const std::wstring& text3, double& personcountaftersub, DigitalSign& digitalSign,
                                  StatInfoSeq& messages, const std::string& cardLessTradeDebug) noexcept {
  // personcountaftersub and digitalSign keep their earlier values on failure, so they mean
  // something new only when LastOutcome is Answered.
  return InvokeWithOuts(
      L"CommitTrade", messages,
      [&](auto&... outs) {
        // Built inside the lambda so that an allocation failure here is caught and becomes -1;
        // thrown outside it, the exception would end the program, as the method is noexcept. The
        // context follows the outs because Ice proxies take it after the operation's own
        // parameters.
        const Ice::Context context{{"CardLessTradeDebug", cardLessTradeDebug}};
        return proxy_->CommitTrade(tradeno, text1, text2, text3, outs..., context);
      },
      personcountaftersub, digitalSign, messages);
}

int QELNDivideClient::CheckAccount(const std::wstring& tradeno, std::wstring& text1, std::wstring& text2,
                                   StatInfoSeq& messages) noexcept {
  // text1 and text2 have the same type, so exchanging them here would compile and silently swap
  // the caller's answers.
  return InvokeWithOuts(
      L"CheckAccount", messages, [&](auto&... outs) { return proxy_->CheckAccount(tradeno, outs...); }, text1, text2,
      messages);
}

int QELNDivideClient::CommitTradeState(const std::wstring& tradeno, const Person& person, int& tradestate,
                                       StatInfoSeq& messages) noexcept {
  // tradestate is written after a complete reply. A caller that set it to 0 still finds 0 after a
  // failed call, so the return value has to be looked at before the state.
  return InvokeWithOuts(
      L"CommitTradeState", messages,
      [&](auto&... outs) { return proxy_->CommitTradeState(tradeno, person, outs...); }, tradestate, messages);
}

int QELNDivideClient::CancelTrade(const std::wstring& tradeno, StatInfoSeq& messages) noexcept {
  // As with a commit, a failure with outcome Unknown leaves open whether the trade was cancelled.
  return InvokeWithOuts(
      L"CancelTrade", messages, [&](auto&... outs) { return proxy_->CancelTrade(tradeno, outs...); }, messages);
}

int QELNDivideClient::GetPosState(const std::wstring& drugstoreId, const std::wstring& psamNo, int& posState,
                                  StatInfoSeq& messages) noexcept {
  return InvokeWithOuts(
      L"GetPosState", messages, [&](auto&... outs) { return proxy_->GetPosState(drugstoreId, psamNo, outs...); },
      posState, messages);
}

int QELNDivideClient::RecordClientErrorInfo(const ClientErrorInfo& errorInfo, std::wstring& reply) noexcept {
  // There is no message list here: reply takes either the service's text or the failure text,
  // without the message code. The call also sets LastOutcome, so reporting an error through the
  // client whose trade call just failed loses that call's outcome unless it was read before.
  return InvokeReplacingReply(L"RecordClientErrorInfo", reply, [&] {
    return WithFreshOuts([&](auto&... outs) { return proxy_->RecordClientErrorInfo(errorInfo, outs...); }, reply);
  });
}

int QELNDivideClient::RecordClientErrorInfo(const ClientErrorInfo& errorInfo, std::wstring& reply,
                                            std::chrono::milliseconds bound) noexcept {
  return InvokeReplacingReply(L"RecordClientErrorInfo", reply, [&] {
    // Makes a separate proxy, so proxy_ and later calls keep their own time-out. The shorter limit
    // wins: 5000 ms configured and a bound of 2000 give 2000, and a bound of 0 or less becomes 1
    // ms. Without a proxy this one is empty too, and using it raises the null-handle exception
    // that the guard turns into -1.
    const QELNInterfacePrx proxy = BoundedBy(bound);
    return WithFreshOuts([&](auto&... outs) { return proxy->RecordClientErrorInfo(errorInfo, outs...); }, reply);
  });
}

int QELNDivideClient::GetTrade(const std::wstring& tradeno, const std::wstring& drugstoreId, Trade& result,
                               StatInfoSeq& messages) noexcept {
  return InvokeWithOuts(
      L"GetTrade", messages, [&](auto&... outs) { return proxy_->GetTrade(tradeno, drugstoreId, outs...); }, result,
      messages);
}

int QELNDivideClient::MZGeneralDeal(const std::wstring& business, const std::wstring& drugstoreId,
                                    const std::wstring& text1, const StringMap& request, StringMap& reply,
                                    StatInfoSeq& messages) noexcept {
  // reply is replaced as a whole, not merged, so keys left from an earlier answer do not survive a
  // successful call.
  return InvokeWithOuts(
      L"MZGeneralDeal", messages,
      [&](auto&... outs) { return proxy_->MZGeneralDeal(business, drugstoreId, text1, request, outs...); }, reply,
      messages);
}

int QELNDivideClient::GetBriefTrade(const std::wstring& tradeno, Trade& result, StatInfoSeq& messages) noexcept {
  return InvokeWithOuts(
      L"GetBriefTrade", messages, [&](auto&... outs) { return proxy_->GetBriefTrade(tradeno, outs...); }, result,
      messages);
}

int QELNDivideClient::GetCollectExRecipeInfo(const Person& person, EX2Trade& result, StatInfoSeq& messages) noexcept {
  return InvokeWithOuts(
      L"GetCollectExRecipeInfo", messages,
      [&](auto&... outs) { return proxy_->GetCollectExRecipeInfo(person, outs...); }, result, messages);
}

int QELNDivideClient::RecorrectDivideResult(const std::wstring& tradeno, const std::wstring& verifyFlag,
                                            Trade& result, StatInfoSeq& messages) noexcept {
  // On failure result still holds what the caller put in, which may be the uncorrected trade.
  return InvokeWithOuts(
      L"RecorrectDivideResult", messages,
      [&](auto&... outs) { return proxy_->RecorrectDivideResult(tradeno, verifyFlag, outs...); }, result, messages);
}

}  // namespace services
