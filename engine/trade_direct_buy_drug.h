#pragma once
// The trade kind of a direct purchase (buy mode 1): confirmed like a
// prescription purchase, but the card gets neither the treatment nor the
// trade record, so the card is only reached to sign and to power off.
#include "engine/trade_recipe_buy_drug.h"

class TradeDirectBuyDrug : public TradeRecipeBuyDrug {
 public:
  bool WriteCardTreatment() override;
  bool WriteCardTrade() override;
};
