// Stand-in for the electronic-credential service in the card library's
// version (LCYBCountryEC with the 23-text Person). Built with that module
// under a name of its own (see CMakeLists.txt), so that a program may hold
// the settlement component's version beside it; the type id and the wire
// form stay the contract's.

#include "CountryMZTrade.h"
#include "card_answers.h"
#include "country_requests.h"

namespace standins {

namespace {

using namespace LCYBCountryEC;

// Answers each operation from its own arguments or from fixed values, with the host supplying
// connection tracking and scripted replies. Each operation passes its connection to Track before
// anything can make it return. Those that report messages then ask Refused, and when it says yes
// they return the code it left in r instead of the normal answer.
class CardCountryServant : public CountryECInterface {
 public:
  explicit CardCountryServant(CardServiceHost& server) : server_(server) {}

  std::wstring GetServerDateTime(const Ice::Current& current) override {
    server_.Track(current.con);
    return NowText();
  }

  Ice::Int GetPersonRedList(const Person& person, Person& personReply, StatInfoSeq& messages,
                            const Ice::Current& current) override {
    server_.Track(current.con);
    int r = 0;
    // Cleared before Refused is asked, so a refused call returns an empty person and not whatever
    // the caller's object held.
    personReply = Person();
    if (Refused(r, messages, "GetPersonRedList")) return r;
    personReply = person;
    return 0;
  }

  Ice::Int localEcTokenCheck(const EcTokenCheck& tokenCheck, EcTokenCheck& tokenCheckReply, StatInfoSeq& messages,
                             const Ice::Current& current) override {
    server_.Track(current.con);
    int r = 0;
    tokenCheckReply = EcTokenCheck();
    if (Refused(r, messages, "localEcTokenCheck")) return r;
    tokenCheckReply = tokenCheck;
    return 0;
  }

  Ice::Int GetHospCodeFromDB(std::wstring& hospCode, StatInfoSeq& messages, const Ice::Current& current) override {
    server_.Track(current.con);
    int r = 0;
    hospCode.clear();
    if (Refused(r, messages, "GetHospCodeFromDB")) return r;
    hospCode = kStandinHospCode;
    return 0;
  }

  // GET_HOSPCODE answers the institution code, the two authorisations an
  // accepting text under encryptData.
  Ice::Int MZGeneralDeal(const std::wstring& businessName, const std::wstring& businessText,
                         const StringMap& request, StringMap& reply, StatInfoSeq& messages,
                         const Ice::Current& current) override {
    server_.Track(current.con);
    NoteArgument("businessName", platform::WideToUtf8(businessName));
    NoteArgument("businessText", platform::WideToUtf8(businessText));
    for (const auto& [key, value] : request)
      NoteArgument("request." + platform::WideToUtf8(key), platform::WideToUtf8(value));
    int r = 0;
    if (Refused(r, messages, "MZGeneralDeal")) return r;
    // The selector uses the business name itself, for example "CountryDivide.GET_HOSPCODE", where
    // CardAuth uses the envelope's BusinessType. Looked up before the built-in answers so that a
    // script can replace them, but after Refused, which therefore wins over a script.
    if (auto scripted = server_.replies().For(kCountryDivide, platform::WideToUtf8(businessName))) {
      reply.insert(scripted->entries.begin(), scripted->entries.end());
      for (const auto& [code, text] : scripted->messages) messages.push_back(StatInfo{2, code, text});
      return scripted->result;
    }
    if (businessName == L"GET_HOSPCODE") {
      reply[L"HospCode"] = kStandinHospCode;
      return 0;
    }
    if (businessName == L"POWER_ON_AUTH" || businessName == L"CARD_AUTH") {
      // For POWER_ON_AUTH the text is {"code":"0","message":"POWER_ON_AUTH OK"}.
      reply[L"encryptData"] = L"{\"code\":\"0\",\"message\":\"" + businessName + L" OK\"}";
      return 0;
    }
    messages.push_back(StatInfo{2, 9002, L"替身服务不认识的业务 " + businessName});
    return 1;
  }

 private:
  // Held by reference and not owned: the host must outlive the servant.
  CardServiceHost& server_;
};

// Gathers this module's interface and data types under fixed names, so that the
// AnswerCountryRequest template can be instantiated for this version of the contract.
struct CardVersion {
  using Interface = CountryECInterface;
  using Person = LCYBCountryEC::Person;
  using EcTokenCheck = LCYBCountryEC::EcTokenCheck;
  using StringMap = LCYBCountryEC::StringMap;
  using StatInfoSeq = LCYBCountryEC::StatInfoSeq;
};

}  // namespace

Ice::ObjectPtr MakeCardCountryServant(CardServiceHost& host) { return new CardCountryServant(host); }

bool AnswerCardCountryRequest(const Ice::ObjectPtr& servant, const std::vector<Ice::Byte>& inParams,
                              std::vector<Ice::Byte>& outParams, const Ice::Current& current) {
  // The cast gives null for an empty pointer or a servant of another interface; the function then
  // returns false without reading the parameters.
  auto* country = dynamic_cast<CountryECInterface*>(servant.get());
  return country && AnswerCountryRequest<CardVersion>(*country, inParams, outParams, current);
}

}  // namespace standins
