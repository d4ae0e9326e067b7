/*
 * Both card writes report success without touching the card.
 */
#include "engine/trade_direct_buy_drug.h"

bool TradeDirectBuyDrug::WriteCardTreatment() { return true; }

bool TradeDirectBuyDrug::WriteCardTrade() { return true; }
