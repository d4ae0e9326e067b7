/*
 * Puts the card library's and the settlement component's answers behind one servant for each of
 * two services. The national servant is the ordinary one with its general business handed to
 * CardAuth. The credential servant receives the parameters as undecoded bytes and offers them to
 * its typed servants until one takes them.
 */
#include "dual_servants.h"

#include "DSNationTrade.h"
#include "servants.h"

namespace standins {

namespace {

class DualCountryServant : public Ice::Blobject {
 public:
  explicit DualCountryServant(CardServiceHost& host)
      : host_(host), card_(MakeCardCountryServant(host)), settlement_(MakeCountryServant()) {}

  bool ice_invoke(const std::vector<Ice::Byte>& inParams, std::vector<Ice::Byte>& outParams,
                  const Ice::Current& current) override {
    host_.Track(current.con);
    if (current.operation == "GetPersonRedList") {
      if (AnswerSettlementCountryRequest(settlement_, inParams, outParams, current)) return true;
      if (AnswerCardCountryRequest(card_, inParams, outParams, current)) return true;
    } else if (AnswerCardCountryRequest(card_, inParams, outParams, current)) {
      return true;
    }
    throw Ice::MarshalException(__FILE__, __LINE__, "the request's parameters fit no version of the contract");
  }

 private:
  CardServiceHost& host_;
  Ice::ObjectPtr card_;
  Ice::ObjectPtr settlement_;
};

}  // namespace

// The callback holds a reference to host and the bare service pointer, so both must outlive the
// servant; a string literal does.
Ice::ObjectPtr MakeDualNationServant(CardServiceHost& host, const char* service) {
  return MakeNationServant([&host, service](const std::wstring& business, const LCYBDSNation::StringMap& request,
                                            LCYBDSNation::StringMap& reply, LCYBDSNation::StatInfoSeq& messages) {
    return CardAuth(host, service, business, request, reply, messages);
  });
}

Ice::ObjectPtr MakeDualCountryServant(CardServiceHost& host) { return new DualCountryServant(host); }

}  // namespace standins
