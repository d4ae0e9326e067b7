// Stand-ins for the national trade services of both deployments
// (LCYBNation::NationTradeInterface and LCYBDSNation::NationTradeInterface).
// The card library calls only MZGeneralDeal "CARD_AUTH": the card check
// ("015") is confirmed and the cryptogram request ("028") answered with the
// simulator's online key. The other operations give plain answers.

#include "DSNationTrade.h"
#include "NationTrade.h"
#include "card_standin.h"

namespace standins {

namespace {

// One implementation of the trade interface for both deployments: Module names the generated base
// class and data types, and the bodies use only those names. Operations that return a trade or
// person of the same type as their input go through Echo, MZGeneralDeal goes to CardAuth, and the
// rest give fixed values or the current time.
template <class Module>
class NationServant : public Module::NationTradeInterface {
 public:
  using StringMap = typename Module::StringMap;
  using StatInfoSeq = typename Module::StatInfoSeq;
  using Trade = typename Module::Trade;
  using Person = typename Module::Person;
  using ClientErrorInfo = typename Module::ClientErrorInfo;

  // Only the pointer to the service name is kept, so the text must outlive the servant; the
  // factories below pass constants.
  NationServant(CardStandinServer& server, const char* service) : server_(server), service_(service) {}

  std::wstring GetServerDateTime(const Ice::Current& c) override {
    server_.Track(c.con);
    return NowText();
  }
  Ice::Int GetPosState(const std::wstring&, const std::wstring&, Ice::Int& state, StatInfoSeq& statInfos,
                       const Ice::Current& c) override {
    server_.Track(c.con);
    int r = 0;
    state = 0;
    return Refused(r, statInfos, "GetPosState") ? r : 0;
  }
  Ice::Int GetVersion(std::wstring& version, const Ice::Current& c) override {
    server_.Track(c.con);
    version = L"3.3-standin";
    return 0;
  }
  // Refused is not asked here, nor in GetVersion and GetServerDateTime: these operations have no
  // message list to hand it.
  Ice::Int RecordClientErrorInfo(const ClientErrorInfo&, std::wstring& message, const Ice::Current& c) override {
    server_.Track(c.con);
    message = L"OK";
    return 0;
  }
  Ice::Int GetPersonInfoNation(const std::wstring&, const Person& in, Person& out, StatInfoSeq& statInfos,
                               const Ice::Current& c) override {
    return Echo("GetPersonInfoNation", in, out, statInfos, c);
  }
  Ice::Int DivideNation(const Trade& in, Trade& out, StatInfoSeq& statInfos, const Ice::Current& c) override {
    return Echo("DivideNation", in, out, statInfos, c);
  }
  Ice::Int TradeNation(const Trade& in, Trade& out, StatInfoSeq& statInfos, const Ice::Current& c) override {
    return Echo("TradeNation", in, out, statInfos, c);
  }
  // Only the trade is echoed; the text and the person have no effect on the answer.
  Ice::Int RefundmentTradeAllNation(const Trade& in, const std::wstring&, const Person&, Trade& out,
                                    StatInfoSeq& statInfos, const Ice::Current& c) override {
    return Echo("RefundmentTradeAllNation", in, out, statInfos, c);
  }
  Ice::Int CommitTradeStateNation(const std::wstring&, const Person&, Ice::Int& state, StatInfoSeq& statInfos,
                                  const Ice::Current& c) override {
    server_.Track(c.con);
    int r = 0;
    state = 0;
    return Refused(r, statInfos, "CommitTradeStateNation") ? r : 0;
  }
  Ice::Int TradeCheckNation(const std::wstring&, std::wstring& text2, std::wstring& text3, StatInfoSeq& statInfos,
                            const Ice::Current& c) override {
    server_.Track(c.con);
    int r = 0;
    // Both texts are set before Refused is asked, so a refused check still carries them, unlike
    // Echo, which leaves its output empty.
    text2 = L"1";
    text3 = NowText();
    return Refused(r, statInfos, "TradeCheckNation") ? r : 0;
  }
  Ice::Int GetTradeNation(const std::wstring&, Trade& trade, StatInfoSeq& statInfos, const Ice::Current& c) override {
    server_.Track(c.con);
    int r = 0;
    trade = Trade();
    return Refused(r, statInfos, "GetTradeNation") ? r : 0;
  }
  Ice::Int MZGeneralDeal(const std::wstring& business, const std::wstring&, const StringMap& request,
                         StringMap& reply, StatInfoSeq& statInfos, const Ice::Current& c) override {
    server_.Track(c.con);
    // service_ keeps the scripts of the two deployments apart: BusinessType "015" is looked up as
    // "NationDivide.015" or "DSNationDivide.015". CardAuth asks Refused first, then the scripts,
    // and only then checks the business name. The second text parameter is not passed on, so it is
    // neither noted nor used.
    return CardAuth(server_, service_, business, request, reply, statInfos);
  }

