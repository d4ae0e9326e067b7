// The division through the QELN service, followed by its password step.
#include <exception>

#include "support/text_convert.h"
#include "support/ole_date.h"
#include "engine/divide_service_call.h"
#include "engine/trade_base.h"

namespace {

constexpr wchar_t kBadTradeDate[] = L"费用分解,由系统产生的交易时间无法识别，该交易已撤销，请重新进行费用分解！";
constexpr wchar_t kDirectCashOnly[] =
    L"费用分解，在自主购药模式下，由于密码验证未通过导致无法使用个人账户，交易中断。";
constexpr wchar_t kPasswordFailed[] = L"处理个人账户密码失败，交易不能继续！";
// Nobody could be asked for the PIN: said as such in either buy mode, so
// that the operator looks at the display rather than at the card holder.
constexpr wchar_t kKeypadNotShown[] = L"无法显示密码输入界面，请检查显示设置！";

}  // namespace

void TradeBase::DivideQeln(int b) {
  if (!CheckDivideAllowedQeln(b)) return;
  if (!StartDivideQeln(b)) return;
  if (!CompleteDivideRequestQeln()) return;
  RunDivideQeln();
}

bool TradeBase::CheckDivideAllowedQeln(int b) {
  return CheckDivideAllowedFor(b, qelnPersonResult.redlist.personcount, qelnPersonResult.redlist.text4);
}

bool TradeBase::StartDivideQeln(int b) {
  buyMode = b;
  divided = 0;
  resultMessage.clear();
  resultState = 2;
  qelnRequest.certid = StringToWString(cardPerson.card_no);
  return true;
}

bool TradeBase::CompleteDivideRequestQeln() {
  qelnRequest.version = L"1.000";
  qelnRequest.buymode = buyMode == 1 ? L"1" : L"2";
  qelnRequest.person = qelnPersonResult;
  qelnRequest.person.number1 = 0;
  qelnRequest.signver = L"2";
  qelnRequest.trademicode = StringToWString(drugStoreId);
  return true;
}

bool TradeBase::TakeQelnDivideTime() {
  divideTime = ParseDateTime(WStringToString(qelnResult.tradedate));
  if (divideTime > 0) return true;
  // Without a division time the trade could never be confirmed: undo it on
  // the service rather than leave it to time out.
  LCYBQELN::StatInfoSeq list;
  qelnClient->CancelTrade(qelnResult.tradeno, list);
  qelnMessages.insert(qelnMessages.end(), list.begin(), list.end());
  resultMessage = WStringToString(kBadTradeDate);
  divided = 0;
  resultState = 1;
  return false;
}

bool TradeBase::RunDivideQeln() {
  if (!CallDivideService(*qelnClient, qelnRequest, qelnResult, qelnMessages)) return false;
  if (!TakeQelnDivideTime()) return false;
  bool passed = CheckPasswordQeln();
  const bool cashOnly = resultState == 5;
  if (passed && !cashOnly) {
    divided = 1;
    divisionRoute = DivisionRoute::Qeln;
    resultState = 2;
    return true;
  }
  auto refuse = [this](const wchar_t* why) {
    resultMessage = WStringToString(why);
    divided = 0;
    resultState = 1;
    return false;
  };
  if (touchKeysNotShown) return refuse(kKeypadNotShown);
  if (buyMode == 1) return refuse(kDirectCashOnly);
  if (cashOnly) {
    divisionRoute = DivisionRoute::Qeln;
    resultState = 2;
    return true;
  }
  return refuse(kPasswordFailed);
}
