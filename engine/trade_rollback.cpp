// Rollback of a trade whose confirmation did not finish cleanly.
#include "com/text_convert.h"
#include "engine/trade_base.h"

int TradeBase::TradeRollBack(LCYB::Trade, bool, bool, bool) {
  resultMessage = WStringToString(L"该交易挂起，请手动调用交易查询及回退接口。");
  return -1;
}