 protected:
  // Copies the input to the output unless Refused turns the call down under the name op, in which
  // case the output stays default-constructed. It also tracks the connection, so callers must not
  // do so themselves.
  template <class T>
  int Echo(const char* op, const T& in, T& out, StatInfoSeq& statInfos, const Ice::Current& c) {
    server_.Track(c.con);
    int r = 0;
    out = T();
    if (Refused(r, statInfos, op)) return r;
    out = in;
    return 0;
  }

  CardStandinServer& server_;
  const char* service_;
};

// A namespace cannot be a template argument, so this struct carries the LCYBNation types into
// NationServant. Its member names must match the ones NationServant reads from Module.
struct NationModule {
  using NationTradeInterface = LCYBNation::NationTradeInterface;
  using StringMap = LCYBNation::StringMap;
  using StatInfoSeq = LCYBNation::StatInfoSeq;
  using Trade = LCYBNation::Trade;
  using Person = LCYBNation::Person;
  using ClientErrorInfo = LCYBNation::ClientErrorInfo;
};

// The same member names bound to the LCYBDSNation types; an operation changed in NationServant
// must compile against both.
struct DSNationModule {
  using NationTradeInterface = LCYBDSNation::NationTradeInterface;
  using StringMap = LCYBDSNation::StringMap;
  using StatInfoSeq = LCYBDSNation::StatInfoSeq;
  using Trade = LCYBDSNation::Trade;
  using Person = LCYBDSNation::Person;
  using ClientErrorInfo = LCYBDSNation::ClientErrorInfo;
};

// LCYBNation has the two partial-refund operations besides.
class FullNationServant : public NationServant<NationModule> {
 public:
  using NationServant::NationServant;
  // The leading text is ignored; the trade comes back as it was sent.
  Ice::Int RePartDivideNation(const std::wstring&, const LCYBNation::Trade& in, LCYBNation::Trade& out,
                              LCYBNation::StatInfoSeq& statInfos, const Ice::Current& c) override {
    return Echo("RePartDivideNation", in, out, statInfos, c);
  }
  Ice::Int RePartTradeNation(const std::wstring&, const LCYBNation::Trade& in, LCYBNation::Trade& out,
                             LCYBNation::StatInfoSeq& statInfos, const Ice::Current& c) override {
    return Echo("RePartTradeNation", in, out, statInfos, c);
  }
};

}  // namespace

Ice::ObjectPtr MakeNationTradeServant(CardStandinServer& server) {
  // The derived class is needed here because NationServant itself does not implement the two
  // RePart operations.
  return new FullNationServant(server, kNationTrade);
}

Ice::ObjectPtr MakeDSNationTradeServant(CardStandinServer& server) {
  // The template is used directly, as it already covers the operations served for this module. The
  // service name must be this deployment's own, or its requests would pick up the other's scripts.
  return new NationServant<DSNationModule>(server, kDSNationTrade);
}

}  // namespace standins
