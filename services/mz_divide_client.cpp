/*
 * Wraps the calls of the settlement proxy so that no exception reaches the caller. Most methods
 * give InvokeWithOuts a lambda that makes the remote call, followed by the caller's output
 * references. Operations without out parameters, or with a failure text of their own, use Invoke,
 * and RecordClientErrorInfo uses a helper that puts the failure into its reply. Two calls also
 * send an Ice context.
 */
#include "services/mz_divide_client.h"

// Every method decodes the reply into its own values and hands them to the
// caller only when the whole reply was read (WithFreshOuts), so a reply that
// fails halfway leaves the caller's values as they were.

namespace services {

namespace {

// The advice a failed GetTreatment gives before the exception's description.
const wchar_t kTreatmentSuffix[] =
    L"服务器没响应！如果重新打开设备之后仍然出现这个错误，则可能是由于网络问题造成的此项错误。";

}  // namespace

// -1.0 is the value returned on failure, so callers must compare with it before treating the
// result as a date.
double MZDivideClient::GetServerDateTime(LCYB::StatInfoSeq& messages) noexcept {
  return Invoke(L"GetServerDateTime", messages, -1.0, [&] { return proxy_->GetServerDateTime(); });
}

// The inputs are passed on by position and their names say little, so swapping two of the same
// type would still compile.
int MZDivideClient::GetPersonRedList(const std::wstring& text1, int number1, const std::wstring& text2, int number2,
                                     const std::wstring& text3, const std::wstring& text4, double amount1,
                                     LCYB::RedListInfo& redlist, int& number3, double& amount2,
                                     LCYB::StatInfoSeq& messages) noexcept {
  return InvokeWithOuts(
      L"GetPersonRedList", messages,
      [&](auto&... outs) {
        // An Ice proxy method takes the context as its last argument, so it has to follow the
        // expanded outs. It is a local of the lambda and lives until the synchronous call returns.
        const Ice::Context context{{"ClientVersion", "20180101"}};
        return proxy_->GetPersonRedList(text1, number1, text2, number2, text3, text4, amount1, outs..., context);
      },
      redlist, number3, amount2, messages);
}

int MZDivideClient::GetTreatment(const std::wstring& text1, const std::wstring& text2, LCYB::TreatmentSeq& treatments,
                                 LCYB::StatInfoSeq& messages) noexcept {
  // Invoke is used directly here because this call passes its own suffix for the failure text.
  // That makes the explicit -1 and the WithFreshOuts call inside the lambda necessary, which the
  // other methods get by way of InvokeWithOuts.
  return Invoke(
      L"GetTreatment", messages, -1,
      [&] {
        // treatments and messages are replaced together after a full reply; without this wrapper
        // the proxy would write straight into the caller's values.
        return WithFreshOuts([&](auto&... outs) { return proxy_->GetTreatment(text1, text2, outs...); }, treatments,
                             messages);
      },
      kTreatmentSuffix);
}

// The request is const and the divided trade comes back in result, so the caller still has what it
// sent.
int MZDivideClient::DrugDivide(const LCYB::Trade& request, LCYB::Trade& result, LCYB::StatInfoSeq& messages) noexcept {
  return InvokeWithOuts(
      L"DrugDivide", messages, [&](auto&... outs) { return proxy_->DrugDivide(request, outs...); }, result, messages);
}

int MZDivideClient::ExRecipeDivide(const LCYB::Trade& request, LCYB::Trade& result,
                                   LCYB::StatInfoSeq& messages) noexcept {
  return InvokeWithOuts(
      L"ExRecipeDivide", messages, [&](auto&... outs) { return proxy_->ExRecipeDivide(request, outs...); }, result,
      messages);
}

int MZDivideClient::RefundmentDivide(const std::wstring& text1, const std::wstring& text2, const std::wstring& text3,
                                     const LCYB::Person& person, const LCYB::Treatment& treatment,
                                     LCYB::Trade& result, LCYB::StatInfoSeq& messages) noexcept {
  return InvokeWithOuts(
      L"RefundmentDivide", messages,
      [&](auto&... outs) {
        // The context belongs to this one call; other operations on the same proxy do not send it.
        const Ice::Context context{{"SignVersion", "2"}};
        return proxy_->RefundmentDivide(text1, text2, text3, person, treatment, outs..., context);
      },
      result, messages);
}

int MZDivideClient::CommitTrade(const std::wstring& tradeno, const std::wstring& certid, const std::wstring& sign,
                                const std::wstring& text1, double& amount1, double& amount2,
                                LCYB::StatInfoSeq& messages) noexcept {
  // Both amounts are outputs of the same type, told apart by position alone: amount1 takes the
  // first out value and amount2 the second.
  return InvokeWithOuts(
      L"CommitTrade", messages,
      [&](auto&... outs) { return proxy_->CommitTrade(tradeno, certid, sign, text1, outs...); }, amount1, amount2,
      messages);
}

int MZDivideClient::WriteCardStatus(const std::wstring& tradeno, const std::wstring& text1, const std::wstring& text2,
                                    LCYB::StatInfoSeq& messages) noexcept {
  // The message list is the one out parameter here, so the pack holds a single element.
  return InvokeWithOuts(
      L"WriteCardStatus", messages,
      [&](auto&... outs) { return proxy_->WriteCardStatus(tradeno, text1, text2, outs...); }, messages);
}

// Without out parameters there is nothing to decode into fresh values, so plain Invoke with -1 as
// the failure result is enough.
int MZDivideClient::CancelTrade(const std::wstring& text1, LCYB::StatInfoSeq& messages) noexcept {
  return Invoke(L"CancelTrade", messages, -1, [&] { return proxy_->CancelTrade(text1); });
}

int MZDivideClient::ReTuvakReceipt(const std::wstring& text1, const std::wstring& text2, const std::wstring& text3,
                                   LCYB::Trade& result, LCYB::StatInfoSeq& messages) noexcept {
  return InvokeWithOuts(
      L"ReTuvakReceipt", messages,
      [&](auto&... outs) { return proxy_->ReTuvakReceipt(text1, text2, text3, outs...); }, result, messages);
}

int MZDivideClient::GetPosState(const std::wstring& text1, const std::wstring& text2, bool& flag1,
                                LCYB::StatInfoSeq& messages) noexcept {
  return InvokeWithOuts(
      L"GetPosState", messages, [&](auto&... outs) { return proxy_->GetPosState(text1, text2, outs...); }, flag1,
      messages);
}

// There is no message list to carry a failure, so reply has two roles: the service's text after a
// successful call, the failure text otherwise. Callers must check the return value before reading
// it as an answer.
int MZDivideClient::RecordClientErrorInfo(const LCYB::ClientErrorInfo& errorInfo, std::wstring& reply) noexcept {
  return InvokeReplacingReply(L"RecordClientErrorInfo", reply, [&] {
    return WithFreshOuts([&](auto&... outs) { return proxy_->RecordClientErrorInfo(errorInfo, outs...); }, reply);
  });
}

int MZDivideClient::GetTrade(const std::wstring& text1, const std::wstring& text2, LCYB::Trade& result,
                             LCYB::StatInfoSeq& messages) noexcept {
  return InvokeWithOuts(
      L"GetTrade", messages, [&](auto&... outs) { return proxy_->GetTrade(text1, text2, outs...); }, result,
      messages);
}

// For the personal-account businesses, request is the map filled by BuildEnvelope, and
// OperationDone and ReplyBalance read the reply. A return value of 0 alone does not mean the
// deduction was made; OperationDone also checks the flag in reply.
int MZDivideClient::MZGeneralDeal(const std::wstring& business, const std::wstring& text1, const std::wstring& text2,
                                  const LCYB::StringMap& request, LCYB::StringMap& reply,
                                  LCYB::StatInfoSeq& messages) noexcept {
  return InvokeWithOuts(
      L"MZGeneralDeal", messages,
      [&](auto&... outs) { return proxy_->MZGeneralDeal(business, text1, text2, request, outs...); }, reply,
      messages);
}

// Three amounts of the same type follow tradestate and are sent in the order given, so the order
// at the call site matters.
int MZDivideClient::SetTradeStateWithPersonalAccount(const std::wstring& tradeno, int tradestate, double amount1,
                                                     double amount2, double amount3,
                                                     LCYB::StatInfoSeq& messages) noexcept {
  return InvokeWithOuts(
      L"SetTradeStateWithPersonalAccount", messages,
      [&](auto&... outs) {
        return proxy_->SetTradeStateWithPersonalAccount(tradeno, tradestate, amount1, amount2, amount3, outs...);
      },
      messages);
}

// The operation has no message list: messages takes only a failure.
int MZDivideClient::ProcessCommonBizByXml(const std::wstring& business, const std::wstring& request,
                                          const std::wstring& text1, std::wstring& reply, std::wstring& text2,
                                          LCYB::StatInfoSeq& messages) noexcept {
  // Only reply and text2 go into the pack. Adding messages to it, as the other methods do, would
  // hand the proxy an argument the operation does not have.
  return InvokeWithOuts(
      L"ProcessCommonBizByXml", messages,
      [&](auto&... outs) { return proxy_->ProcessCommonBizByXml(business, request, text1, outs...); }, reply,
      text2);
}

}  // namespace services
