// The engine of the server build: the settlement engine.
#include "engine/trade_engine.h"
#include "engine/trade_base.h"

std::unique_ptr<TradeEngine> CreateTradeEngine() { return std::make_unique<TradeBase>(); }
