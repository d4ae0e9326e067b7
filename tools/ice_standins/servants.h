#pragma once
// The stand-in servants. They give the plain answers of the main road; the
// dispatch guard (guard.cpp) applies the scenario's delays, dropped
// connections and malformed replies, and tells a servant through
// RefusalResult when the scenario wants this request refused.

#include <Ice/Ice.h>

#include <functional>
#include <string>
#include <vector>

#include "DSNationTrade.h"
#include "standin_support.h"

namespace standins {

Ice::ObjectPtr MakeMZDivideServant();
Ice::ObjectPtr MakeQELNServant();
// Answers the national service's MZGeneralDeal (business name, request,
// reply, messages); the settlement component itself never calls it.
using NationDeal = std::function<int(const std::wstring&, const LCYBDSNation::StringMap&, LCYBDSNation::StringMap&,
                                     LCYBDSNation::StatInfoSeq&)>;

// The off-site service; MZGeneralDeal is answered by deal when one is given.
Ice::ObjectPtr MakeNationServant(NationDeal deal = nullptr);
Ice::ObjectPtr MakeCountryServant();

// Answers a request of the settlement component's version of the
// credential contract from its raw parameters with a servant
// MakeCountryServant made: false when the parameters are not exactly that
// version's.
bool AnswerSettlementCountryRequest(const Ice::ObjectPtr& servant, const std::vector<Ice::Byte>& inParams,
                                    std::vector<Ice::Byte>& outParams, const Ice::Current& current);

}  // namespace standins
