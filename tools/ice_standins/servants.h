#pragma once
// The stand-in servants. They give the plain answers of the main road; the
// dispatch guard (server.cpp) applies the scenario's delays, dropped
// connections and malformed replies, and tells a servant through
// RefusalResult when the scenario wants this request refused.

#include <Ice/Ice.h>

#include <optional>
#include <string>

namespace standins {

// Set by the dispatch guard for the request being dispatched on this thread.
void SetRefusal(std::optional<int> result);
std::optional<int> RefusalResult();

// A refusal: the scenario's result and one error message.
template <class Seq>
bool Refused(int& result, Seq& messages, const char* operation) {
  std::optional<int> refusal = RefusalResult();
  if (!refusal) return false;
  result = *refusal;
  typename Seq::value_type message;
  message.level = 2;
  message.code = 9001;
  message.text = L"替身服务拒绝了 " + std::wstring(operation, operation + std::char_traits<char>::length(operation));
  messages.push_back(message);
  return true;
}

// The current local time as an OLE Automation date and as
// "YYYY-MM-DD HH:MM:SS".
double NowOleDate();
std::wstring NowText();

Ice::ObjectPtr MakeMZDivideServant();
Ice::ObjectPtr MakeQELNServant();
Ice::ObjectPtr MakeNationServant();
Ice::ObjectPtr MakeCountryServant();

}  // namespace standins
