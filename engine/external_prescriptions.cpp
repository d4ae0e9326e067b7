// The insured person's external prescriptions, from the MZDivide service (an
// XML business call) or from the QELN service (a record).
#include "support/text_convert.h"
#include "engine/trade_base.h"

namespace {

constexpr wchar_t kPersonFirst[] = L"请先调用，GetPersonInfo_DrugStore方法！";
constexpr wchar_t kExRxBusiness[] = L"3001";

}  // namespace

void TradeBase::GetExRxInfo(const std::wstring& request, std::wstring& reply) {
  if (personRead == 0) {
    resultMessage = WStringToString(kPersonFirst);
    resultState = 1;
    return;
  }
  messages.clear();
  std::wstring unused;
  // The service reports its own refusals inside the answer document, so only
  // a failed call (a message in the list) fails the operation.
  mzClient->ProcessCommonBizByXml(kExRxBusiness, request, std::wstring(), reply, unused, messages);
  resultState = messages.empty() ? 2 : 4;
}

void TradeBase::GetExRxInfoQeln(LCYBQELN::EX2Trade& trade) {
  if (personRead == 0) {
    resultMessage = WStringToString(kPersonFirst);
    resultState = 1;
    return;
  }
  qelnMessages.clear();
  resultState = qelnClient->GetCollectExRecipeInfo(qelnPersonResult, trade, qelnMessages) == 0 ? 2 : 4;
}
