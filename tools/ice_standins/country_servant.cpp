// Stand-in for the electronic-credential service, settlement component's
// version (LCYBCountryEC::CountryECInterface).

#include "CountryMZTrade.h"
#include "answer.h"

namespace standins {

namespace {

using namespace LCYBCountryEC;

class CountryServant : public CountryECInterface {
 public:
  std::wstring GetServerDateTime(const Ice::Current&) override { return NowText(); }

  // Any QR code names a locally insured test person.
  Ice::Int GetPersonRedList(const Person& person, Person& personReply, StatInfoSeq& messages,
                            const Ice::Current&) override {
    return Answer(
        "GetPersonRedList", messages,
        [&] {
          personReply = person;
          personReply.Id_No = L"110101199001011234";
          personReply.Id_Type = L"01";
          personReply.personname = L"张三";
          personReply.localInsured = L"1";
        },
        personReply);
  }

  Ice::Int localEcTokenCheck(const EcTokenCheck& tokenCheck, EcTokenCheck& tokenCheckReply, StatInfoSeq& messages,
                             const Ice::Current&) override {
    return Answer(
        "localEcTokenCheck", messages, [&] { tokenCheckReply = tokenCheck; }, tokenCheckReply);
  }

  Ice::Int GetHospCodeFromDB(std::wstring& hospCode, StatInfoSeq& messages, const Ice::Current&) override {
    return Answer(
        "GetHospCodeFromDB", messages, [&] { hospCode = L"H0001"; }, hospCode);
  }

  Ice::Int MZGeneralDeal(const std::wstring&, const std::wstring&, const StringMap& request, StringMap& reply,
                         StatInfoSeq& messages, const Ice::Current&) override {
    return Answer("MZGeneralDeal", messages, [&] { reply = request; });
  }
};

}  // namespace

Ice::ObjectPtr MakeCountryServant() { return new CountryServant; }

}  // namespace standins
