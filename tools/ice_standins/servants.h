#pragma once
// The stand-in servants. They give the plain answers of the main road; the
// dispatch guard (guard.cpp) applies the scenario's delays, dropped
// connections and malformed replies, and tells a servant through
// RefusalResult when the scenario wants this request refused.

#include <Ice/Ice.h>

#include "standin_support.h"

namespace standins {

Ice::ObjectPtr MakeMZDivideServant();
Ice::ObjectPtr MakeQELNServant();
Ice::ObjectPtr MakeNationServant();
Ice::ObjectPtr MakeCountryServant();

}  // namespace standins
