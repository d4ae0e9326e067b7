// Stand-in for the off-site settlement service
// (LCYBDSNation::NationTradeInterface).

#include <map>
#include <mutex>

#include "DSNationTrade.h"
#include "servants.h"

namespace standins {

namespace {

using namespace LCYBDSNation;

class NationServant : public NationTradeInterface {
 public:
  std::wstring GetServerDateTime(const Ice::Current&) override { return NowText(); }

  Ice::Int GetPosState(const std::wstring&, const std::wstring&, Ice::Int& number3, StatInfoSeq& statinfos,
                       const Ice::Current&) override {
    int r = 0;
    number3 = 0;
    return Refused(r, statinfos, "GetPosState") ? r : 0;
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
    int r = 0;
    personout = Person();
    if (Refused(r, statinfos, "GetPersonInfoNation")) return r;
    personout = personin;
    personout.areainfo.AreaCode = L"110000";
    return 0;
  }

  Ice::Int DivideNation(const Trade& tradein, Trade& tradeout, StatInfoSeq& statinfos, const Ice::Current&) override {
    return Echo("DivideNation", tradein, tradeout, statinfos, 1);
  }

  Ice::Int TradeNation(const Trade& tradein, Trade& tradeout, StatInfoSeq& statinfos, const Ice::Current&) override {
    return Echo("TradeNation", tradein, tradeout, statinfos, 2);
  }

  Ice::Int RefundmentTradeAllNation(const Trade& tradein, const std::wstring& refundoperator, const Person& person,
                                    Trade& tradeout, StatInfoSeq& statinfos, const Ice::Current&) override {
    int r = 0;
    tradeout = Trade();
    if (Refused(r, statinfos, "RefundmentTradeAllNation")) return r;
    tradeout = tradein;
    tradeout.tradeoperator = refundoperator;
    tradeout.person = person;
    return 0;
  }

  Ice::Int CommitTradeStateNation(const std::wstring& histradeno, const Person&, Ice::Int& tradestate,
                                  StatInfoSeq& statinfos, const Ice::Current&) override {
    int r = 0;
    tradestate = 0;
    if (Refused(r, statinfos, "CommitTradeStateNation")) return r;
    tradestate = Stored(histradeno).tradestate;
    return 0;
  }

  Ice::Int TradeCheckNation(const std::wstring&, std::wstring& checkflag, std::wstring& checkdate,
                            StatInfoSeq& statinfos, const Ice::Current&) override {
    int r = 0;
    checkflag.clear();
    checkdate.clear();
    if (Refused(r, statinfos, "TradeCheckNation")) return r;
    checkflag = L"1";
    checkdate = NowText();
    return 0;
  }

  Ice::Int GetTradeNation(const std::wstring& histradeno, Trade& tradeout, StatInfoSeq& statinfos,
                          const Ice::Current&) override {
    int r = 0;
    tradeout = Trade();
    if (Refused(r, statinfos, "GetTradeNation")) return r;
    tradeout = Stored(histradeno);
    return 0;
  }

  Ice::Int MZGeneralDeal(const std::wstring&, const std::wstring&, const StringMap& request, StringMap& reply,
                         StatInfoSeq& statinfos, const Ice::Current&) override {
    int r = 0;
    if (Refused(r, statinfos, "MZGeneralDeal")) return r;
    reply = request;
    reply[L"Result"] = L"0";
    return 0;
  }

 private:
  // Answers the trade as it came with the given state, and keeps it by the
  // HIS's trade number.
  int Echo(const char* op, const Trade& tradein, Trade& tradeout, StatInfoSeq& statinfos, int state) {
    int r = 0;
    tradeout = Trade();
    if (Refused(r, statinfos, op)) return r;
    tradeout = tradein;
    tradeout.tradestate = state;
    std::lock_guard<std::mutex> lock(mutex_);
    trades_[tradein.fundpayinfo.Histradeno.empty() ? tradein.feeno : tradein.fundpayinfo.Histradeno] = tradeout;
    return 0;
  }

  Trade Stored(const std::wstring& histradeno) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = trades_.find(histradeno);
    return it == trades_.end() ? Trade() : it->second;
  }

  std::mutex mutex_;
  std::map<std::wstring, Trade> trades_;
};

}  // namespace

Ice::ObjectPtr MakeNationServant() { return new NationServant; }

}  // namespace standins
