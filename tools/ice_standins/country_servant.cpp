// Stand-in for the electronic-credential service, settlement component's
// version (LCYBCountryEC::CountryECInterface).

#include "CountryMZTrade.h"
#include "answer.h"
#include "country_requests.h"
#include "platform/codepage.h"

namespace standins {

namespace {

using namespace LCYBCountryEC;

// The replies that a scenario can refuse are filled in by a lambda given to Answer, which runs it
// only when there is no refusal. The class has no fields, so nothing from one call is kept here
// for the next.
class CountryServant : public CountryECInterface {
 public:
  std::wstring GetServerDateTime(const Ice::Current&) override { return NowText(); }

  // A QR code starting "HOME" names a person insured in this region, any
  // other one a person insured in another region (area "110000").
  Ice::Int GetPersonRedList(const Person& person, Person& personReply, StatInfoSeq& messages,
                            const Ice::Current&) override {
    // Passed on before Answer decides, so this happens for a refused call too.
    NoteArgument("QRcode", platform::WideToUtf8(person.QRcode));
    NoteArgument("businessType", platform::WideToUtf8(person.businessType));
    return Answer(
        "GetPersonRedList", messages,
        [&] {
          // A match from position 0 can only be a prefix: "HOME7" counts as home, while "AHOME",
          // "home7" and an empty code do not.
          const bool home = person.QRcode.rfind(L"HOME", 0) == 0;
          // The copy comes first so that fields not set below go back as the request had them;
          // made last, it would overwrite the ones that are.
          personReply = person;
          personReply.Id_No = home ? L"370101199001011234" : L"110101198005061234";
          personReply.Id_Type = L"01";
          personReply.personname = home ? L"张三" : L"李四";
          personReply.text15 = home ? L"370100" : L"110000";
          personReply.localInsured = home ? L"1" : L"0";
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
    // Unlike the other replies, this one is not among the outs Answer resets, so a refusal leaves
    // the map as the caller passed it.
    return Answer("MZGeneralDeal", messages, [&] { reply = request; });
  }
};

struct SettlementVersion {
  using Interface = CountryECInterface;
  using Person = LCYBCountryEC::Person;
  using EcTokenCheck = LCYBCountryEC::EcTokenCheck;
  using StringMap = LCYBCountryEC::StringMap;
  using StatInfoSeq = LCYBCountryEC::StatInfoSeq;
};

}  // namespace

Ice::ObjectPtr MakeCountryServant() { return new CountryServant; }

// False means either that the servant is null or of another type, or that the parameters do not
// fit this version, so a caller can go on to try another version. An unknown operation throws
// instead.
bool AnswerSettlementCountryRequest(const Ice::ObjectPtr& servant, const std::vector<Ice::Byte>& inParams,
                                    std::vector<Ice::Byte>& outParams, const Ice::Current& current) {
  auto* country = dynamic_cast<CountryECInterface*>(servant.get());
  return country && AnswerCountryRequest<SettlementVersion>(*country, inParams, outParams, current);
}

}  // namespace standins
