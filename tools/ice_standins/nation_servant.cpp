// Stand-in for the off-site settlement service
// (LCYBDSNation::NationTradeInterface).

#include "DSNationTrade.h"
#include "answer.h"

namespace standins {

namespace {

using namespace LCYBDSNation;

class NationServant : public NationTradeInterface {
 public:
  std::wstring GetServerDateTime(const Ice::Current&) override { return NowText(); }

  Ice::Int GetPosState(const std::wstring&, const std::wstring&, Ice::Int& number3, StatInfoSeq& statinfos,
                       const Ice::Current&) override {
    return Answer(
        "GetPosState", statinfos, [] {}, number3);
  }

  Ice::Int GetVersion(std::wstring& version, const Ice::Current&) override {
    version = L"3.3-standin";
    return 0;
  }

  Ice::Int RecordClientErrorInfo(const ClientErrorInfo&, std::wstring& text2, const Ice::Current&) override {
    text2 = L"OK";
    return 0;
  }

  Ice::Int GetPersonInfoNation(const std::wstring&, const Person& personin, Person& personout, StatInfoSeq& statinfos,
                               const Ice::Current&) override {
    return Answer(
        "GetPersonInfoNation", statinfos,
        [&] {
          personout = personin;
          personout.areainfo.AreaCode = L"110000";
        },
        personout);
  }

  Ice::Int DivideNation(const Trade& tradein, Trade& tradeout, StatInfoSeq& statinfos, const Ice::Current&) override {
    return Echo("DivideNation", tradein, tradeout, statinfos, 1);
  }

  Ice::Int TradeNation(const Trade& tradein, Trade& tradeout, StatInfoSeq& statinfos, const Ice::Current&) override {
    return Echo("TradeNation", tradein, tradeout, statinfos, 2);
  }

  Ice::Int RefundmentTradeAllNation(const Trade& tradein, const std::wstring& refundoperator, const Person& person,
                                    Trade& tradeout, StatInfoSeq& statinfos, const Ice::Current&) override {
    return Answer(
        "RefundmentTradeAllNation", statinfos,
        [&] {
          tradeout = tradein;
          tradeout.tradeoperator = refundoperator;
          tradeout.person = person;
        },
        tradeout);
  }

  Ice::Int CommitTradeStateNation(const std::wstring& histradeno, const Person&, Ice::Int& tradestate,
                                  StatInfoSeq& statinfos, const Ice::Current&) override {
    return Answer(
        "CommitTradeStateNation", statinfos, [&] { tradestate = trades_.Stored(histradeno).tradestate; },
        tradestate);
  }

  Ice::Int TradeCheckNation(const std::wstring&, std::wstring& checkflag, std::wstring& checkdate,
                            StatInfoSeq& statinfos, const Ice::Current&) override {
    return Answer(
        "TradeCheckNation", statinfos,
        [&] {
          checkflag = L"1";
          checkdate = NowText();
        },
        checkflag, checkdate);
  }

  Ice::Int GetTradeNation(const std::wstring& histradeno, Trade& tradeout, StatInfoSeq& statinfos,
                          const Ice::Current&) override {
    return Answer(
        "GetTradeNation", statinfos, [&] { tradeout = trades_.Stored(histradeno); }, tradeout);
  }

  Ice::Int MZGeneralDeal(const std::wstring&, const std::wstring&, const StringMap& request, StringMap& reply,
                         StatInfoSeq& statinfos, const Ice::Current&) override {
    return Answer("MZGeneralDeal", statinfos, [&] {
      reply = request;
      reply[L"Result"] = L"0";
    });
  }

 private:
  // Answers the trade as it came with the given state, and keeps it by the
  // HIS's trade number.
  int Echo(const char* op, const Trade& tradein, Trade& tradeout, StatInfoSeq& statinfos, int state) {
    return Answer(
        op, statinfos,
        [&] {
          tradeout = tradein;
          tradeout.tradestate = state;
          trades_.Keep(tradein.fundpayinfo.Histradeno.empty() ? tradein.feeno : tradein.fundpayinfo.Histradeno,
                       tradeout);
        },
        tradeout);
  }

  TradeBook<Trade> trades_;
};

}  // namespace

Ice::ObjectPtr MakeNationServant() { return new NationServant; }

}  // namespace standins
