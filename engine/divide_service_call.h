#pragma once
// The service call of a division, the same on both routes: divide (a
// prescription purchase or a direct one), collect the service's messages and
// refuse an answer without a proper trade number.
#include <Ice/Ice.h>

#include "support/text_convert.h"
#include "engine/trade_base.h"

inline constexpr wchar_t kDivideException[] = L"费用分解,服务器错误(异常)！";
inline constexpr wchar_t kBadTradeNo[] =
    L"费用分解,由系统产生的交易流水号长度不为22位，可能是由于前置机编号配置错误，或其他系统异常引起！";

template <class Client, class Trade, class Messages>
bool TradeBase::CallDivideService(Client& client, const Trade& request, Trade& result, Messages& messages) {
  int r = -1;
  try {
    result.feeitems.clear();
    Messages list;
    r = buyMode == 1 ? client.DrugDivide(request, result, list) : client.ExRecipeDivide(request, result, list);
    messages.insert(messages.end(), list.begin(), list.end());
  } catch (const Ice::Exception&) {
    resultMessage = WStringToString(kDivideException);
    divided = 0;
    resultState = 1;
    return false;
  }
  if (r != 0) {
    resultState = 4;
    divided = 0;
    return false;
  }
  if (result.tradeno.size() != 22) {
    resultMessage = WStringToString(kBadTradeNo);
    divided = 0;
    resultState = 1;
    return false;
  }
  currentTradeNo = result.tradeno;
  divided = 1;
  return true;
}
