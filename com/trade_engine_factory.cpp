// The engine of the server build. Until the settlement engine is part of the
// library there is none, and every method answers that the component must be
// made anew.
#include "com/trade_engine.h"

std::unique_ptr<TradeEngine> CreateTradeEngine() { return nullptr; }
