// The HIS's notice that a trade is finished, handed to the QELN service for
// its reconciliation.
#include "engine/trade_base.h"

void TradeBase::HISFinishedNotice(std::wstring tradeno) {
  qelnMessages.clear();
  resultState = qelnClient->CheckAccount(tradeno, accountCheckState, accountCheckInfo, qelnMessages) == 0 ? 2 : 4;
}
