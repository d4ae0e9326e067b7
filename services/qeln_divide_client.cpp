#include "services/qeln_divide_client.h"

// Every method decodes the reply into its own values and hands them to the
// caller only when the whole reply was read, so a reply that fails halfway
// leaves the caller's values as they were.

namespace services {

using namespace LCYBQELN;

std::wstring QELNDivideClient::GetServerDateTime(StatInfoSeq& messages) noexcept {
  return Invoke(L"GetServerDateTime", messages, std::wstring(L"-1"), [&] { return proxy_->GetServerDateTime(); });
}

int QELNDivideClient::GetPersonRedList(const std::wstring& clientVersion, const std::wstring& buymode,
                                       const std::wstring& drugstoreId, const Person& person, Person& result,
                                       StatInfoSeq& messages) noexcept {
  return Invoke(L"GetPersonRedList", messages, -1, [&] {
    Person outResult = Person();
    StatInfoSeq outMessages;
    int r = proxy_->GetPersonRedList(clientVersion, buymode, drugstoreId, person, outResult, outMessages);
    result = std::move(outResult);
    messages = std::move(outMessages);
    return r;
  });
}

int QELNDivideClient::UpdateDiagPersonBase(const std::wstring& drugstoreId, const std::wstring& psamNo,
                                           const std::wstring& icNo, const std::wstring& fundtype,
                                           const std::wstring& text1, const std::wstring& persontype,
                                           const InHospInfo& inHospInfo, const ReferralInfo& referralInfo,
                                           const TreatmentSeq& treatments, StatInfoSeq& messages) noexcept {
  return Invoke(L"UpdateDiagPersonBase", messages, -1, [&] {
    StatInfoSeq outMessages;
    int r = proxy_->UpdateDiagPersonBase(drugstoreId, psamNo, icNo, fundtype, text1, persontype, inHospInfo,
                                         referralInfo, treatments, outMessages);
    messages = std::move(outMessages);
    return r;
  });
}

int QELNDivideClient::UpdateInhPersonBase(const std::wstring& text1, const std::wstring& text2,
                                          const std::wstring& text3, const std::wstring& text4,
                                          const InhTreatmentYearInfoSeq& yearInfos,
                                          const InhTreatmentCycInfo& cycleInfo, StatInfoSeq& messages) noexcept {
  return Invoke(L"UpdateInhPersonBase", messages, -1, [&] {
    StatInfoSeq outMessages;
    int r = proxy_->UpdateInhPersonBase(text1, text2, text3, text4, yearInfos, cycleInfo, outMessages);
    messages = std::move(outMessages);
    return r;
  });
}

int QELNDivideClient::DrugDivide(const Trade& request, Trade& result, StatInfoSeq& messages) noexcept {
  return Invoke(L"DrugDivide", messages, -1, [&] {
    Trade outResult = Trade();
    StatInfoSeq outMessages;
    int r = proxy_->DrugDivide(request, outResult, outMessages);
    result = std::move(outResult);
    messages = std::move(outMessages);
    return r;
  });
}

int QELNDivideClient::ExRecipeDivide(const Trade& request, Trade& result, StatInfoSeq& messages) noexcept {
  return Invoke(L"ExRecipeDivide", messages, -1, [&] {
    Trade outResult = Trade();
    StatInfoSeq outMessages;
    int r = proxy_->ExRecipeDivide(request, outResult, outMessages);
    result = std::move(outResult);
    messages = std::move(outMessages);
    return r;
  });
}

int QELNDivideClient::RefundmentDivide(const Trade& request, const std::wstring& drugstoreId,
                                       const std::wstring& tradeOperator, const Person& person, Trade& result,
                                       StatInfoSeq& messages) noexcept {
  return Invoke(L"RefundmentDivide", messages, -1, [&] {
    Trade outResult = Trade();
    StatInfoSeq outMessages;
    int r = proxy_->RefundmentDivide(request, drugstoreId, tradeOperator, person, outResult, outMessages);
    result = std::move(outResult);
    messages = std::move(outMessages);
    return r;
  });
}

int QELNDivideClient::CommitTrade(const std::wstring& tradeno, const std::wstring& text1, const std::wstring& text2,
                                  const std::wstring& text3, double& personcountaftersub, DigitalSign& digitalSign,
                                  StatInfoSeq& messages, const std::string& cardLessTradeDebug) noexcept {
  return Invoke(L"CommitTrade", messages, -1, [&] {
    Ice::Context context;
    context["CardLessTradeDebug"] = cardLessTradeDebug;
    Ice::Double outBalance = 0;
    DigitalSign outSign;
    StatInfoSeq outMessages;
    int r = proxy_->CommitTrade(tradeno, text1, text2, text3, outBalance, outSign, outMessages, context);
    personcountaftersub = outBalance;
    digitalSign = std::move(outSign);
    messages = std::move(outMessages);
    return r;
  });
}

int QELNDivideClient::CheckAccount(const std::wstring& tradeno, std::wstring& text1, std::wstring& text2,
                                   StatInfoSeq& messages) noexcept {
  return Invoke(L"CheckAccount", messages, -1, [&] {
    std::wstring outText1, outText2;
    StatInfoSeq outMessages;
    int r = proxy_->CheckAccount(tradeno, outText1, outText2, outMessages);
    text1 = std::move(outText1);
    text2 = std::move(outText2);
    messages = std::move(outMessages);
    return r;
  });
}

int QELNDivideClient::CommitTradeState(const std::wstring& tradeno, const Person& person, int& tradestate,
                                       StatInfoSeq& messages) noexcept {
  return Invoke(L"CommitTradeState", messages, -1, [&] {
    Ice::Int outState = 0;
    StatInfoSeq outMessages;
    int r = proxy_->CommitTradeState(tradeno, person, outState, outMessages);
    tradestate = outState;
    messages = std::move(outMessages);
    return r;
  });
}

int QELNDivideClient::CancelTrade(const std::wstring& tradeno, StatInfoSeq& messages) noexcept {
  return Invoke(L"CancelTrade", messages, -1, [&] {
    StatInfoSeq outMessages;
    int r = proxy_->CancelTrade(tradeno, outMessages);
    messages = std::move(outMessages);
    return r;
  });
}

int QELNDivideClient::GetPosState(const std::wstring& drugstoreId, const std::wstring& psamNo, int& posState,
                                  StatInfoSeq& messages) noexcept {
  return Invoke(L"GetPosState", messages, -1, [&] {
    Ice::Int outState = 0;
    StatInfoSeq outMessages;
    int r = proxy_->GetPosState(drugstoreId, psamNo, outState, outMessages);
    posState = outState;
    messages = std::move(outMessages);
    return r;
  });
}

int QELNDivideClient::RecordClientErrorInfo(const ClientErrorInfo& errorInfo, std::wstring& reply) noexcept {
  return InvokeReplacingReply(L"RecordClientErrorInfo", reply, [&] {
    std::wstring outReply;
    int r = proxy_->RecordClientErrorInfo(errorInfo, outReply);
    reply = std::move(outReply);
    return r;
  });
}

int QELNDivideClient::GetTrade(const std::wstring& tradeno, const std::wstring& drugstoreId, Trade& result,
                               StatInfoSeq& messages) noexcept {
  return Invoke(L"GetTrade", messages, -1, [&] {
    Trade outResult = Trade();
    StatInfoSeq outMessages;
    int r = proxy_->GetTrade(tradeno, drugstoreId, outResult, outMessages);
    result = std::move(outResult);
    messages = std::move(outMessages);
    return r;
  });
}

int QELNDivideClient::MZGeneralDeal(const std::wstring& business, const std::wstring& drugstoreId,
                                    const std::wstring& text1, const StringMap& request, StringMap& reply,
                                    StatInfoSeq& messages) noexcept {
  return Invoke(L"MZGeneralDeal", messages, -1, [&] {
    StringMap outReply;
    StatInfoSeq outMessages;
    int r = proxy_->MZGeneralDeal(business, drugstoreId, text1, request, outReply, outMessages);
    reply = std::move(outReply);
    messages = std::move(outMessages);
    return r;
  });
}

int QELNDivideClient::GetBriefTrade(const std::wstring& tradeno, Trade& result, StatInfoSeq& messages) noexcept {
  return Invoke(L"GetBriefTrade", messages, -1, [&] {
    Trade outResult = Trade();
    StatInfoSeq outMessages;
    int r = proxy_->GetBriefTrade(tradeno, outResult, outMessages);
    result = std::move(outResult);
    messages = std::move(outMessages);
    return r;
  });
}

int QELNDivideClient::GetCollectExRecipeInfo(const Person& person, EX2Trade& result, StatInfoSeq& messages) noexcept {
  return Invoke(L"GetCollectExRecipeInfo", messages, -1, [&] {
    EX2Trade outResult = EX2Trade();
    StatInfoSeq outMessages;
    int r = proxy_->GetCollectExRecipeInfo(person, outResult, outMessages);
    result = std::move(outResult);
    messages = std::move(outMessages);
    return r;
  });
}

int QELNDivideClient::RecorrectDivideResult(const std::wstring& tradeno, const std::wstring& verifyFlag,
                                            Trade& result, StatInfoSeq& messages) noexcept {
  return Invoke(L"RecorrectDivideResult", messages, -1, [&] {
    Trade outResult = Trade();
    StatInfoSeq outMessages;
    int r = proxy_->RecorrectDivideResult(tradeno, verifyFlag, outResult, outMessages);
    result = std::move(outResult);
    messages = std::move(outMessages);
    return r;
  });
}

}  // namespace services
