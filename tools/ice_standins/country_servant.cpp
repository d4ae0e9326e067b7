// Stand-in for the electronic-credential service, settlement component's
// version (LCYBCountryEC::CountryECInterface).

#include "CountryMZTrade.h"
#include "servants.h"

namespace standins {

namespace {

using namespace LCYBCountryEC;

class CountryServant : public CountryECInterface {
 public:
  std::wstring GetServerDateTime(const Ice::Current&) override { return NowText(); }

  // Any QR code names a locally insured test person.
  Ice::Int GetPersonRedList(const Person& person, Person& personReply, StatInfoSeq& messages,
                            const Ice::Current&) override {
    int r = 0;
    personReply = Person();
    if (Refused(r, messages, "GetPersonRedList")) return r;
    personReply = person;
    personReply.Id_No = L"110101199001011234";
    personReply.Id_Type = L"01";
    personReply.personname = L"张三";
    personReply.localInsured = L"1";
    return 0;
  }

  Ice::Int localEcTokenCheck(const EcTokenCheck& tokenCheck, EcTokenCheck& tokenCheckReply, StatInfoSeq& messages,
                             const Ice::Current&) override {
    int r = 0;
    tokenCheckReply = EcTokenCheck();
    if (Refused(r, messages, "localEcTokenCheck")) return r;
    tokenCheckReply = tokenCheck;
    return 0;
  }

  Ice::Int GetHospCodeFromDB(std::wstring& hospCode, StatInfoSeq& messages, const Ice::Current&) override {
    int r = 0;
    hospCode.clear();
    if (Refused(r, messages, "GetHospCodeFromDB")) return r;
    hospCode = L"H0001";
    return 0;
  }

  Ice::Int MZGeneralDeal(const std::wstring&, const std::wstring&, const StringMap& request, StringMap& reply,
                         StatInfoSeq& messages, const Ice::Current&) override {
    int r = 0;
    if (Refused(r, messages, "MZGeneralDeal")) return r;
    reply = request;
    return 0;
  }
};

}  // namespace

Ice::ObjectPtr MakeCountryServant() { return new CountryServant; }

}  // namespace standins
