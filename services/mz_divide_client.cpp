#include "services/mz_divide_client.h"

// Every method decodes the reply into its own values and hands them to the
// caller only when the whole reply was read, so a reply that fails halfway
// leaves the caller's values as they were.

namespace services {

namespace {

// The advice a failed GetTreatment gives before the exception's description.
const wchar_t kTreatmentSuffix[] =
    L"服务器没响应！如果重新打开设备之后仍然出现这个错误，则可能是由于网络问题造成的此项错误。";

}  // namespace

double MZDivideClient::GetServerDateTime(LCYB::StatInfoSeq& messages) noexcept {
  return Invoke(L"GetServerDateTime", messages, -1.0, [&] { return proxy_->GetServerDateTime(); });
}

int MZDivideClient::GetPersonRedList(const std::wstring& text1, int number1, const std::wstring& text2, int number2,
                                     const std::wstring& text3, const std::wstring& text4, double amount1,
                                     LCYB::RedListInfo& redlist, int& number3, double& amount2,
                                     LCYB::StatInfoSeq& messages) noexcept {
  return Invoke(L"GetPersonRedList", messages, -1, [&] {
    Ice::Context context;
    context["ClientVersion"] = "20180101";
    LCYB::RedListInfo outRedlist = LCYB::RedListInfo();
    Ice::Int outNumber3 = 0;
    Ice::Double outAmount2 = 0;
    LCYB::StatInfoSeq outMessages;
    int r = proxy_->GetPersonRedList(text1, number1, text2, number2, text3, text4, amount1, outRedlist, outNumber3,
                                     outAmount2, outMessages, context);
    redlist = std::move(outRedlist);
    number3 = outNumber3;
    amount2 = outAmount2;
    messages = std::move(outMessages);
    return r;
  });
}

int MZDivideClient::GetTreatment(const std::wstring& text1, const std::wstring& text2, LCYB::TreatmentSeq& treatments,
                                 LCYB::StatInfoSeq& messages) noexcept {
  return Invoke(
      L"GetTreatment", messages, -1,
      [&] {
        LCYB::TreatmentSeq outTreatments;
        LCYB::StatInfoSeq outMessages;
        int r = proxy_->GetTreatment(text1, text2, outTreatments, outMessages);
        treatments = std::move(outTreatments);
        messages = std::move(outMessages);
        return r;
      },
      kTreatmentSuffix);
}

int MZDivideClient::DrugDivide(const LCYB::Trade& request, LCYB::Trade& result, LCYB::StatInfoSeq& messages) noexcept {
  return Invoke(L"DrugDivide", messages, -1, [&] {
    LCYB::Trade outResult = LCYB::Trade();
    LCYB::StatInfoSeq outMessages;
    int r = proxy_->DrugDivide(request, outResult, outMessages);
    result = std::move(outResult);
    messages = std::move(outMessages);
    return r;
  });
}

int MZDivideClient::ExRecipeDivide(const LCYB::Trade& request, LCYB::Trade& result,
                                   LCYB::StatInfoSeq& messages) noexcept {
  return Invoke(L"ExRecipeDivide", messages, -1, [&] {
    LCYB::Trade outResult = LCYB::Trade();
    LCYB::StatInfoSeq outMessages;
    int r = proxy_->ExRecipeDivide(request, outResult, outMessages);
    result = std::move(outResult);
    messages = std::move(outMessages);
    return r;
  });
}

int MZDivideClient::RefundmentDivide(const std::wstring& text1, const std::wstring& text2, const std::wstring& text3,
                                     const LCYB::Person& person, const LCYB::Treatment& treatment,
                                     LCYB::Trade& result, LCYB::StatInfoSeq& messages) noexcept {
  return Invoke(L"RefundmentDivide", messages, -1, [&] {
    Ice::Context context;
    context["SignVersion"] = "2";
    LCYB::Trade outResult = LCYB::Trade();
    LCYB::StatInfoSeq outMessages;
    int r = proxy_->RefundmentDivide(text1, text2, text3, person, treatment, outResult, outMessages, context);
    result = std::move(outResult);
    messages = std::move(outMessages);
    return r;
  });
}

int MZDivideClient::CommitTrade(const std::wstring& tradeno, const std::wstring& certid, const std::wstring& sign,
                                const std::wstring& text1, double& amount1, double& amount2,
                                LCYB::StatInfoSeq& messages) noexcept {
  return Invoke(L"CommitTrade", messages, -1, [&] {
    Ice::Double outAmount1 = 0, outAmount2 = 0;
    LCYB::StatInfoSeq outMessages;
    int r = proxy_->CommitTrade(tradeno, certid, sign, text1, outAmount1, outAmount2, outMessages);
    amount1 = outAmount1;
    amount2 = outAmount2;
    messages = std::move(outMessages);
    return r;
  });
}

int MZDivideClient::WriteCardStatus(const std::wstring& tradeno, const std::wstring& text1, const std::wstring& text2,
                                    LCYB::StatInfoSeq& messages) noexcept {
  return Invoke(L"WriteCardStatus", messages, -1, [&] {
    LCYB::StatInfoSeq outMessages;
    int r = proxy_->WriteCardStatus(tradeno, text1, text2, outMessages);
    messages = std::move(outMessages);
    return r;
  });
}

int MZDivideClient::CancelTrade(const std::wstring& text1, LCYB::StatInfoSeq& messages) noexcept {
  return Invoke(L"CancelTrade", messages, -1, [&] { return proxy_->CancelTrade(text1); });
}

int MZDivideClient::ReTuvakReceipt(const std::wstring& text1, const std::wstring& text2, const std::wstring& text3,
                                   LCYB::Trade& result, LCYB::StatInfoSeq& messages) noexcept {
  return Invoke(L"ReTuvakReceipt", messages, -1, [&] {
    LCYB::Trade outResult = LCYB::Trade();
    LCYB::StatInfoSeq outMessages;
    int r = proxy_->ReTuvakReceipt(text1, text2, text3, outResult, outMessages);
    result = std::move(outResult);
    messages = std::move(outMessages);
    return r;
  });
}

int MZDivideClient::GetPosState(const std::wstring& text1, const std::wstring& text2, bool& flag1,
                                LCYB::StatInfoSeq& messages) noexcept {
  return Invoke(L"GetPosState", messages, -1, [&] {
    bool outFlag1 = false;
    LCYB::StatInfoSeq outMessages;
    int r = proxy_->GetPosState(text1, text2, outFlag1, outMessages);
    flag1 = outFlag1;
    messages = std::move(outMessages);
    return r;
  });
}

int MZDivideClient::RecordClientErrorInfo(const LCYB::ClientErrorInfo& errorInfo, std::wstring& reply) noexcept {
  return InvokeReplacingReply(L"RecordClientErrorInfo", reply, [&] {
    std::wstring outReply;
    int r = proxy_->RecordClientErrorInfo(errorInfo, outReply);
    reply = std::move(outReply);
    return r;
  });
}

int MZDivideClient::GetTrade(const std::wstring& text1, const std::wstring& text2, LCYB::Trade& result,
                             LCYB::StatInfoSeq& messages) noexcept {
  return Invoke(L"GetTrade", messages, -1, [&] {
    LCYB::Trade outResult = LCYB::Trade();
    LCYB::StatInfoSeq outMessages;
    int r = proxy_->GetTrade(text1, text2, outResult, outMessages);
    result = std::move(outResult);
    messages = std::move(outMessages);
    return r;
  });
}

int MZDivideClient::MZGeneralDeal(const std::wstring& business, const std::wstring& text1, const std::wstring& text2,
                                  const LCYB::StringMap& request, LCYB::StringMap& reply,
                                  LCYB::StatInfoSeq& messages) noexcept {
  return Invoke(L"MZGeneralDeal", messages, -1, [&] {
    LCYB::StringMap outReply;
    LCYB::StatInfoSeq outMessages;
    int r = proxy_->MZGeneralDeal(business, text1, text2, request, outReply, outMessages);
    reply = std::move(outReply);
    messages = std::move(outMessages);
    return r;
  });
}

int MZDivideClient::SetTradeStateWithPersonalAccount(const std::wstring& tradeno, int tradestate, double amount1,
                                                     double amount2, double amount3,
                                                     LCYB::StatInfoSeq& messages) noexcept {
  return Invoke(L"SetTradeStateWithPersonalAccount", messages, -1, [&] {
    LCYB::StatInfoSeq outMessages;
    int r = proxy_->SetTradeStateWithPersonalAccount(tradeno, tradestate, amount1, amount2, amount3, outMessages);
    messages = std::move(outMessages);
    return r;
  });
}

int MZDivideClient::ProcessCommonBizByXml(const std::wstring& business, const std::wstring& request,
                                          const std::wstring& text1, std::wstring& reply, std::wstring& text2,
                                          LCYB::StatInfoSeq& messages) noexcept {
  return Invoke(L"ProcessCommonBizByXml", messages, -1, [&] {
    std::wstring outReply, outText2;
    int r = proxy_->ProcessCommonBizByXml(business, request, text1, outReply, outText2);
    reply = std::move(outReply);
    text2 = std::move(outText2);
    return r;
  });
}

}  // namespace services
