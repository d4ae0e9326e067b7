// The facade's in-process tests run without an engine: every method answers
// that the component must be made anew.
#include "engine/trade_engine.h"

std::unique_ptr<TradeEngine> CreateTradeEngine() { return nullptr; }
