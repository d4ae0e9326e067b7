#pragma once
// At a pharmacy the card library and the settlement component reach the
// national and the credential service through the same two settings, so one
// stand-in per service answers both sides' contracts.

#include <Ice/Ice.h>

#include "card_answers.h"

namespace standins {

// The off-site service (LCYBDSNation) whose MZGeneralDeal answers the card
// library's "CARD_AUTH" as the card-side stand-in does; scripted replies go
// under `service`.
Ice::ObjectPtr MakeDualNationServant(CardServiceHost& host, const char* service);

// The credential service in both versions of LCYBCountryEC. A person lookup
// is answered by the version whose Person the request holds exactly; every
// other request reads alike in both and is answered by the card library's
// version, the one whose MZGeneralDeal businesses are in use.
Ice::ObjectPtr MakeDualCountryServant(CardServiceHost& host);

}  // namespace standins
